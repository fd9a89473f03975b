import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { flushSync } from 'react-dom';
import { isComponentView, isNativeHost, type AppState, type ComponentType, type Note, type Settings, type ViewId } from '../model';
import { ExtractionModal, KnowledgeAuditor, NoteEditor, ProductionStudio } from './lazyDialogs';
import { Dashboard } from '../views/Dashboard';
import { FolderExplorer } from '../views/FolderExplorer';
import { Sidebar } from '../views/Sidebar';
import { CSheetViewer } from '../views/CSheetViewer';
import { ProjectViewer } from '../views/ProjectViewer';
import { AddButton } from './AddButton';
import { dialogName, FailureBoundary, FailureNotice, STORE_FAILURE_SUMMARY, viewName } from './FailureBoundary';
import { ProtocolEditorSlot } from './ProtocolEditorSlot';
import { createApiKeyFlow, type ApiKeyFlow } from './apiKeyFlow';
import { buildSearchIndex, existingTags as collectTags, notableField as topField, searchNotes } from './derived';
import { Header } from './Header';
import { loadStartState, openLocalStorage, serializeState, STORAGE_KEY, storageRoom, storedSize, writeState } from './persistence';
import {
  backToDashboard as backToDashboardRoot,
  changeApp,
  changeOrKeep,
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
import { EDITING_NEW, ownRecord } from './store';
import { createStoreOps } from './storeOps';
import { useProduction } from './useProduction';
import { useVaultActions, type ImportSaved } from './useVaultActions';
import { holdsImport, mergeVaultImport } from './storeVault';
import type { VaultScanResult } from '../services/importService';
import { HostBridge } from '../services/hostBridge';
import { VaultDialogs } from './VaultDialogs';
import { importDiskShortReason, importDiskUncheckedReason, saveTroubleText, useSaveWatch, type AskDiskRoom } from './saveWatch';
import { SaveBar } from './SaveBar';
import { showsOtherTab, useLibraryTab, type TabLocks } from './libraryTab';
import { OtherTabNotice } from './OtherTabNotice';

/** What App takes from its surroundings; tests hand in fakes. */
export interface AppDeps {
  storage: Storage;
  isNativeHost: boolean;
  now: () => string;
  newId: () => string;
  innerWidth: () => number;
  alert: (message: string) => void;
  /** Asks and waits for the answer: inside the host the dialog service's confirmation, which answers later. */
  confirm: (message: string) => Promise<boolean>;
  setTimeout: (fn: () => void, ms: number) => unknown;
  /** The host's key store; HostBridge's by default. */
  keyStore?: { loadApiKey: () => Promise<string | null>; saveApiKey: (key: string) => Promise<void> };
  /** Inside the host, whether the disk that holds the storage has room; HostBridge's by default. */
  diskRoom?: AskDiskRoom;
  /** In a browser, the Web Locks that keep the library to one tab; none: this tab saves at once. */
  locks?: TabLocks;
}

const defaultDeps: AppDeps = {
  storage: openLocalStorage(),
  isNativeHost,
  now: () => new Date().toISOString(),
  newId: () => crypto.randomUUID(),
  innerWidth: () => window.innerWidth,
  alert: (message) => window.alert(message),
  confirm: async (message) => Boolean(await (window.confirm(message) as boolean | Promise<boolean>)),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  locks: globalThis.navigator?.locks,
};

/** The saved text as the storage holds it now, or null when there is none or it cannot be read. */
function storedText(storage: Storage): string | null {
  try {
    return storage.getItem(STORAGE_KEY);
  } catch {
    return null;
  }
}

/** The dialogs by the names a failure notice gives them. */
function openDialogs(ui: UiState): Record<string, boolean> {
  return {
    'The extraction dialog': ui.extractionOpen,
    'The note editor': ui.editingNoteId !== null,
    'The sync dialog': ui.syncModalOpen,
    'The settings dialog': ui.settingsOpen,
    'The production studio': ui.deliveryExportOpen,
    'The live assessment': ui.vaultTestOpen,
  };
}

/** Delay between showing a note's view and opening the editor on it. */
export const OPEN_FROM_SEARCH_DELAY_MS = 100;
export const VAULT_PATH_MISSING_MESSAGE = "Please configure your Vault Root Path in 'Settings' before connecting.";

export default function App({ deps: given }: { deps?: Partial<AppDeps> } = {}) {
  const deps = useMemo(() => ({ ...defaultDeps, ...given }), [given]);
  const [start] = useState(() => loadStartState({ storage: deps.storage, isNativeHost: deps.isNativeHost }));
  // The text this page last wrote, or in a browser found at start: another tab may write the
  // same storage, and a write over a text this page did not leave there would lose its changes.
  const lastText = useRef<string | null | undefined>(undefined);
  if (lastText.current === undefined) lastText.current = deps.isNativeHost ? null : storedText(deps.storage);
  const [root, setRoot] = useState<RootState>(() => ({ app: start.state, ui: initialUi() }));
  const { app, ui } = root;

  const update = useCallback((change: (r: RootState) => RootState) => setRoot((r) => changeOrKeep(r, (before) => withExplorerRule(before, change(before)))), []);
  const setUi = useCallback((patch: Partial<UiState>) => update((r) => changeUi(r, patch)), [update]);

  // Inside the host the API key lives in the key store; the flow decides when it moves.
  const rootRef = useRef(root);
  rootRef.current = root;
  const [storedKeyConfirmations, setStoredKeyConfirmations] = useState(0);
  const [keyFlow] = useState<ApiKeyFlow>(() =>
    createApiKeyFlow(root.app.settings, {
      ...(deps.keyStore ?? {}),
      getHeldKey: () => rootRef.current.app.settings.apiKey,
      setKey: (apiKey) => update((r) => changeApp(r, (a) => ({ ...a, settings: { ...a.settings, apiKey } }))),
      onKeyStored: () => setStoredKeyConfirmations((n) => n + 1),
      notifyStoreFailed: (message) => deps.alert(message),
    }),
  );
  const keyRestoreStarted = useRef(false);
  useEffect(() => {
    if (!deps.isNativeHost || keyRestoreStarted.current) return;
    keyRestoreStarted.current = true;
    void keyFlow.restoreApiKey();
  }, [deps.isNativeHost, keyFlow]);

  const ops = useMemo(() => createStoreOps(update, deps), [update, deps]);

  // Written after the first render and after every change of the library.
  const startTold = useRef(false);
  useEffect(() => {
    if (!start.notice || startTold.current) return;
    startTold.current = true;
    deps.alert(start.notice);
  }, [start, deps]);
  // While an import's merged library is written, a refusal is the import's own to tell: the
  // library goes back to what it was, which the storage keeps as before.
  const importWriting = useRef(false);
  // The library object last handed to the storage and whether the storage kept it: the vault
  // import marks its files only once the merged library is known to be stored.
  const lastWrite = useRef<{ library: AppState; kept: boolean } | null>(null);
  // Whether saves reach the disk, shown by the bar under the header while they do not.
  const rewrite = useRef(() => {});
  const diskRoom = deps.isNativeHost ? (deps.diskRoom ?? HostBridge.storageDiskRoom) : undefined;
  const saves = useSaveWatch(
    { alert: deps.alert, diskRoom, saving: start.saving, startNotice: start.notice },
    () => rewrite.current(),
  );
  const { wrote, roomFor } = saves;
  // In a browser the tab holding the library saves; one that comes to hold it reads it again
  // first, when another tab saved it meanwhile.
  const tabs = useLibraryTab({
    inBrowser: !deps.isNativeHost,
    locks: deps.locks,
    setTimeout: deps.setTimeout,
    onOwned: () => {
      const stored = storedText(deps.storage);
      if (stored === lastText.current) return;
      lastText.current = stored;
      setRoot({ app: loadStartState({ storage: deps.storage, isNativeHost: deps.isNativeHost }).state, ui: initialUi() });
    },
  });
  const { current: tabNow, changedElsewhere } = tabs;
  const writeLibrary = useCallback(
    (library: AppState, again = false): boolean => {
      if (!start.saving) return false; // the stored text could not be kept aside, or storage is refused: never write over it
      if (tabNow() !== 'owned') return false;
      if (!deps.isNativeHost && storedText(deps.storage) !== lastText.current) {
        changedElsewhere();
        return false;
      }
      const text = writeState(library, {
        storage: deps.storage,
        isNativeHost: deps.isNativeHost,
        keepApiKey: keyFlow.savedTextKeepsKey(),
        onRefused: (error) => console.error('Failed to save state', error),
        unlike: again ? (lastText.current ?? undefined) : undefined,
      });
      if (text !== null) lastText.current = text;
      // While an import's merged library is written, a refusal is the import's own to tell.
      wrote(text, importWriting.current);
      lastWrite.current = { library, kept: text !== null };
      return text !== null;
    },
    [deps, keyFlow, start, tabNow, changedElsewhere, wrote],
  );
  rewrite.current = () => writeLibrary(rootRef.current.app, true);
  useEffect(() => {
    writeLibrary(app);
  }, [app, writeLibrary, storedKeyConfirmations, tabs.tab]);
  // A view opens at its top, not where the body was scrolled to in the one before.
  const bodyRef = useRef<HTMLElement>(null);
  useEffect(() => {
    if (bodyRef.current) bodyRef.current.scrollTop = 0;
  }, [app.activeView, ui.viewingProjectId, ui.viewingCSheetId]);
  /** Why the disk could not keep the library with the import, or null when it has room for it. */
  const importDiskTrouble = useCallback(
    async (found: VaultScanResult): Promise<string | null> => {
      let text: string;
      try {
        text = serializeState(mergeVaultImport(rootRef.current.app, found, deps.now()), deps.isNativeHost, keyFlow.savedTextKeepsKey());
      } catch {
        return null; // the merge itself fails, and says why when it is made
      }
      try {
        const verdict = await roomFor(text);
        return verdict.fits ? null : importDiskShortReason(verdict);
      } catch (error) {
        return importDiskUncheckedReason(error);
      }
    },
    [deps, keyFlow, roomFor],
  );
  /**
   * Merges an import in one change and says whether the storage holds the merged library: inside
   * the host its disk must have room for it first (else nothing is merged, and the reason is
   * given back), the library of the moment must hold every imported record, or the merge did not
   * take (its error is given back), and the storage must have kept that very library.
   */
  const saveImport = useCallback(
    async (found: VaultScanResult): Promise<ImportSaved> => {
      // The storage keeps a library its disk may then lose without a word: no file is marked
      // unless the disk has room for the library with the import.
      if (deps.isNativeHost && start.saving) {
        const trouble = await importDiskTrouble(found);
        if (trouble !== null) return { kept: false, error: new Error(trouble) };
      }
      const before = rootRef.current.app;
      let failed: { error: unknown } | undefined;
      importWriting.current = true;
      try {
        flushSync(() => ops.importVault(found, (error) => (failed = { error })));
        if (failed) return { kept: false, error: failed.error };
        const merged = rootRef.current.app;
        if (!holdsImport(merged, found)) return { kept: false, error: rootRef.current.ui.failure?.error };
        const written = lastWrite.current;
        const kept = written?.library === merged ? written.kept : writeLibrary(merged);
        if (kept || !start.saving) return { kept };
        // Refused: the import must not stay in memory, where every later save would carry it
        // and be refused as well, or store it once room is freed while its files stay unmarked.
        flushSync(() => update((r) => (r.app === merged ? changeApp(r, () => before) : r)));
        const measure = (library: typeof before) => storedSize(serializeState(library, deps.isNativeHost, keyFlow.savedTextKeepsKey()), deps.isNativeHost);
        return { kept: false, refused: { before: measure(before), after: measure(merged), room: storageRoom(deps.isNativeHost) } };
      } finally {
        importWriting.current = false;
      }
    },
    [ops, writeLibrary, update, start, deps, keyFlow, importDiskTrouble],
  );

  /** Replaces the settings whole and closes the settings dialog; inside the host a changed key goes to the key store. */
  const saveSettings = useCallback(
    (settings: Settings) => {
      const previousKey = rootRef.current.app.settings.apiKey;
      update((r) => changeUi(changeApp(r, (a) => ({ ...a, settings })), { settingsOpen: false }));
      if (deps.isNativeHost) void keyFlow.storeChangedApiKey(previousKey, settings.apiKey);
    },
    [deps.isNativeHost, keyFlow, update],
  );

  // Derived values, rebuilt only when the notes change (the search also with its text).
  const allNotes = useMemo(() => Object.values(app.notes), [app.notes]);
  const aNotes = useMemo(() => allNotes.filter((n) => n.component === 'A'), [allNotes]);
  const existingTags = useMemo(() => collectTags(allNotes), [allNotes]);
  const notableField = useMemo(() => topField(allNotes), [allNotes]);
  const searchIndex = useMemo(() => buildSearchIndex(allNotes), [allNotes]);
  // The header's field shows each key at once; the results, or the view they replace, follow the
  // deferred text, so a long list never holds a key back and a newer key replaces it.
  const shownQuery = useDeferredValue(ui.searchQuery);
  const searchResults = useMemo(() => searchNotes(searchIndex, shownQuery), [searchIndex, shownQuery]);

  // Navigation.
  const navigate = useCallback((view: ViewId) => update((r) => navigateRoot(r, view, deps.innerWidth())), [update, deps]);
  const openCSheetEditor = useCallback(() => update(openCSheetEditorRoot), [update]);
  const openCSheet = useCallback((id: string) => update((r) => openCSheetRoot(r, id)), [update]);
  const openProject = useCallback((id: string) => update((r) => openProjectRoot(r, id)), [update]);
  const backToDashboard = useCallback(() => update((r) => backToDashboardRoot(r, deps.innerWidth())), [update, deps]);

  const vault = useVaultActions(rootRef, update, saveImport, deps);

  const buildProduction = useProduction(rootRef, update, deps);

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
    update((r) => changeUi(r, { editorPath: r.ui.explorerPath || activeComponent, editingNoteId: EDITING_NEW }));
  }, [activeComponent, openCSheetEditor, update]);

  const openSyncModal = useCallback(() => {
    if (!app.settings.obsidianVaultPath) {
      deps.alert(VAULT_PATH_MISSING_MESSAGE);
      return setUi({ settingsOpen: true });
    }
    setUi({ syncModalOpen: true });
  }, [app.settings.obsidianVaultPath, deps, setUi]);

  const onAddNote = useCallback(
    (folder: string) => {
      if (app.activeView === 'C') return openCSheetEditor();
      setUi({ editorPath: folder, editingNoteId: EDITING_NEW });
    },
    [app.activeView, openCSheetEditor, setUi],
  );
  const onEditNote = useCallback(
    (id: string) => {
      if (app.activeView === 'C') return openCSheet(id);
      if (app.activeView === 'D') return openProject(id);
      update((r) => {
        const note = ownRecord(r.app.notes, id);
        return note ? editNote(r, note) : r;
      });
    },
    [app.activeView, openCSheet, openProject, update],
  );

  // Kept for the dialogs that render from these values.
  void aNotes;
  void notableField;

  // Stable callbacks of the frame, so the sidebar and header skip renders that change nothing of theirs.
  const frame = useMemo(
    () => ({
      toggleSidebar: () => update((r) => changeUi(r, { sidebarOpen: !r.ui.sidebarOpen })),
      setSearchQuery: (searchQuery: string) => setUi({ searchQuery }),
      openSettings: () => setUi({ settingsOpen: true }),
      openExtraction: () => setUi({ extractionOpen: true }),
    }),
    [update, setUi],
  );

  const body = () => {
    if (shownQuery !== '') return <SearchResults query={shownQuery} results={searchResults} onOpen={openSearchHit} />;
    if (app.activeView === 'DASHBOARD') {
      return (
        <Dashboard
          state={app}
          onNavigate={navigate}
          onCreateCSheet={openCSheetEditor}
          onOpenCSheet={openCSheet}
          onOpenProject={openProject}
          onUpdateLogo={ops.updateLogo}
          onStartVaultTest={() => setUi({ vaultTestOpen: true })}
          onExportVault={openSyncModal}
          onOpenDeliveryExport={(project) => setUi({ deliveryExportProject: project, deliveryExportOpen: true })}
        />
      );
    }
    if (app.activeView === 'CSHEET_EDITOR') return null; // the editor is drawn beside the body, see below

    if (app.activeView === 'CSHEET_VIEWER') {
      const sheet = ui.viewingCSheetId !== null && Object.hasOwn(app.cSheets, ui.viewingCSheetId) ? app.cSheets[ui.viewingCSheetId] : null;
      return sheet && <CSheetViewer key={sheet.id} csheet={sheet} allNotes={allNotes} onBack={() => navigate('DASHBOARD')} />;
    }

    if (app.activeView === 'PROJECT_VIEWER') {
      const project = ui.viewingProjectId !== null && Object.hasOwn(app.notes, ui.viewingProjectId) ? app.notes[ui.viewingProjectId] : null;
      return (
        project && (
          <ProjectViewer
            key={project.id}
            project={project}
            allNotes={app.notes}
            onBack={() => navigate('DASHBOARD')}
            onUpdateProject={ops.updateProject}
            onRenameNote={ops.renameNote}
            enableAI={app.settings.enableAI}
            apiKey={app.settings.apiKey ?? ''}
            onOpenSettings={frame.openSettings}
          />
        )
      );
    }

    if (activeComponent) {
      return (
        <FolderExplorer
          notes={allNotes}
          folders={app.folders}
          component={activeComponent}
          currentPath={ui.explorerPath}
          onPathChange={(explorerPath) => setUi({ explorerPath })}
          onArchive={ops.archiveNote}
          onDelete={ops.deleteNote}
          onMoveNote={ops.moveNote}
          onAddFolder={ops.addFolder}
          onRenameFolder={ops.renameFolder}
          onRenameNote={ops.renameNote}
          onAddNote={onAddNote}
          onEditNote={onEditNote}
        />
      );
    }
    return null;
  };

  return (
    <div className="flex h-full overflow-hidden">
      <Sidebar
        activeView={app.activeView}
        onNavigate={navigate}
        isOpen={ui.sidebarOpen}
        toggleSidebar={frame.toggleSidebar}
        onDropOnItem={dropOnSidebarItem}
      />
      <div className="flex min-w-0 flex-1 flex-col">
        <Header
          activeView={app.activeView}
          searchQuery={ui.searchQuery}
          onSearchChange={frame.setSearchQuery}
          onToggleSidebar={frame.toggleSidebar}
          onOpenSettings={frame.openSettings}
          onOpenExtraction={frame.openExtraction}
        />
        {saves.trouble && <SaveBar text={saveTroubleText(saves.trouble)} />}
        <main ref={bodyRef} data-testid="body" className="custom-scrollbar flex-1 overflow-y-auto p-4 md:p-8">
          <FailureBoundary what={viewName(app.activeView, shownQuery !== '')} onBack={backToDashboard}>
            {body()}
            {app.activeView === 'CSHEET_EDITOR' && (
              <ProtocolEditorSlot hidden={shownQuery !== ''} allNotes={allNotes} folders={app.folders} apiKey={app.settings.apiKey} ops={ops} navigate={navigate} alert={deps.alert} />
            )}
          </FailureBoundary>
        </main>
      </div>
      {activeComponent && <AddButton component={activeComponent} onClick={onAddButton} />}
      {/* Overlay levels (z-index): lowest z-[60] (extraction, note editor), middle z-[70], top z-[80]; a failure notice z-[90]. */}
      {/* One boundary for the dialog layer: on the way back every dialog closes, the failed one with the rest. */}
      <FailureBoundary what={dialogName(openDialogs(ui))} onBack={backToDashboard}>
      {/* Lowest level, above the sidebar: the extraction dialog, then the note editor. */}
      {ui.extractionOpen && (
        <ExtractionModal onClose={() => setUi({ extractionOpen: false })} onSyncHierarchy={ops.importHierarchy} folders={app.folders} enableAI={app.settings.enableAI} apiKey={app.settings.apiKey} />
      )}
      {ui.editingNoteId !== null && (
        <NoteEditor
          key={ui.editingNoteId}
          initialNote={ui.editingNoteId === EDITING_NEW ? undefined : ownRecord(app.notes, ui.editingNoteId)}
          componentType={((ui.editorPath ?? '').split('/')[0] || 'A') as ComponentType}
          allNotes={allNotes}
          existingTags={existingTags}
          onClose={() => setUi({ editingNoteId: null })}
          onSave={(draft) => ops.saveNote(draft, ui.editorPath ?? 'A')}
          onQuickCreateAsset={ops.quickCreateAsset}
          onQuickCreateBlock={(name) => ops.quickCreateBlock(name, '')}
        />
      )}
      {/* Middle level: sync selection, settings, production studio. */}
      <VaultDialogs app={app} ui={ui} isNativeHost={deps.isNativeHost} actions={vault} setUi={setUi} saveSettings={saveSettings} confirm={deps.confirm} alert={deps.alert} />
      {ui.deliveryExportOpen && ui.deliveryExportProject && (
        <ProductionStudio project={ui.deliveryExportProject} onClose={() => setUi({ deliveryExportOpen: false })} onExport={buildProduction} />
      )}
      {/* Top level: the live assessment. */}
      {ui.vaultTestOpen && (
        <KnowledgeAuditor mode="test" projectName="Total Vault Assessment" notes={aNotes} metadata={{ atomicCount: aNotes.length, notableField }}
          enableAI={app.settings.enableAI} apiKey={app.settings.apiKey ?? ''} onClose={() => setUi({ vaultTestOpen: false })} onOpenSettings={frame.openSettings} />
      )}
      </FailureBoundary>
      {ui.failure && <FailureNotice summary={STORE_FAILURE_SUMMARY} error={ui.failure.error} onBack={backToDashboard} />}
      {showsOtherTab(tabs.tab) && <OtherTabNotice state={tabs.tab} onTakeOver={tabs.takeOver} />}
    </div>
  );
}
