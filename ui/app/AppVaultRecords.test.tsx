// What an import brings into the library, as the user finds it in the views: every marked file
// once, under the folder its component's view shows, and a library taken out to the vault and
// back in holding each note once, with the vault's edits and without growing.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AppState, Note } from '../model';
import { installFakeHostBridge, type FakeHostBridge } from '../services/fakeHostBridge.testutil';
import App from './App';
import { saveCSheet } from './store';
import { memoryStorage, note, sheet, stateWith, T1 } from './testFixtures.testutil';
import { typeSearch } from '../views/searchField.testutil';

const VAULT = '/home/u/Vault';
const keyStore = { loadApiKey: async () => null, saveApiKey: async () => {} };
const encoder = new TextEncoder();
const decoder = new TextDecoder();

let fake: FakeHostBridge | undefined;
afterEach(() => fake?.uninstall());

/** A vault folder tree in memory, keyed by the path below VAULT, that the host's file commands list, read and write. */
function vaultHost(files: Map<string, string>) {
  const below = (path: string) => path.slice(VAULT.length + 1);
  const headerPath = (h: Record<string, string> | undefined) => below(decodeURIComponent(h!.path));
  const write = (a: unknown, h: Record<string, string> | undefined) => void files.set(headerPath(h), decoder.decode(a as Uint8Array));
  return installFakeHostBridge({
    fileListDirectory: (a) => {
      const folder = (a as { path: string }).path;
      const prefix = folder === VAULT ? '' : `${below(folder)}/`;
      const names = new Map<string, boolean>();
      for (const path of files.keys()) {
        if (!path.startsWith(prefix)) continue;
        const [name, ...rest] = path.slice(prefix.length).split('/');
        names.set(name, rest.length > 0);
      }
      return [...names].map(([name, isDirectory]) => ({ name, isDirectory, isFile: !isDirectory, isSymlink: false }));
    },
    fileReadText: (a) => encoder.encode(files.get(below((a as { path: string }).path))),
    fileReadBytes: (a) => encoder.encode(files.get(below((a as { path: string }).path))),
    fileWriteBytes: write,
    fileWriteText: write,
    fileMakeDirectory: () => null,
  });
}

function start(library: AppState) {
  const { storage, saved } = memoryStorage(
    JSON.stringify({ ...library, settings: { useDirectSync: true, obsidianVaultPath: VAULT, componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: false } }),
  );
  const alert = vi.fn();
  render(<App deps={{ storage, isNativeHost: true, alert, confirm: async () => true, keyStore, innerWidth: () => 1280, setTimeout: (fn) => fn() }} />);
  return { saved: saved as () => AppState, alert };
}

const click = (el: Element) => act(async () => fireEvent.click(el));
const body = () => screen.getByTestId('body');

async function importVault(alert: ReturnType<typeof vi.fn>) {
  const before = alert.mock.calls.length;
  await click(screen.getByTitle('Settings'));
  await click(screen.getByRole('button', { name: /Import from Obsidian/ }));
  await waitFor(() => expect(alert.mock.calls.length).toBeGreaterThan(before));
  await click(screen.getByRole('button', { name: 'Cancel' }));
  return String(alert.mock.calls.at(-1)![0]);
}

/** Opens a component's view and walks down to the folder; gives the names on the cards shown there. */
async function cardsIn(item: string, folder: string) {
  await click(within(screen.getByTestId('sidebar')).getByRole('button', { name: item }));
  const segments = folder.split('/');
  for (let i = 2; i <= segments.length; i++) await click(body().querySelector(`[data-folder-path="${segments.slice(0, i).join('/')}"]`)!);
  return [...body().querySelectorAll('[data-note-id]')].map((card) => card.getAttribute('data-note-id'));
}

