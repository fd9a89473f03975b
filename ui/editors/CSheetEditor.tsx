// The protocol editor: a new control protocol with its intent, sources, media and
// delivery, handed to the store on save. Every opening starts empty with a new id; its
// state lives while the component does.
import { useRef, useState } from 'react';
import { ArrowLeft, Layers, LoaderCircle, Monitor, Save, Send, Target, type LucideIcon } from 'lucide-react';
import type { CSheet, HierarchyImport, MetadataUpdate, Note } from '../model';
import { HostBridge } from '../services/hostBridge';
import { mediaResource, newCSheet, sheetForSave, UNNAMED_PROTOCOL_MESSAGE, withName, type MediaInput } from './cSheetModel';
import { DeliveryTab, IntentTab, MediaTab } from './CSheetEditorTabs';
import type { GainedLinks } from './mapJsonHierarchy';
import { SourcesTab } from './SourcesTab';
import { startTimer, type StartTimer } from './timeLimit';
import { useAlive, useLatestState } from './useLatestState';
import { realSourcesAi, useSourcesState, type SourcesAi } from './useSourcesState';

export type CSheetTab = 'INTENT' | 'SOURCES' | 'MEDIA' | 'DELIVERY';

const TABS: { id: CSheetTab; label: string; Icon: LucideIcon }[] = [
  { id: 'INTENT', label: '1. Intent', Icon: Target },
  { id: 'SOURCES', label: '2. Sources', Icon: Layers },
  { id: 'MEDIA', label: '3. Media', Icon: Monitor },
  { id: 'DELIVERY', label: '4. Delivery', Icon: Send },
];

/** The editor's outside world; tests hand in fakes. */
export interface CSheetEditorDeps {
  now: () => string;
  newId: () => string;
  alert: (message: string) => void;
  /** Whether the desktop host answers: only its file dialog gives a picked file's path. */
  hostActive: () => boolean;
  selectFile: () => Promise<string | null>;
  startTimer: StartTimer;
}

const defaultDeps: CSheetEditorDeps = {
  now: () => new Date().toISOString(),
  newId: () => crypto.randomUUID(),
  alert: (message) => window.alert(message),
  hostActive: () => HostBridge.isActive(),
  selectFile: () => HostBridge.selectFile(),
  startTimer,
};

/** The save button's text while a save waits for the confirm step to stage its import. */
export const SAVE_WAITING_LABEL = 'Waiting for Sync...';

export interface CSheetEditorProps {
  allNotes: Note[];
  folders: string[];
  onSave: (sheet: CSheet) => void;
  onCancel: () => void;
  onQuickCreateBlock: (name: string) => string;
  onImportHierarchy: (data: HierarchyImport, aPath: string, bPath: string) => void;
  onUpdateMetadata: (items: MetadataUpdate[]) => void;
  /** Writes the links that library blocks gained in the protocol's JSON imports. */
  onAppendGainedLinks: (gained: GainedLinks[]) => void;
  apiKey?: string;
  /** Kept mounted but not shown, while header search results take the view's place. */
  hidden?: boolean;
  ai?: SourcesAi;
  deps?: Partial<CSheetEditorDeps>;
}

