// Mounts the folder explorer over a library of one folder with many notes, the way the
// root hands it (a notes map copied on every change, its values as the list), and times
// the synchronous work of a render: React's render and commit plus style and layout.
import { useMemo, useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import type { Note } from '../../ui/model';
import { FolderExplorer } from '../../ui/views/FolderExplorer';
import '../../ui/styles/index.css';

type Notes = Record<string, Note>;
let setNotes: (change: (n: Notes) => Notes) => void = () => {};

function library(count: number): Notes {
  const notes: Notes = {};
  for (let i = 0; i < count; i++) {
    const id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
    notes[id] = {
      id,
      name: `Concept ${i}`,
      description: `A short description of concept ${i}, long enough to wrap onto a second line in the grid layout.`,
      path: 'A/Library',
      component: 'A',
      tags: ['physics', 'optics', `t${i % 17}`],
      topic: i % 3 ? 'Physics' : undefined,
      bibliography: i % 5 ? undefined : 'Hecht, Optics, 2017',
      createdAt: new Date(Date.UTC(2025, 0, 1 + (i % 300))).toISOString(),
      modifiedAt: '2025-01-01T00:00:00.000Z',
    };
  }
  return notes;
}

function Harness({ initial }: { initial: Notes }) {
  const [notes, set] = useState(initial);
  setNotes = set;
  const list = useMemo(() => Object.values(notes), [notes]);
  return (
    <FolderExplorer
      notes={list}
      folders={['A', 'A/Library', 'A/Library/Sub']}
      component="A"
      currentPath="A/Library"
      onPathChange={() => {}}
      onArchive={() => {}}
      onDelete={() => {}}
      onMoveNote={() => {}}
      onAddFolder={() => {}}
      onRenameFolder={() => {}}
      onRenameNote={() => {}}
      onAddNote={() => {}}
      onEditNote={() => {}}
    />
  );
}

const forceLayout = () => document.body.getBoundingClientRect().height;

function timed(work: () => void): number {
  const t0 = performance.now();
  flushSync(work);
  forceLayout();
  return performance.now() - t0;
}

const TITLES = { GRID: 'Grid View', LIST: 'List View', COMPACT: 'Compact View' } as const;

async function run(count: number, layout: keyof typeof TITLES, renames: number, full: boolean) {
  const initial = library(count);
  const ids = Object.keys(initial);
  const host = document.getElementById('root')!;
  const root: Root = createRoot(host);
  const mount = timed(() => root.render(<Harness initial={initial} />));
  const button = document.querySelector(`button[title="${TITLES[layout]}"]`) as HTMLButtonElement;
  const toLayout = layout === 'GRID' ? mount : timed(() => button.click());
  const cards = document.querySelectorAll('[data-note-id]').length;
  const rename: number[] = [];
  for (let i = 0; i < renames; i++) {
    const id = ids[(i * 97) % ids.length];
    await new Promise((r) => setTimeout(r, 0));
    rename.push(
      timed(() =>
        setNotes((n) => ({ ...n, [id]: { ...n[id], name: `Renamed ${i}`, modifiedAt: new Date().toISOString() } })),
      ),
    );
  }
  // then scroll until every card is mounted, and rename again with all of them on the page
  let loadAll = 0;
  if (full) {
    const t0 = performance.now();
    while (document.querySelectorAll('[data-note-id]').length < count) {
      window.scrollTo(0, document.body.scrollHeight);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    loadAll = performance.now() - t0;
  }
  const renameAll: number[] = [];
  for (let i = 0; full && i < renames; i++) {
    const id = ids[(i * 89) % ids.length];
    await new Promise((r) => setTimeout(r, 0));
    renameAll.push(timed(() => setNotes((n) => ({ ...n, [id]: { ...n[id], name: `Again ${i}` } }))));
  }
  window.scrollTo(0, 0);
  root.unmount();
  return { mount, toLayout, rename, cards, loadAll, renameAll };
}

(window as unknown as { benchExplorer: typeof run }).benchExplorer = run;