describe('an import as the views show it', () => {
  it('two copies of a note with one id: both texts are kept, both files marked, both counted and shown', async () => {
    const files = new Map([
      ['Photon.md', '---\nvado: yes\nid: p1\n---\nThe first text.'],
      ['Photon copy.md', '---\nvado: yes\nid: p1\n---\nThe copy, edited.'],
    ]);
    fake = vaultHost(files);
    const { saved, alert } = start(stateWith([]));
    expect(await importVault(alert)).toBe('Import Complete! \n\nDirectly ingested 2 notes and 0 protocols from your vault.');
    expect(Object.values(saved().notes).map((n) => [n.name, n.content])).toEqual([
      ['Photon', 'The first text.'],
      ['Photon copy', 'The copy, edited.'],
    ]);
    expect([...files.values()].every((text) => text.includes('vado: done'))).toBe(true);
    expect(await cardsIn('A - Assets', 'A')).toHaveLength(2);
  });

  it.each([
    ['component: B', 'B - Blocks', 'B'],
    ['component: E', 'E - End', 'E'],
    ['path_vado: New Notes', 'A - Assets', 'A/New Notes'],
    ['path_vado: b/Optics', 'B - Blocks', 'B/Optics'],
  ])('a note with "%s" is shown in %s, folder %s', async (keys, item, folder) => {
    fake = vaultHost(new Map([['n.md', `---\nvado: yes\nid: n1\n${keys}\n---\nText`]]));
    const { saved, alert } = start(stateWith([]));
    await importVault(alert);
    expect(saved().notes.n1.path).toBe(folder);
    expect(saved().folders).toContain(folder);
    expect(await cardsIn(item, folder)).toEqual(['n1']);
  });

  it('a protocol imported into a library of three saved ones is in the C view and the search, and opens', async () => {
    const three = ['s1', 's2', 's3'].reduce((s, id) => saveCSheet(s, sheet(id, { name: `Saved ${id}` }), `d-${id}`, T1), stateWith([]));
    fake = vaultHost(new Map([['Imported protocol.md', '---\nvado: yes\nid: p9\ncomponent: C\n---\n**Statement:** Bend light\n### Why?\nTo see.']]));
    const { alert } = start(three);
    await importVault(alert);
    expect(await cardsIn('C - Control', 'C')).toContain('p9');
    await typeSearch(screen.getByPlaceholderText('Search imported notes...'), 'Imported protocol');
    expect(screen.getByRole('heading', { name: 'Search Results (1)' })).toBeInTheDocument();
    await typeSearch(screen.getByPlaceholderText('Search imported notes...'), '');
    await click(body().querySelector('[data-note-id="p9"]')!);
    expect(screen.getAllByRole('heading', { level: 1 })[0].textContent).toBe('Protocol View');
    expect(screen.getByText('A: To see.')).toBeInTheDocument();
  });

  it('exported, marked, edited in the vault and imported twice: one note with the edit, and every file as it was', async () => {
    const photon = note('photon', { name: 'Photon', content: 'A quantum of light.', topic: 'Physics' });
    const library = saveCSheet(
      stateWith([photon, note('optics', { name: 'Optics', component: 'B', path: 'B', assetIds: ['photon'], description: 'Lenses.' })]),
      sheet('proto', { name: 'Study', blocks: ['optics'], intent: { statement: 'S', mission: '', vision: '', questions: [{ question: 'Q1', answer: 'A1' }, { question: 'Q2', answer: 'A2' }] } }),
      'project',
      T1,
    );
    const files = new Map<string, string>();
    fake = vaultHost(files);
    const { saved, alert } = start(library);
    const exportAll = async () => {
      await click(screen.getByText('Sync to Obsidian'));
      await click(screen.getByRole('button', { name: /Export to Obsidian/ }));
      await waitFor(() => expect(alert).toHaveBeenLastCalledWith('Deep Sync Complete: Vault updated directly.'));
    };
    const markAll = () => {
      for (const [path, text] of files) files.set(path, text.replace(/^---\n/, '---\nvado: yes\n'));
    };
    await exportAll();
    markAll();
    files.set('A/Photon.md', files.get('A/Photon.md')!.replace('A quantum of light.', 'A quantum of light, edited in the vault.'));
    await importVault(alert);
    const once = saved();
    expect(Object.values(once.notes).filter((n: Note) => n.name === 'Photon')).toEqual([
      expect.objectContaining({ id: 'photon', content: 'A quantum of light, edited in the vault.' }),
    ]);
    expect(Object.keys(once.notes).sort()).toEqual(Object.keys(library.notes).sort());
    const exportedOnce = new Map(files);

    await click(within(screen.getByTestId('sidebar')).getByRole('button', { name: /Dashboard/ }));
    await exportAll();
    markAll();
    await importVault(alert);
    expect(Object.keys(saved().notes).sort()).toEqual(Object.keys(library.notes).sort());
    expect(saved().cSheets.proto.intent.questions).toEqual([{ question: 'Q1', answer: 'A1' }, { question: 'Q2', answer: 'A2' }]);
    expect(saved().notes.project.description).toBe('Derived from Protocol: Study');
    const strip = (m: Map<string, string>) => new Map([...m].map(([p, t]) => [p, t.replace(/modifiedAt: .*\n/, '')]));
    expect(strip(files)).toEqual(strip(exportedOnce));
  });
});

