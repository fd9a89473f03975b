// The protocol editor over the real store operations (production React, no saved-state
// writes), with a classification that answers at once. The page exposes the timed runs
// that bench/protocol-editor.bench.ts calls; each gives its floor measured the same way.
import { useCallback, useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { AppState, Note } from '../../ui/model';
import { freshState } from '../../ui/app/persistence';
import { initialUi, type RootState } from '../../ui/app/rootState';
import { importHierarchy, saveCSheet } from '../../ui/app/store';
import { createStoreOps } from '../../ui/app/storeOps';
import { appendGainedLinks } from '../../ui/app/storeProtocol';
import { CSheetEditor } from '../../ui/editors/CSheetEditor';
import { mapJsonHierarchy } from '../../ui/editors/mapJsonHierarchy';
import { knownNotes, rootBlocks, searchableBlocks, searchBlocks, stagedImport, topicsByName } from '../../ui/editors/sourcesModel';
import type { SourcesAi } from '../../ui/editors/useSourcesState';
import '../../ui/styles/index.css';

const T = '2025-01-01T00:00:00.000Z';

/** 5,000 blocks named "Structure block i" and 5,000 concepts named "Concept i". */
function library(count: number): Note[] {
  const notes: Note[] = [];
  for (let i = 0; i < count; i++) {
    const block = i % 2 === 0;
    const n = Math.floor(i / 2);
    notes.push({
      id: `lib-${i}`,
      name: block ? `Structure block ${n}` : `Concept ${n}`,
      description: `Library record ${i}`,
      path: block ? 'B' : 'A',
      component: block ? 'B' : 'A',
      tags: ['lib'],
      createdAt: T,
      modifiedAt: T,
      ...(block ? { assetIds: [`lib-${i + 1}`], subBlockIds: [] } : { topic: 'General' }),
    });
  }
  return notes;
}

/**
 * A file of `nodes` nodes: sections of nine concepts each. `matches` titles name library
 * records: a tenth of them sections naming blocks, the rest concepts naming concepts.
 */
function structureText(nodes: number, matches: number): string {
  const sections = Math.floor(nodes / 10);
  const blockMatches = Math.floor(matches / 10);
  let conceptMatches = matches - blockMatches;
  const file = [];
  for (let s = 0; s < sections; s++) {
    const items = [];
    for (let c = 0; c < 9; c++) {
      const k = s * 9 + c;
      const reuse = conceptMatches > 0 && k % 2 === 0;
      if (reuse) conceptMatches--;
      items.push({ name: reuse ? `concept ${k}` : `Imported concept ${k}`, description: `What concept ${k} says, in a sentence or two.` });
    }
    file.push({ title: s < blockMatches ? `Structure Block ${s}` : `Section ${s}`, summary: `Section ${s} of the file`, items });
  }
  return JSON.stringify(file);
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const layout = () => document.body.getBoundingClientRect().height;
const pause = () => new Promise((r) => setTimeout(r, 0));

function benchMapping(nodes: number, libraryCount: number, matches: number, rounds: number) {
  const text = structureText(nodes, matches);
  const notes = library(libraryCount);
  const parse: number[] = [];
  const mapping: number[] = [];
  let result = mapJsonHierarchy(JSON.parse(text), notes);
  for (let i = 0; i < rounds; i++) {
    let t = performance.now();
    const value = JSON.parse(text);
    parse.push(performance.now() - t);
    t = performance.now();
    result = mapJsonHierarchy(value, notes);
    mapping.push(performance.now() - t);
  }
  const reused = nodes - result.hierarchy.blocks.length - result.hierarchy.assets.length;
  return { parse: median(parse), mapping: median(mapping), reused, bytes: text.length };
}

const classifyAtOnce: SourcesAi['classifyTopics'] = async (items) => ({ classifications: items.map((i) => ({ name: i.name, topic: 'Topic' })) });
const ai: SourcesAi = { classifyTopics: classifyAtOnce, generateCitation: async () => null };

let current: AppState = freshState(false);

function Root({ initial }: { initial: AppState }) {
  const [root, setRoot] = useState<RootState>({ app: initial, ui: initialUi() });
  current = root.app;
  const update = useCallback((change: (r: RootState) => RootState) => setRoot((r) => change(r)), []);
  const ops = useMemo(() => createStoreOps(update, { now: () => new Date().toISOString(), newId: () => crypto.randomUUID() }), [update]);
  const allNotes = useMemo(() => Object.values(root.app.notes), [root.app.notes]);
  if (root.app.activeView !== 'CSHEET_EDITOR') return <p data-testid="saved">saved</p>;
  return (
    <CSheetEditor
      allNotes={allNotes}
      folders={root.app.folders}
      onSave={ops.saveCSheet}
      onCancel={() => {}}
      onQuickCreateBlock={(name) => ops.quickCreateBlock(name, 'Quick-created block')}
      onImportHierarchy={ops.importHierarchy}
      onUpdateMetadata={ops.updateMetadata}
      onAppendGainedLinks={ops.appendGainedLinks}
      ai={ai}
      deps={{ alert: () => {} }}
    />
  );
}

function until(test: () => boolean): Promise<void> {
  if (test()) return Promise.resolve();
  return new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (!test()) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
}

const byText = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.includes(text)) as HTMLButtonElement;
const sandboxShown = () => document.querySelector('[data-testid=sandbox]') !== null;

function stateWith(notes: Note[]): AppState {
  return { ...freshState(false), notes: Object.fromEntries(notes.map((n) => [n.id, n])), activeView: 'CSHEET_EDITOR' };
}

/** Opens the editor on a fresh library, names the protocol and reads the file into the sandbox. */
async function openWithSandbox(text: string, notes: Note[]) {
  const host = document.getElementById('root')!;
  const root = createRoot(host);
  root.render(<Root initial={stateWith(notes)} />);
  await until(() => document.querySelector('[role=tab]') !== null);
  byText('2. Sources').click();
  await until(() => document.querySelector('[data-testid=json-file-input]') !== null);
  const input = document.querySelector('[data-testid=json-file-input]') as HTMLInputElement;
  const files = new DataTransfer();
  files.items.add(new File([text], 'structure.json', { type: 'application/json' }));
  input.files = files.files;
  input.dispatchEvent(new Event('change', { bubbles: true }));
  await until(sandboxShown);
  await pause();
  return root;
}

async function benchConfirmAndSave(nodes: number, libraryCount: number, matches: number, rounds: number) {
  const text = structureText(nodes, matches);
  const notes = library(libraryCount);
  const confirm: number[] = [];
  const save: number[] = [];
  const confirmFloor: number[] = [];
  const saveFloor: number[] = [];
  const stateWrite: number[] = [];
  for (let i = 0; i <= rounds; i++) {
    const root = await openWithSandbox(text, notes);
    let t = performance.now();
    byText('Confirm Sources & Sync Hierarchy').click();
    await until(() => !sandboxShown());
    layout();
    const confirmed = performance.now() - t;
    await pause();
    t = performance.now();
    byText('Initialize Control').click();
    await until(() => document.querySelector('[data-testid=saved]') !== null);
    layout();
    const saved = performance.now() - t;
    // The one state write a save causes in the app, not counted above.
    t = performance.now();
    JSON.stringify(current);
    const write = performance.now() - t;
    root.unmount();

    // Floors: the same work as plain functions, without React.
    const sandbox = mapJsonHierarchy(JSON.parse(text), notes);
    t = performance.now();
    const topics = topicsByName(await classifyAtOnce(sandbox.hierarchy.assets.map((a) => ({ name: a.name, description: a.description }))));
    const staged = stagedImport(sandbox, ['tag'], undefined, topics, 'A', 'B');
    rootBlocks(sandbox, knownNotes(notes, []), []);
    const confirmPure = performance.now() - t;
    const app = stateWith(notes);
    t = performance.now();
    const imported = appendGainedLinks(importHierarchy(app, staged.data, 'A', 'B', T), staged.gainedLinks);
    saveCSheet(imported, { id: 'p', name: 'P', path: 'C', intent: { statement: 's', mission: '', vision: '', questions: [] }, blocks: staged.data.blocks.map((b) => b.id), media: [], delivery: { name: 'P' } }, 'd', T);
    const savePure = performance.now() - t;
    if (i === 0) continue; // warm-up
    confirm.push(confirmed);
    save.push(saved);
    stateWrite.push(write);
    confirmFloor.push(confirmPure);
    saveFloor.push(savePure);
  }
  return { confirm: median(confirm), save: median(save), confirmFloor: median(confirmFloor), saveFloor: median(saveFloor), stateWrite: median(stateWrite) };
}

async function benchSearchKeystroke(libraryCount: number, rounds: number) {
  const notes = library(libraryCount);
  const root = createRoot(document.getElementById('root')!);
  root.render(<Root initial={stateWith(notes)} />);
  await until(() => document.querySelector('[role=tab]') !== null);
  byText('2. Sources').click();
  await until(() => document.querySelector('input[placeholder="Find a block..."]') !== null);
  const input = document.querySelector<HTMLInputElement>('input[placeholder="Find a block..."]')!;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  const type = (text: string) => {
    const t = performance.now();
    setValue.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    layout();
    return performance.now() - t;
  };
  const keystroke: number[] = [];
  const floor: number[] = [];
  const searchable = searchableBlocks(notes);
  let entries = 0;
  let matching = 0;
  type('');
  // The first keystrokes run before the code is optimised: warm-up, not counted.
  const warmUp = 5;
  for (let i = 0; i < rounds + warmUp; i++) {
    await pause();
    const text = i % 2 === 0 ? 'block' : 'bloc';
    const took = type(text);
    entries = document.querySelectorAll('[data-testid=block-results] li button').length;
    const t = performance.now();
    matching = searchBlocks(searchable, text, []).length;
    const pure = performance.now() - t;
    if (i < warmUp) continue;
    keystroke.push(took);
    floor.push(pure);
  }
  root.unmount();
  return { keystroke: median(keystroke), floor: median(floor), entries, matching };
}

Object.assign(window, { benchMapping, benchConfirmAndSave, benchSearchKeystroke });
