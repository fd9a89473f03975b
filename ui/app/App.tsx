import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { isComponentView, isNativeHost, type ComponentType, type Note, type ViewId } from '../model';
import { Sidebar } from '../views/Sidebar';
import { AddButton } from './AddButton';
import { buildSearchIndex, existingTags as collectTags, notableField as topField, searchNotes } from './derived';
import { Header } from './Header';
import { loadState, persistState, SAVE_REFUSED_MESSAGE } from './persistence';
import {
  changeApp,
  changeUi,
  editNote,
  initialUi,
  navigate as navigateRoot,
  openCSheet as openCSheetRoot,
  openCSheetEditor as openCSheetEditorRoot,
  openProject as openProjectRoot,
  withExplorerRule,
  type RootState,
  type UiState,
} from './rootState';
import { SearchResults } from './SearchResults';
import * as store from './store';

/** What App takes from its surroundings; tests hand in fakes. */
export interface AppDeps {
  storage: Storage;
  isNativeHost: boolean;
  now: () => string;
  newId: () => string;
  innerWidth: () => number;
  alert: (message: string) => void;
  setTimeout: (fn: () => void, ms: number) => unknown;
}

const defaultDeps: AppDeps = {
  storage: globalThis.localStorage,
  isNativeHost,
  now: () => new Date().toISOString(),
  newId: () => crypto.randomUUID(),
  innerWidth: () => window.innerWidth,
  alert: (message) => window.alert(message),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
};

/** Delay between showing a note's view and opening the editor on it. */
export const OPEN_FROM_SEARCH_DELAY_MS = 100;

