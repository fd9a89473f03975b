// The Sources tab's state, held by the protocol editor so that it survives tab switches
// and ends with the editor: the JSON import and its sandbox, the confirm step and its
// staged imports, the block search, the citation and the protocol tags. Every late answer
// applies to the protocol as it stands when it arrives, and only while the editor that
// asked is still open.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import type { CSheet, HierarchyImport, MetadataUpdate, Note } from '../model';
import {
  classifyTopics as realClassifyTopics,
  generateCitation as realGenerateCitation,
  type CitationSourceType,
  type CitationStyle,
} from '../services/aiService';
import { appendOnce, withName } from './cSheetModel';
import { mapJsonHierarchy, type GainedLinks } from './mapJsonHierarchy';
import {
  cleanJsonText,
  firstRootName,
  knownNotes as collectKnown,
  linkedStructureUpdates,
  parseTags,
  rootBlocks,
  stagedImport,
  tagTextFor,
  topicsByName,
  type Sandbox,
  type StagedImport,
} from './sourcesModel';
import { startTimer as realStartTimer, withinClassificationLimit, type StartTimer } from './timeLimit';
import { useLatestState } from './useLatestState';

/** The model calls of the Sources tab; tests hand in stand-ins. */
export interface SourcesAi {
  classifyTopics: typeof realClassifyTopics;
  generateCitation: typeof realGenerateCitation;
}

export const realSourcesAi: SourcesAi = { classifyTopics: realClassifyTopics, generateCitation: realGenerateCitation };

export const INVALID_JSON_MESSAGE = 'Invalid JSON format. Please check your file content.';
export const NOTHING_TO_UPDATE_MESSAGE = 'No linked items found to update.';
export const updatedMessage = (count: number) => 'Updated metadata for ' + count + ' linked items.';

export interface SourcesOptions {
  sheet: CSheet;
  sheetRef: RefObject<CSheet>;
  updateSheet: (change: (sheet: CSheet) => CSheet) => void;
  alive: RefObject<boolean>;
  allNotes: Note[];
  apiKey: string | undefined;
  ai: SourcesAi;
  alert: (message: string) => void;
  onQuickCreateBlock: (name: string) => string;
  onImportHierarchy: (data: HierarchyImport, aPath: string, bPath: string) => void;
  onUpdateMetadata: (items: MetadataUpdate[]) => void;
  onAppendGainedLinks: (gained: GainedLinks[]) => void;
  /** The timer that bounds the classification; tests hand in one they run by hand. */
  startTimer?: StartTimer;
}

function readFileText(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsText(file, 'UTF-8');
  });
}