export function CSheetEditor(props: CSheetEditorProps) {
  const { allNotes, folders, onSave, onCancel, hidden = false } = props;
  const [deps] = useState<CSheetEditorDeps>(() => ({ ...defaultDeps, ...props.deps }));
  const alive = useAlive();
  const [sheet, updateSheet, sheetRef] = useLatestState<CSheet>(() => newCSheet(deps.newId(), deps.now()));
  const [tab, setTab] = useState<CSheetTab>('INTENT');
  const [mediaInput, setMediaInput] = useLatestState<MediaInput>(() => ({ type: 'pdf', path: '', name: '' }));
  const saving = useRef(false);
  const [saveWaiting, setSaveWaiting] = useState(false);

  const sources = useSourcesState({
    sheet,
    sheetRef,
    updateSheet,
    alive,
    allNotes,
    apiKey: props.apiKey,
    ai: props.ai ?? realSourcesAi,
    alert: deps.alert,
    onQuickCreateBlock: props.onQuickCreateBlock,
    onImportHierarchy: props.onImportHierarchy,
    onUpdateMetadata: props.onUpdateMetadata,
    onAppendGainedLinks: props.onAppendGainedLinks,
    startTimer: deps.startTimer,
  });

  const pickMedia = async () => {
    const path = await deps.selectFile();
    if (path && alive.current) setMediaInput((m) => ({ ...m, path }));
  };

  const addMedia = () => {
    const resource = mediaResource(mediaInput, deps.newId);
    if (!resource) return;
    updateSheet((s) => ({ ...s, media: [...s.media, resource] }));
    setMediaInput((m) => ({ ...m, path: '', name: '' }));
  };

  const commitAndSave = () => {
    sources.commit();
    onSave(sheetForSave(sheetRef.current));
  };

  const nameMissing = () => {
    if (sheetRef.current.name.trim() !== '') return false;
    deps.alert(UNNAMED_PROTOCOL_MESSAGE);
    return true;
  };

  const save = () => {
    if (nameMissing()) return;
    // One protocol per opening: a second press while the first is under way stores nothing more.
    if (saving.current) return;
    saving.current = true;
    const pending = sources.pendingConfirm();
    if (!pending) return commitAndSave();
    // A confirm step still running stages its import first, so the save stores it too. The
    // step is bounded by the classification's time limit; the button says that it waits.
    setSaveWaiting(true);
    void pending.then(() => {
      if (!alive.current) return;
      setSaveWaiting(false);
      saving.current = false;
      // The name may have been emptied while the save waited.
      if (nameMissing()) return;
      saving.current = true;
      commitAndSave();
    });
  };

  return (
    <div hidden={hidden} className="mx-auto flex max-h-[85vh] w-full max-w-4xl flex-col overflow-hidden rounded-3xl bg-white shadow-xl" data-testid="csheet-editor">
      <header className="flex items-center justify-between gap-4 border-b border-slate-100 px-6 py-4">
        <div className="flex items-center gap-3">
          <button type="button" aria-label="Back" title="Back" onClick={onCancel} className="rounded-xl p-2 text-slate-500 hover:bg-slate-100">
            <ArrowLeft size={20} />
          </button>
          <div>
            <h2 className="text-lg font-black text-slate-800">Control Protocol</h2>
            <p className="text-[10px] font-bold uppercase tracking-widest text-indigo-500">{sheet.path}</p>
          </div>
        </div>
        <button
          type="button"
          onClick={save}
          disabled={saveWaiting}
          aria-busy={saveWaiting}
          className="flex items-center gap-2 rounded-xl bg-indigo-600 px-4 py-2 text-sm font-bold text-white shadow-sm hover:bg-indigo-700 disabled:opacity-60"
        >
          {saveWaiting ? <LoaderCircle size={18} className="animate-spin" /> : <Save size={18} />}
          {saveWaiting ? SAVE_WAITING_LABEL : 'Initialize Control'}
        </button>
      </header>
      <nav className="flex border-b border-slate-100" role="tablist">
        {TABS.map(({ id, label, Icon }) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={`flex flex-1 items-center justify-center gap-2 border-b-2 py-3 text-sm font-bold ${
              tab === id ? 'border-indigo-600 text-indigo-600' : 'border-transparent text-slate-400 hover:text-slate-600'
            }`}
          >
            <Icon size={16} />
            {label}
          </button>
        ))}
      </nav>
      <div className="custom-scrollbar flex-1 overflow-y-auto p-6">
        {tab === 'INTENT' && (
          <IntentTab
            sheet={sheet}
            onName={(name) => updateSheet((s) => withName(s, name))}
            onIntent={(change) => updateSheet((s) => ({ ...s, intent: { ...s.intent, ...change } }))}
            onAnswer={(index, answer) =>
              updateSheet((s) => ({ ...s, intent: { ...s.intent, questions: s.intent.questions.map((q, i) => (i === index ? { ...q, answer } : q)) } }))
            }
          />
        )}
        {tab === 'SOURCES' && <SourcesTab sheet={sheet} folders={folders} sources={sources} onBibliography={(bibliography) => updateSheet((s) => ({ ...s, bibliography }))} />}
        {tab === 'MEDIA' && (
          <MediaTab
            sheet={sheet}
            input={mediaInput}
            onInput={(change) => setMediaInput((m) => ({ ...m, ...change }))}
            onPick={deps.hostActive() ? () => void pickMedia() : undefined}
            onAdd={addMedia}
            onRemove={(id) => updateSheet((s) => ({ ...s, media: s.media.filter((m) => m.id !== id) }))}
          />
        )}
        {tab === 'DELIVERY' && <DeliveryTab sheet={sheet} onDeliveryName={(name) => updateSheet((s) => ({ ...s, delivery: { ...s.delivery, name } }))} />}
      </div>
    </div>
  );
}
