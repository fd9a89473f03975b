// The "AI Extraction" dialog: a source goes to the Gemini models, the answer shows as an
// editable tree, and the selected nodes enter the library as A and B notes. All state is local
// and begins afresh at each opening; the library changes only through `onSyncHierarchy`.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Eye, FileText, X } from 'lucide-react';
import type { HierarchyImport } from '../model';
import {
  classifyTopics,
  extractFromFile,
  extractFromSource,
  generateCitation,
  type CitationSourceType,
  type CitationStyle,
} from '../services/aiService';
import { withinClassificationLimit } from '../editors/timeLimit';
import { ExtractionFooter, MetadataStrip } from './ExtractionPanels';
import { ExtractionSandbox } from './ExtractionSandbox';
import { ExtractionSourceForm, type SourceMode } from './ExtractionSourceForm';
import { exportExtraction } from './extractionExport';
import { buildHierarchy, classificationItems, withTopics, type NodeMetadata } from './extractionSync';
import { allKeys, renameNode, toggleConcept, toggleSection, type Section } from './extractionTree';
import { useExtractionFile } from './useExtractionFile';

export const AI_DISABLED_MESSAGE = "The Advanced AI Engine is currently disabled. Please enable it in 'System Settings' to use AI extraction.";
export const EXTRACTION_FAILED_MESSAGE = 'Extraction failed. Please check the source.';

export interface ExtractionModalProps {
  onClose: () => void;
  onSyncHierarchy?: (hierarchy: HierarchyImport, assetFolder: string, blockFolder: string) => void;
  folders?: readonly string[];
  enableAI: boolean;
  apiKey?: string;
}

const alertUser = (message: string) => window.alert(message);