export default function App({ deps: given }: { deps?: Partial<AppDeps> } = {}) {
  const deps = useMemo(() => ({ ...defaultDeps, ...given }), [given]);
  const [root, setRoot] = useState<RootState>(() => ({
    app: loadState({ storage: deps.storage, isNativeHost: deps.isNativeHost }),
    ui: initialUi(),
  }));
  const { app, ui } = root;

  const update = useCallback((change: (r: RootState) => RootState) => setRoot((r) => withExplorerRule(r, change(r))), []);
  const setUi = useCallback((patch: Partial<UiState>) => update((r) => changeUi(r, patch)), [update]);
  const changeLibrary = useCallback(
    (change: (a: RootState['app']) => RootState['app']) => update((r) => changeApp(r, change)),
    [update],
  );

  // Written after the first render and after every change of the library.
  const refusalTold = useRef(false);
  useEffect(() => {
    persistState(app, {
      storage: deps.storage,
      isNativeHost: deps.isNativeHost,
      onRefused: (error) => {
        console.error('Failed to save state', error);
        if (refusalTold.current) return;
        refusalTold.current = true;
        deps.alert(SAVE_REFUSED_MESSAGE);
      },
    });
  }, [app, deps]);

  // Derived values, rebuilt only when the notes change (the search also with its text).
  const allNotes = useMemo(() => Object.values(app.notes), [app.notes]);
  const aNotes = useMemo(() => allNotes.filter((n) => n.component === 'A'), [allNotes]);
  const existingTags = useMemo(() => collectTags(allNotes), [allNotes]);
  const notableField = useMemo(() => topField(allNotes), [allNotes]);
  const searchIndex = useMemo(() => buildSearchIndex(allNotes), [allNotes]);
  const searchResults = useMemo(() => searchNotes(searchIndex, ui.searchQuery), [searchIndex, ui.searchQuery]);

  // Navigation.
  const navigate = useCallback((view: ViewId) => update((r) => navigateRoot(r, view, deps.innerWidth())), [update, deps]);
  const openCSheetEditor = useCallback(() => update(openCSheetEditorRoot), [update]);
  const openCSheet = useCallback((id: string) => update((r) => openCSheetRoot(r, id)), [update]);
  const openProject = useCallback((id: string) => update((r) => openProjectRoot(r, id)), [update]);

  // Store operations; ids and times are made here, outside the updaters.
  const ops = useMemo(() => {
    const now = deps.now;
    return {
      saveNote: (draft: Parameters<typeof store.saveNote>[1], folder: string) => {
        const id = deps.newId();
        const t = now();
        update((r) => changeUi(changeApp(r, (a) => store.saveNote(a, draft, folder, r.ui.editingNoteId, id, t)), { editingNoteId: null }));
      },
      quickCreateAsset: (name: string) => {
        const id = deps.newId();
        const t = now();
        changeLibrary((a) => store.quickCreateAsset(a, name, id, t));
        return id;
      },
      quickCreateBlock: (name: string, description: string) => {
        const id = deps.newId();
        const t = now();
        changeLibrary((a) => store.quickCreateBlock(a, name, description, id, t));
        return id;
      },
      addAssets: (drafts: Parameters<typeof store.addAssets>[1], folder: string) => {
        const ids = drafts.map(() => deps.newId());
        const t = now();
        changeLibrary((a) => store.addAssets(a, drafts, folder, ids, t));
      },
      saveCSheet: (sheet: Parameters<typeof store.saveCSheet>[1]) => {
        const projectId = deps.newId();
        const t = now();
        changeLibrary((a) => store.saveCSheet(a, sheet, projectId, t));
      },
      importHierarchy: (h: Parameters<typeof store.importHierarchy>[1], assetFolder: string, blockFolder: string) => {
        const t = now();
        changeLibrary((a) => store.importHierarchy(a, h, assetFolder, blockFolder, t));
      },
      updateMetadata: (updates: Parameters<typeof store.updateMetadata>[1]) => {
        const t = now();
        changeLibrary((a) => store.updateMetadata(a, updates, t));
      },
      updateProject: (project: Note) => changeLibrary((a) => store.updateProject(a, project)),
      archiveNote: (id: string) => {
        const t = now();
        changeLibrary((a) => store.archiveNote(a, id, t));
      },
      deleteNote: (id: string) => changeLibrary((a) => store.deleteNote(a, id)),
      moveNote: (id: string, folder: string) => {
        const t = now();
        changeLibrary((a) => store.moveNote(a, id, folder, t));
      },
      addFolder: (folder: string) => changeLibrary((a) => store.addFolder(a, folder)),
      renameFolder: (from: string, to: string) => {
        const t = now();
        changeLibrary((a) => store.renameFolder(a, from, to, t));
      },
      renameNote: (id: string, name: string) => {
        const t = now();
        changeLibrary((a) => store.renameNote(a, id, name, t));
      },
      updateLogo: (url: string) => changeLibrary((a) => store.updateLogo(a, url)),
    };
  }, [deps, update, changeLibrary]);

  const dropOnSidebarItem = useCallback(
    (component: ComponentType, event: DragEvent) => {
      const id = event.dataTransfer.getData('text/plain');
      if (id && component === 'E') ops.archiveNote(id);
    },
    [ops],
  );

  const openSearchHit = useCallback(
    (note: Note) => {
      setUi({ searchQuery: '' });
      if (note.component === 'D') return openProject(note.id);
      if (note.component === 'C') return openCSheet(note.id);
      navigate(note.component);
      deps.setTimeout(() => update((r) => editNote(r, note)), OPEN_FROM_SEARCH_DELAY_MS);
    },
    [setUi, openProject, openCSheet, navigate, deps, update],
  );

  const activeComponent = isComponentView(app.activeView) ? app.activeView : null;
  const onAddButton = useCallback(() => {
    if (!activeComponent || activeComponent === 'E') return;
    if (activeComponent === 'C') return openCSheetEditor();
    update((r) => changeUi(r, { editorPath: r.ui.explorerPath || activeComponent, editingNoteId: store.EDITING_NEW }));
  }, [activeComponent, openCSheetEditor, update]);

  // Kept for the views and dialogs that render from these values.
  void aNotes;
  void existingTags;
  void notableField;

  return (
    <div className="flex h-full overflow-hidden">
      <Sidebar
        activeView={app.activeView}
        onNavigate={navigate}
        isOpen={ui.sidebarOpen}
        toggleSidebar={() => update((r) => changeUi(r, { sidebarOpen: !r.ui.sidebarOpen }))}
        onDropOnItem={dropOnSidebarItem}
      />
      <div className="flex min-w-0 flex-1 flex-col">
        <Header
          activeView={app.activeView}
          searchQuery={ui.searchQuery}
          onSearchChange={(searchQuery) => setUi({ searchQuery })}
          onToggleSidebar={() => update((r) => changeUi(r, { sidebarOpen: !r.ui.sidebarOpen }))}
          onOpenSettings={() => setUi({ settingsOpen: true })}
          onOpenExtraction={() => setUi({ extractionOpen: true })}
        />
        <main data-testid="body" className="custom-scrollbar flex-1 overflow-y-auto p-4 md:p-8">
          {ui.searchQuery !== '' ? <SearchResults query={ui.searchQuery} results={searchResults} onOpen={openSearchHit} /> : null}
        </main>
      </div>
      {activeComponent && <AddButton component={activeComponent} onClick={onAddButton} />}
    </div>
  );
}
