// An import cut short after the library was saved and before its last mark was written (the
// application killed), the application started again on the same storage, and a second
// import: every note once, every file marked, and nothing owed any more.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AppState, Note } from '../model';
import { installFakeHostBridge, type FakeHostBridge } from '../services/fakeHostBridge.testutil';
import App from './App';
import { STORAGE_KEY } from './persistence';
import { memoryStorage, note, stateWith } from './testFixtures.testutil';

const VAULT = '/home/u/Vault';
const keyStore = { loadApiKey: async () => null, saveApiKey: async () => {} };
const encoder = new TextEncoder();
const decoder = new TextDecoder();
const library = () =>
  JSON.stringify({ ...stateWith([note('a1', { name: 'One' })]), settings: { useDirectSync: true, obsidianVaultPath: VAULT, componentPaths: { A: 'A' }, enableAI: false } });

let fake: FakeHostBridge | undefined;
afterEach(() => fake?.uninstall());

/** Files in the vault folder; after `marksBeforeKill` marks every write hangs, as in a host that was killed. */
function vaultHost(files: Map<string, string>, host: { marksBeforeKill: number }) {
  const name = (path: string) => path.slice(VAULT.length + 1);
  return installFakeHostBridge({
    fileListDirectory: () => [...files.keys()].map((n) => ({ name: n, isDirectory: false, isFile: true, isSymlink: false })),
    fileReadText: (a) => encoder.encode(files.get(name((a as { path: string }).path))),
    fileReadBytes: (a) => encoder.encode(files.get(name((a as { path: string }).path))),
    fileWriteBytes: (a, h) => {
      if (host.marksBeforeKill-- <= 0) return new Promise(() => {});
      files.set(name(decodeURIComponent(h!.path)), decoder.decode(a as Uint8Array));
    },
  });
}

async function startImport(storage: Storage, alert: (message: string) => void) {
  render(<App deps={{ storage, isNativeHost: true, alert, confirm: async () => true, keyStore }} />);
  await act(async () => fireEvent.click(screen.getByTitle('Settings')));
  await act(async () => fireEvent.click(screen.getByRole('button', { name: /Import from Obsidian/ })));
}

type Between = (files: Map<string, string>, saved: AppState) => void;
const idOf = (saved: AppState, name: string) => Object.values(saved.notes).find((n) => n.name === name)!.id;

describe('an import cut short between its save and its last mark', () => {
  const FILES = ['n0', 'n1', 'n2', 'n3'];
  const text = (n: string) => `---\nvado: yes\n---\nText of ${n}`;
  const ingested = (notes: number, finished: number) =>
    `Import Complete! \n\nDirectly ingested ${notes} notes and 0 protocols from your vault. ${finished} notes that an earlier import took in without finishing were marked as imported.`;

  it.each<[string, number, Between, Record<string, string>, string]>([
    ['killed before the first mark', 0, () => {}, {}, ingested(0, 4)],
    ['killed after one mark', 1, () => {}, {}, ingested(0, 3)],
    ['a file edited in the vault before the next import', 1, (files) => void files.set('n2.md', `${text('n2')}, edited`), { n2: 'Text of n2, edited' }, ingested(1, 2)],
    ['an id added to a file before the next import', 1, (files) => void files.set('n2.md', text('n2').replace('\n---', '\nid: own-n2\n---')), {}, ingested(1, 2)],
    ['a file set to "no" before the next import', 1, (files) => void files.set('n2.md', text('n2').replace('yes', 'no')), {}, ingested(0, 2)],
    ['a file removed before the next import', 1, (files) => void files.delete('n2.md'), {}, ingested(0, 2)],
    ['a note deleted from the library before the next import', 1, (_files, saved) => void delete saved.notes[idOf(saved, 'n2')], {}, ingested(1, 2)],
  ])('%s: the next import adds each note once and marks every file, nothing else', async (_case, marksBeforeKill, between, edited, said) => {
    const files = new Map(FILES.map((n) => [`${n}.md`, text(n)]));
    const host = { marksBeforeKill };
    fake = vaultHost(files, host);
    const { storage } = memoryStorage(library());
    const alert = vi.fn<(message: string) => void>();
    await startImport(storage, alert);
    await waitFor(() => expect(fake!.callsOf('fileWriteBytes')).toHaveLength(marksBeforeKill + 1));
    cleanup();

    // Started again on the same storage, after what the user did meanwhile.
    const saved = JSON.parse(storage.getItem(STORAGE_KEY)!) as AppState;
    between(files, saved);
    storage.setItem(STORAGE_KEY, JSON.stringify(saved));
    const marked = new Map([...files].map(([path, now]) => [path, now.replace('vado: yes', 'vado: done')]));
    host.marksBeforeKill = Number.POSITIVE_INFINITY;
    await startImport(storage, alert);
    await waitFor(() => expect(alert).toHaveBeenCalled());

    expect(alert.mock.calls).toEqual([[said]]);
    const after = JSON.parse(storage.getItem(STORAGE_KEY)!) as AppState;
    const notes = Object.values(after.notes).filter((n: Note) => n.name !== 'One');
    expect(notes.map((n) => n.name).sort()).toEqual(FILES);
    for (const n of notes) expect(n.content, n.name).toBe(edited[n.name] ?? `Text of ${n.name}`);
    // the marker is the one change to each file
    expect(files).toEqual(marked);
    expect(after.owedMarks).toBeUndefined();
  });
});