export function ExtractionModal({ onClose, onSyncHierarchy, folders = [], enableAI, apiKey }: ExtractionModalProps) {
  const [mode, setMode] = useState<SourceMode>('TEXT');
  const [text, setText] = useState('');
  const [url, setUrl] = useState('');
  const file = useExtractionFile(alertUser);
  const [scanned, setScanned] = useState(false);
  const [extracting, setExtracting] = useState(false);
  const [syncing, setSyncing] = useState(false);
  const [tree, setTree] = useState<unknown[] | null>(null);
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const [style, setStyle] = useState<CitationStyle>('APA');
  const [citeSource, setCiteSource] = useState('');
  const [citation, setCitation] = useState('');
  const [citing, setCiting] = useState(false);
  const [citeType, setCiteType] = useState<CitationSourceType>('URL');
  const [bulkTags, setBulkTags] = useState('');
  const [metadata, setMetadata] = useState<NodeMetadata>({});
  const [tab, setTab] = useState<'VISUAL' | 'RAW'>('VISUAL');
  const [aFolder, setAFolder] = useState('A');
  const [bFolder, setBFolder] = useState('B');
  const backdropPress = useRef(false);
  const panel = useRef<HTMLDivElement>(null);
  // Cleared when the dialog goes. An extraction or citation that answers later is thrown away;
  // a sync still hands its records over but closes nothing, as the dialog on screen by then
  // may be one opened after this one.
  const onScreen = useRef(true);
  useEffect(() => {
    onScreen.current = true;
    return () => {
      onScreen.current = false;
    };
  }, []);

  // The panel opens with a short zoom-in.
  useEffect(() => {
    panel.current?.animate?.([{ transform: 'scale(0.95)', opacity: 0 }, { transform: 'scale(1)', opacity: 1 }], { duration: 200, easing: 'ease-out' });
  }, []);

  const start = async () => {
    if (!enableAI) return alertUser(AI_DISABLED_MESSAGE);
    setExtracting(true);
    let result: unknown;
    if (mode === 'FILE') {
      if (!file.picked || file.data === null) return setExtracting(false);
      result = await extractFromFile(file.data, file.picked.type, scanned, apiKey);
    } else {
      const input = mode === 'TEXT' ? text : url;
      if (input.trim() === '') return setExtracting(false);
      result = await extractFromSource(input, mode === 'URL', apiKey);
    }
    if (!onScreen.current) return;
    setExtracting(false);
    if (!Array.isArray(result)) return alertUser(EXTRACTION_FAILED_MESSAGE);
    setTree(result);
    setSelection(allKeys(result));
  };

  const onToggleSection = useCallback((section: Section, key: string) => setSelection((s) => toggleSection(s, section, key)), []);
  const onToggleConcept = useCallback((key: string) => setSelection((s) => toggleConcept(s, key)), []);
  const onRename = useCallback((key: string, value: string) => setTree((t) => (t ? renameNode(t, key, value) : t)), []);

  const generate = async () => {
    if (citeSource.trim() === '') return;
    setCiting(true);
    const result = await generateCitation(citeSource, citeType, style, apiKey);
    if (!onScreen.current) return;
    if (result !== null) setCitation(result);
    setCiting(false);
  };

  const apply = () => {
    const tags = bulkTags
      .split(',')
      .map((t) => t.trim())
      .filter((t) => t !== '');
    const next: Record<string, NodeMetadata[string]> = { ...metadata };
    for (const key of selection) {
      const entry = next[key] ?? { tags: [] };
      next[key] = {
        ...entry,
        tags: tags.length > 0 ? [...(entry.tags ?? []), ...tags] : (entry.tags ?? []),
        ...(citation !== '' ? { bibliography: citation } : {}),
      };
    }
    setMetadata(next);
    alertUser('Applied metadata to ' + selection.size + ' items.');
  };

  const sync = async () => {
    if (!tree || !onSyncHierarchy) return;
    setSyncing(true);
    const built = buildHierarchy({ tree, selection, metadata, citation, newId: () => crypto.randomUUID(), now: new Date().toISOString() });
    let assets = built.assets;
    if (assets.length > 0) {
      try {
        // A classification that never answers fails like one that errs: the records still go in.
        assets = withTopics(assets, await withinClassificationLimit(classifyTopics(classificationItems(assets), apiKey)));
      } catch (error) {
        console.error('Classification failed', error);
      }
    }
    onSyncHierarchy({ blocks: built.blocks, assets }, aFolder, bFolder);
    if (!onScreen.current) return;
    setSyncing(false);
    onClose();
  };

  return (
    <div
      className="fixed inset-0 z-[60] flex items-center justify-center bg-slate-900/60 p-4 backdrop-blur-sm short:p-2"
      data-testid="extraction-backdrop"
      // Only a press that starts and ends on the backdrop closes: a text selection dragged
      // out of the panel ends with a click here too, and must not throw the tree away.
      onMouseDown={(e) => {
        backdropPress.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (e.target === e.currentTarget && backdropPress.current) onClose();
        backdropPress.current = false;
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby="extraction-title"
        className="flex max-h-[90vh] w-full max-w-[72rem] flex-col overflow-hidden rounded-3xl bg-white shadow-2xl short:max-h-full"
      >
        <header className="flex items-center justify-between border-b border-slate-100 px-6 py-4 short:py-2">
          <div className="flex items-center gap-3">
            <span className="flex h-10 w-10 items-center justify-center rounded-xl bg-slate-900 p-1.5">
              <img src="/logo.png" alt="Kelvado" className="h-full w-full object-contain" />
            </span>
            <div>
              <h2 id="extraction-title" className="text-lg font-black text-slate-800">
                AI Extraction
              </h2>
              <p className="text-[10px] font-bold uppercase tracking-widest text-cyan-600">Populate Library (A &amp; B Only)</p>
            </div>
          </div>
          <button type="button" aria-label="Close" title="Close" onClick={onClose} className="rounded-lg p-2 text-slate-400 hover:bg-slate-100">
            <X size={20} />
          </button>
        </header>

        {tree === null ? (
          <ExtractionSourceForm
            mode={mode}
            onMode={setMode}
            text={text}
            onText={setText}
            url={url}
            onUrl={setUrl}
            fileName={file.picked?.name ?? null}
            onFile={file.pick}
            scanned={scanned}
            onScanned={setScanned}
            extracting={extracting}
            onStart={() => void start()}
          />
        ) : (
          <>
            <div className="flex gap-1 px-6 pt-4 short:pt-2">
              {(
                [
                  ['VISUAL', 'Visual Sandbox', Eye],
                  ['RAW', 'JSON', FileText],
                ] as const
              ).map(([value, label, Icon]) => (
                <button
                  key={value}
                  type="button"
                  aria-pressed={tab === value}
                  onClick={() => setTab(value)}
                  className={`flex items-center gap-2 rounded-lg px-4 py-2 text-sm font-bold ${tab === value ? 'bg-slate-900 text-white' : 'text-slate-500'}`}
                >
                  <Icon size={16} />
                  {label}
                </button>
              ))}
            </div>
            {tab === 'VISUAL' ? (
              <div className="custom-scrollbar min-h-0 flex-1 overflow-y-auto p-6 short:py-2">
                <ExtractionSandbox
                  tree={tree}
                  selection={selection}
                  metadata={metadata}
                  onToggleSection={onToggleSection}
                  onToggleConcept={onToggleConcept}
                  onRename={onRename}
                />
              </div>
            ) : (
              <pre data-testid="extraction-json" className="custom-scrollbar m-6 min-h-0 flex-1 overflow-auto rounded-xl bg-slate-900 p-4 font-mono text-xs text-cyan-300">
                {JSON.stringify(tree, null, 2)}
              </pre>
            )}
            <MetadataStrip
              sourceType={citeType}
              onSourceType={setCiteType}
              style={style}
              onStyle={setStyle}
              source={citeSource}
              onSource={setCiteSource}
              citation={citation}
              citing={citing}
              onGenerate={() => void generate()}
              tags={bulkTags}
              onTags={setBulkTags}
              selectedCount={selection.size}
              onApply={apply}
            />
            <ExtractionFooter
              folders={folders}
              aFolder={aFolder}
              onAFolder={setAFolder}
              bFolder={bFolder}
              onBFolder={setBFolder}
              onCancel={() => setTree(null)}
              onExport={() => void exportExtraction(tree)}
              onSync={() => void sync()}
              syncing={syncing}
              selectedCount={selection.size}
            />
          </>
        )}
      </div>
    </div>
  );
}