export function useSourcesState(options: SourcesOptions) {
  const latest = useRef(options);
  latest.current = options;
  const { sheetRef, updateSheet, alive } = options;

  const [citationSource, setCitationSource] = useState('');
  const [citationType, setCitationType] = useState<CitationSourceType>('URL');
  const [citationStyle, setCitationStyle] = useState<CitationStyle>('APA');
  const [citationBusy, setCitationBusy] = useState(false);
  const citationRunning = useRef(false);
  const [searchText, setSearchText] = useState('');
  const [resultsOpen, setResultsOpen] = useState(false);
  const [hoveredBlock, setHoveredBlock] = useState<string | null>(null);
  const [confirmBusy, setConfirmBusy] = useState(false);
  const confirmRun = useRef<Promise<void> | null>(null);
  const [tagText, setTagTextState] = useState('');
  const [sandbox, updateSandbox, sandboxRef] = useLatestState<Sandbox | null>(() => null);
  const [aPath, updateAPath, aPathRef] = useLatestState(() => 'A');
  const [bPath, updateBPath, bPathRef] = useLatestState(() => 'B');
  const [staged, updateStaged, stagedRef] = useLatestState<StagedImport[]>(() => []);

  const known = useMemo(() => collectKnown(options.allNotes, staged), [options.allNotes, staged]);

  // The tag text is rewritten only when the protocol's tags stop matching it.
  const sheetTags = options.sheet.tags;
  useEffect(() => {
    setTagTextState((text) => tagTextFor(sheetTags, text));
  }, [sheetTags]);

  const setTagText = (text: string) => {
    setTagTextState(text);
    updateSheet((s) => ({ ...s, tags: parseTags(text) }));
  };

  const openResults = useCallback(() => setResultsOpen(true), []);
  const closeResults = useCallback(() => setResultsOpen(false), []);

  const linkBlock = (id: string) => {
    updateSheet((s) => ({ ...s, blocks: appendOnce(s.blocks, [id]) }));
    setSearchText('');
    setResultsOpen(false);
  };

  const quickCreate = () => {
    const id = latest.current.onQuickCreateBlock(searchText.trim());
    linkBlock(id);
  };

  const unlinkBlock = (id: string) => updateSheet((s) => ({ ...s, blocks: s.blocks.filter((b) => b !== id) }));

  /** Reads a chosen JSON file into the sandbox; the nameless test was made when the file was chosen. */
  const readJsonFile = async (file: File, namelessWhenChosen: boolean) => {
    let raw: string;
    try {
      raw = await readFileText(file);
    } catch (error) {
      console.error('Failed to read file', error);
      return;
    }
    if (!alive.current) return;
    try {
      const text = cleanJsonText(raw);
      const value: unknown = JSON.parse(text);
      updateSheet((s) => ({ ...s, sourceJson: text }));
      const mapped = mapJsonHierarchy(value, latest.current.allNotes);
      updateSandbox(() => mapped);
      const name = namelessWhenChosen ? firstRootName(mapped.hierarchy) : undefined;
      if (name !== undefined) updateSheet((s) => withName(s, name));
    } catch (error) {
      console.error('Failed to import JSON', error);
      latest.current.alert(INVALID_JSON_MESSAGE);
    }
  };

  const closeSandbox = () => updateSandbox(() => null);

  const runConfirm = async (started: Sandbox, snapshot: { tags: string[]; bibliography?: string; known: Note[]; staged: StagedImport[] }) => {
    const { ai, apiKey, startTimer = realStartTimer } = latest.current;
    let topics = new Map<string, string>();
    if (started.hierarchy.assets.length > 0) {
      try {
        const items = started.hierarchy.assets.map((a) => ({ name: a.name, description: a.description }));
        // A classification that never answers counts as a failed one, so the step (and a save waiting on it) ends.
        const answer = await withinClassificationLimit(ai.classifyTopics(items, apiKey), startTimer);
        topics = topicsByName(answer);
      } catch (error) {
        console.error('Classification failed', error);
      }
    }
    if (!alive.current) return;
    // Filed where the folder selects point now: they stay open for changes while the step waits.
    const entry = stagedImport(started, snapshot.tags, snapshot.bibliography, topics, aPathRef.current, bPathRef.current);
    updateStaged((list) => [...list, entry]);
    const roots = rootBlocks(started, snapshot.known, snapshot.staged);
    updateSheet((s) => ({ ...s, blocks: appendOnce(s.blocks, roots) }));
    // Only the sandbox this step began with goes: a file read meanwhile stays for its own confirm.
    updateSandbox((current) => (current === started ? null : current));
  };

  const confirm = () => {
    const started = sandboxRef.current;
    // A second press before the busy state shows must stage nothing.
    if (!started || confirmRun.current) return;
    const sheet = sheetRef.current;
    const snapshot = {
      tags: sheet.tags ?? [],
      bibliography: sheet.bibliography,
      known: collectKnown(latest.current.allNotes, stagedRef.current),
      staged: stagedRef.current,
    };
    setConfirmBusy(true);
    const run = runConfirm(started, snapshot)
      .catch((error: unknown) => console.error('Confirm step failed', error))
      .finally(() => {
        confirmRun.current = null;
        if (alive.current) setConfirmBusy(false);
      });
    confirmRun.current = run;
  };

  /** The confirm step still running, for a save to wait on; it settles however the step ends. */
  const pendingConfirm = () => confirmRun.current;

  /** Hands the staged imports to the store in staging order, then the links library blocks gained. */
  const commit = () => {
    const { onImportHierarchy, onAppendGainedLinks } = latest.current;
    for (const entry of stagedRef.current) onImportHierarchy(entry.data, entry.aPath, entry.bPath);
    const gained = stagedRef.current.flatMap((entry) => entry.gainedLinks);
    if (gained.length > 0) onAppendGainedLinks(gained);
  };

  const applyTags = () => {
    const sheet = sheetRef.current;
    const { allNotes, onUpdateMetadata, alert } = latest.current;
    const updates = linkedStructureUpdates(sheet.blocks, allNotes, sheet.tags ?? [], sheet.bibliography);
    if (updates.length === 0) return alert(NOTHING_TO_UPDATE_MESSAGE);
    onUpdateMetadata(updates);
    alert(updatedMessage(updates.length));
  };

  const generateCitation = async () => {
    const source = citationSource;
    if (source.trim() === '' || citationRunning.current) return;
    citationRunning.current = true;
    setCitationBusy(true);
    const { ai, apiKey } = latest.current;
    try {
      const answer = await ai.generateCitation(source, citationType, citationStyle, apiKey);
      if (alive.current && typeof answer === 'string' && answer !== '') {
        updateSheet((s) => ({ ...s, bibliography: answer, bibliographySource: source }));
      }
    } catch (error) {
      console.error('Citation generation failed', error);
    } finally {
      citationRunning.current = false;
      if (alive.current) setCitationBusy(false);
    }
  };

  return {
    known,
    citation: { source: citationSource, type: citationType, style: citationStyle, busy: citationBusy },
    setCitationSource,
    setCitationType,
    setCitationStyle,
    generateCitation,
    search: { text: searchText, open: resultsOpen },
    setSearchText: (text: string) => {
      setSearchText(text);
      setResultsOpen(true);
    },
    openResults,
    closeResults,
    linkBlock,
    quickCreate,
    unlinkBlock,
    hoveredBlock,
    setHoveredBlock,
    tagText,
    setTagText,
    applyTags,
    sandbox,
    closeSandbox,
    readJsonFile,
    aPath,
    bPath,
    setAPath: (folder: string) => updateAPath(() => folder),
    setBPath: (folder: string) => updateBPath(() => folder),
    confirmBusy,
    confirm,
    pendingConfirm,
    commit,
  };
}

export type SourcesState = ReturnType<typeof useSourcesState>;
