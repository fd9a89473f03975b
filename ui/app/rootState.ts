// The root's whole state: the saved library (`app`) and the transient state of the frame
// (`ui`), changed together by pure functions so that one event's calls compose in order.
import { isComponentView, type AppState, type Note, type ViewId } from '../model';

export interface UiState {
  sidebarOpen: boolean;
  extractionOpen: boolean;
  syncModalOpen: boolean;
  settingsOpen: boolean;
  vaultTestOpen: boolean;
  editingNoteId: string | null;
  editorPath: string | null;
  viewingCSheetId: string | null;
  viewingProjectId: string | null;
  deliveryExportOpen: boolean;
  deliveryExportProject: Note | null;
  explorerPath: string;
  searchQuery: string;
  vaultHandle: FileSystemDirectoryHandle | null;
  /** A change to the state that threw; the state stayed as it was before the change. */
  failure: { error: unknown } | null;
}

export interface RootState {
  app: AppState;
  ui: UiState;
}

export function initialUi(): UiState {
  return {
    sidebarOpen: true,
    extractionOpen: false,
    syncModalOpen: false,
    settingsOpen: false,
    vaultTestOpen: false,
    editingNoteId: null,
    editorPath: null,
    viewingCSheetId: null,
    viewingProjectId: null,
    deliveryExportOpen: false,
    deliveryExportProject: null,
    explorerPath: '',
    searchQuery: '',
    vaultHandle: null,
    failure: null,
  };
}

/** Whenever the view becomes a component letter, the explorer starts at that component's root. */
export function withExplorerRule(before: RootState, after: RootState): RootState {
  const view = after.app.activeView;
  if (view === before.app.activeView || !isComponentView(view)) return after;
  return { ...after, ui: { ...after.ui, explorerPath: view } };
}

export function changeApp(root: RootState, change: (app: AppState) => AppState): RootState {
  const app = change(root.app);
  return app === root.app ? root : { ...root, app };
}

export function changeUi(root: RootState, patch: Partial<UiState>): RootState {
  return { ...root, ui: { ...root.ui, ...patch } };
}

function showView(root: RootState, activeView: ViewId): RootState {
  return root.app.activeView === activeView ? root : { ...root, app: { ...root.app, activeView } };
}

export const NARROW_WINDOW = 768;

export function navigate(root: RootState, view: ViewId, innerWidth: number): RootState {
  const shown = showView(root, view);
  return changeUi(shown, {
    viewingCSheetId: null,
    viewingProjectId: null,
    ...(innerWidth < NARROW_WINDOW ? { sidebarOpen: false } : {}),
  });
}

/** Leaves whatever failed: every dialog closed, the search emptied, the dashboard shown. */
export function backToDashboard(root: RootState, innerWidth: number): RootState {
  return changeUi(navigate(root, 'DASHBOARD', innerWidth), {
    extractionOpen: false,
    syncModalOpen: false,
    settingsOpen: false,
    vaultTestOpen: false,
    editingNoteId: null,
    deliveryExportOpen: false,
    deliveryExportProject: null,
    searchQuery: '',
    failure: null,
  });
}

/**
 * The change applied, or, when it throws, the state as it was with the failure noted: a
 * store operation that fails (an imported structure too large for it, say) keeps the
 * library whole instead of taking the page down with it.
 */
export function changeOrKeep(root: RootState, change: (root: RootState) => RootState): RootState {
  try {
    return change(root);
  } catch (error) {
    return changeUi(root, { failure: { error } });
  }
}

export function openCSheetEditor(root: RootState): RootState {
  return showView(root, 'CSHEET_EDITOR');
}

export function openCSheet(root: RootState, id: string): RootState {
  return changeUi(showView(root, 'CSHEET_VIEWER'), { viewingCSheetId: id });
}

export function openProject(root: RootState, id: string): RootState {
  return changeUi(showView(root, 'PROJECT_VIEWER'), { viewingProjectId: id });
}

/** Opens the note editor on an existing note, in that note's folder. */
export function editNote(root: RootState, note: Note): RootState {
  return changeUi(root, { editorPath: note.path, editingNoteId: note.id });
}