describe('a record\'s name through the vault', () => {
  const NAME = 'Heat: Q/T ratio?';
  const FILE = 'Heat_ Q_T ratio_';
  const heat = (over: Partial<Note>) => stateWith([note('heat', { name: NAME, description: 'Carnot.', ...over })]);
  const protocol = () => saveCSheet(stateWith([]), sheet('heat', { name: NAME }), 'heat-project', T1);
  /** The file's new path and text, as the user renamed it in the vault; none keeps it. */
  type Rename = (path: string, text: string) => [string, string] | undefined;
  const renamed = (to: string, heading?: string): Rename => (path, text) =>
    path === `A/${FILE}.md` ? [`A/${to}.md`, heading === undefined ? text : text.replace(`# ${NAME}`, `# ${heading}`)] : undefined;

  it.each<[string, Record<string, string>, AppState, Rename]>([
    ['an A note', { heat: NAME }, heat({}), () => undefined],
    ['a block filed at B', { heat: NAME }, heat({ component: 'B', path: 'B' }), () => undefined],
    ['a protocol, its C note and its project', { heat: NAME, 'heat-project': NAME }, protocol(), () => undefined],
    ['an A note whose file was renamed in the vault', { heat: 'Heat ratio' }, heat({}), renamed('Heat ratio')],
    ['an A note renamed in the vault, heading and all', { heat: 'Heat: ratio?' }, heat({}), renamed('Heat_ ratio_', 'Heat: ratio?')],
    ['an A note whose file was renamed to a clean name its heading does not give', { heat: 'Heat_ Q_T' }, heat({}), renamed('Heat_ Q_T', 'Other: name')],
  ])('%s, exported, marked and imported: the records are named %j', async (_case, names, library, rename) => {
    const files = new Map<string, string>();
    fake = vaultHost(files);
    const { saved, alert } = start(library);
    await click(screen.getByText('Sync to Obsidian'));
    await click(screen.getByRole('button', { name: /Export to Obsidian/ }));
    await waitFor(() => expect(alert).toHaveBeenLastCalledWith('Deep Sync Complete: Vault updated directly.'));
    for (const [path, text] of [...files]) {
      const marked = text.replace(/^---\n/, '---\nvado: yes\n');
      const moved = rename(path, marked);
      if (moved) files.delete(path);
      const [to, body] = moved ?? [path, marked];
      files.set(to, body);
    }
    await importVault(alert);
    const state = saved();
    expect(Object.fromEntries(Object.values(state.notes).map((n) => [n.id, n.name]))).toEqual(names);
    if (Object.keys(library.cSheets).length > 0) expect(state.cSheets.heat.name).toBe(NAME);
  });

  it('a marked file of no record takes its file name, whatever its heading says', async () => {
    fake = vaultHost(new Map([[`A/${FILE}.md`, `---\nvado: yes\ncomponent: A\n---\n\n# ${NAME}\n\nCarnot.`]]));
    const { saved, alert } = start(stateWith([]));
    await importVault(alert);
    expect(Object.values(saved().notes).map((n) => [n.name, n.content])).toEqual([[FILE, 'Carnot.']]);
  });
});
