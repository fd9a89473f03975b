// The vault dialogs and operations as the root wires them.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHostBridge, type FakeHostBridge } from '../services/fakeHostBridge.testutil';
import App from './App';
import { STORAGE_KEY } from './persistence';
import type { Note } from '../model';
import { memoryStorage, note, quotaStorage, stateWith } from './testFixtures.testutil';
import { IMPORT_NOT_SAVED_MESSAGE, WRITE_BACK_ROUNDS } from './useVaultActions';

// The real merge, unless a test makes it fail.
const mergeFailure = vi.hoisted(() => ({ error: null as Error | null }));
vi.mock('./storeVault', async (original) => {
  const real = await original<typeof import('./storeVault')>();
  return {
    ...real,
    mergeVaultImport: (...args: Parameters<typeof real.mergeVaultImport>) => {
      if (mergeFailure.error) throw mergeFailure.error;
      return real.mergeVaultImport(...args);
    },
  };
});

const VAULT = '/home/u/Vault';
const library = (path: string | null) =>
  JSON.stringify({ ...stateWith([note('a1', { name: 'One' })]), settings: { useDirectSync: true, obsidianVaultPath: path, componentPaths: { A: 'A' }, enableAI: false } });

let fake: FakeHostBridge | undefined;
afterEach(() => {
  fake?.uninstall();
  mergeFailure.error = null;
});

const keyStore = { loadApiKey: async () => null, saveApiKey: async () => {} };
const encoder = new TextEncoder();
const decoder = new TextDecoder();

/**
 * A vault of files in the root folder. `beforeWriteBack` runs on every read of a file's bytes,
 * which only the write-back makes (the scan reads text): what it returns is saved over the
 * file first, as the user's editor would save it just then.
 */
function vaultHost(files: Map<string, string>, beforeWriteBack: (name: string, text: string, read: number) => string | undefined = () => undefined) {
  const reads = new Map<string, number>();
  const name = (a: unknown) => (a as { path: string }).path.slice(VAULT.length + 1);
  return installFakeHostBridge({
    fileListDirectory: () => [...files.keys()].map((n) => ({ name: n, isDirectory: false, isFile: true, isSymlink: false })),
    fileReadText: (a) => encoder.encode(files.get(name(a))),
    fileReadBytes: (a) => {
      const n = name(a);
      const read = (reads.get(n) ?? 0) + 1;
      reads.set(n, read);
      const edited = beforeWriteBack(n, files.get(n)!, read);
      if (edited !== undefined) files.set(n, edited);
      return encoder.encode(files.get(n));
    },
    fileWriteBytes: (a, h) => void files.set(decodeURIComponent(h!.path).slice(VAULT.length + 1), decoder.decode(a as Uint8Array)),
  });
}

async function importTwice(deps: Record<string, unknown>) {
  render(<App deps={{ isNativeHost: true, confirm: async () => true, keyStore, ...deps }} />);
  await act(async () => fireEvent.click(screen.getByTitle('Settings')));
  // Every import ends with an alert; the write-back's digests finish outside React's act, so
  // a run is over only once its alert has come.
  const alert = deps.alert as ReturnType<typeof vi.fn>;
  const importOnce = async () => {
    const before = alert.mock.calls.length;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Import from Obsidian/ })));
    await waitFor(() => expect(alert.mock.calls.length).toBeGreaterThan(before), { timeout: 100_000 });
  };
  return { importOnce };
}

describe('the vault in App', () => {
  it('the dashboard action without a vault path alerts and opens the settings instead', async () => {
    const alert = vi.fn();
    render(<App deps={{ ...memoryStorage(library(null)), isNativeHost: false, alert }} />);
    await act(async () => fireEvent.click(screen.getByText('Sync to Obsidian')));
    expect(alert).toHaveBeenCalledWith("Please configure your Vault Root Path in 'Settings' before connecting.");
    expect(screen.getByRole('dialog', { name: 'System Settings' })).toBeInTheDocument();
    expect(screen.queryByRole('dialog', { name: 'Sync Selection' })).toBeNull();
  });

  it('inside the host the import is merged and saved before any marker is written', async () => {
    const { storage: store, saved } = memoryStorage(library(VAULT));
    const savedAtFirstWrite: string[][] = [];
    const files: Record<string, string> = { [`${VAULT}/n.md`]: '---\nvado: yes\nid: v1\n---\nbody' };
    fake = installFakeHostBridge({
      fileListDirectory: () => [{ name: 'n.md', isDirectory: false, isFile: true, isSymlink: false }],
      fileReadText: (a) => new TextEncoder().encode(files[(a as { path: string }).path]),
      fileReadBytes: (a) => new TextEncoder().encode(files[(a as { path: string }).path]),
      fileWriteBytes: (a, h) => {
        savedAtFirstWrite.push(Object.keys(saved().notes));
        files[decodeURIComponent(h!.path)] = new TextDecoder().decode(a as Uint8Array);
      },
    });
    const alert = vi.fn();
    const keyStore = { loadApiKey: async () => null, saveApiKey: async () => {} };
    render(
      <StrictMode>
        <App deps={{ storage: store, isNativeHost: true, alert, confirm: async () => true, keyStore }} />
      </StrictMode>,
    );
    await act(async () => fireEvent.click(screen.getByTitle('Settings')));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Import from Obsidian/ })));
    await waitFor(() => expect(alert).toHaveBeenCalled());
    expect(savedAtFirstWrite).toEqual([['a1', 'v1']]);
    expect(files[`${VAULT}/n.md`]).toBe('---\nvado: done\nid: v1\n---\nbody');
    expect(saved().folders).toEqual(['A', 'B', 'C', 'D', 'E']);
    expect(alert).toHaveBeenCalledWith('Import Complete! \n\nDirectly ingested 1 notes and 0 protocols from your vault.');
    expect(screen.getByRole('dialog', { name: 'System Settings' })).toBeInTheDocument();
  });

  const refusing = () => {
    const refuse = () => {
      throw new DOMException('Access is denied for this document.', 'SecurityError');
    };
    return { getItem: refuse, setItem: refuse, removeItem: refuse, clear: refuse, key: refuse, length: 0 } as unknown as Storage;
  };
  it.each([
    ['saving is off for the run', refusing],
  ])('%s: no file is marked and the user hears that the import could not be saved', async (_case, storage) => {
    const note = `---\nvado: yes\nid: v1\n---\n${'x'.repeat(5000)}`;
    fake = installFakeHostBridge({
      dialogOpen: () => VAULT,
      fileListDirectory: () => [{ name: 'n.md', isDirectory: false, isFile: true, isSymlink: false }],
      fileReadText: () => new TextEncoder().encode(note),
      fileReadBytes: () => new TextEncoder().encode(note),
    });
    const alert = vi.fn();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const keyStore = { loadApiKey: async () => null, saveApiKey: async () => {} };
    render(<App deps={{ storage: storage() as unknown as Storage, isNativeHost: true, alert, confirm: async () => true, keyStore }} />);
    await act(async () => fireEvent.click(screen.getByTitle('Settings')));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Select Vault/ })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Import from Obsidian/ })));
    expect(fake.callsOf('fileReadText')).toHaveLength(1);
    expect([...fake.callsOf('fileWriteBytes'), ...fake.callsOf('fileWriteText')]).toEqual([]);
    expect(alert).toHaveBeenLastCalledWith(IMPORT_NOT_SAVED_MESSAGE);
    expect(alert.mock.calls.flat().some((m) => String(m).startsWith('Import Complete!'))).toBe(false);
    vi.restoreAllMocks();
  });

  it('"Select Vault" in the settings stores the picked folder at once and the draft shows it', async () => {
    fake = installFakeHostBridge({ dialogOpen: () => '/home/u/Picked' });
    const { storage: store, saved } = memoryStorage(library(VAULT));
    render(<App deps={{ storage: store, isNativeHost: true, keyStore: { loadApiKey: async () => null, saveApiKey: async () => {} } }} />);
    await act(async () => fireEvent.click(screen.getByTitle('Settings')));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Select Vault/ })));
    expect(saved().settings.obsidianVaultPath).toBe('/home/u/Picked');
    expect(screen.getByLabelText('Vault Root Location')).toHaveValue('/home/u/Picked');
  });

  describe('a note edited in the vault between its scan and its write-back', () => {
    // Each edit is saved just before the write-back reads the file; the import must take it in.
    it.each<[string, string, string, Partial<Note>]>([
      ['the body', '---\nvado: yes\n---\nFirst text', '---\nvado: yes\n---\nFirst text\n\nA paragraph added.', { content: 'First text\n\nA paragraph added.' }],
      ['the tags', '---\nvado: yes\ntags: [old]\n---\nBody', '---\nvado: yes\ntags: [new, more]\n---\nBody', { tags: ['new', 'more'] }],
      ['an id added', '---\nvado: yes\n---\nBody', '---\nvado: yes\nid: added-id\n---\nBody', { id: 'added-id' }],
      ['a changed path_vado', '---\nvado: yes\npath_vado: A/Old\n---\nBody', '---\nvado: yes\npath_vado: A/New\n---\nBody', { path: 'A/New' }],
      ['no edit', '---\nvado: yes\n---\nBody', '---\nvado: yes\n---\nBody', { content: 'Body' }],
    ])('%s: the file keeps the edit and ends "done", and the library holds the edited note once', async (_edit, scanned, edited, expected) => {
      const files = new Map([['n.md', scanned], ['other.md', '---\nvado: yes\nid: o1\n---\nOther']]);
      fake = vaultHost(files, (name, _text, read) => (name === 'n.md' && read === 1 ? edited : undefined));
      const { storage, saved } = memoryStorage(library(VAULT));
      const alert = vi.fn();
      const { importOnce } = await importTwice({ storage, alert });
      const named = () => Object.values(saved().notes as Record<string, Note>).filter((n) => n.name === 'n');
      for (const run of [1, 2]) {
        await importOnce();
        expect(files.get('n.md'), `run ${run}`).toBe(edited.replace('vado: yes', 'vado: done'));
        expect(named(), `run ${run}`).toEqual([expect.objectContaining(expected)]);
      }
      expect(files.get('other.md')).toBe('---\nvado: done\nid: o1\n---\nOther');
      expect(alert.mock.calls[0][0]).toBe('Import Complete! \n\nDirectly ingested 2 notes and 0 protocols from your vault.');
    });

    it('a note that keeps changing stays at "yes", the alert says so, and the next import takes it in once', async () => {
      const files = new Map([['n.md', '---\nvado: yes\n---\nDraft']]);
      let editing = true;
      fake = vaultHost(files, (_name, text, read) => (editing ? `${text} ${read}` : undefined));
      const { storage, saved } = memoryStorage(library(VAULT));
      const alert = vi.fn();
      const { importOnce } = await importTwice({ storage, alert });
      await importOnce();
      expect(fake.callsOf('fileReadBytes')).toHaveLength(WRITE_BACK_ROUNDS);
      expect(fake.callsOf('fileWriteBytes')).toEqual([]);
      expect(files.get('n.md')).toBe('---\nvado: yes\n---\nDraft 1 2 3');
      expect(alert).toHaveBeenLastCalledWith(
        'Import Complete! \n\nDirectly ingested 0 notes and 0 protocols from your vault. 1 notes changed in your vault while they were imported and were left for the next import.',
      );
      // no record stands for it under an id that the next import will not give it
      expect(Object.values(saved().notes as Record<string, Note>).map((n) => n.name)).toEqual(['One']);
      editing = false;
      await importOnce();
      expect(files.get('n.md')).toBe('---\nvado: done\n---\nDraft 1 2 3');
      expect(Object.values(saved().notes as Record<string, Note>).filter((n) => n.name === 'n')).toEqual([expect.objectContaining({ content: 'Draft 1 2 3' })]);
    });
  });

  describe('an import the storage refuses', () => {
    // Room for the library and 2,000 characters more: the import's 5,000 do not fit.
    const storedLibrary = library(VAULT);
    const room = storedLibrary.length + STORAGE_KEY.length + 2000;
    const marked = (body: string) => `---\nvado: yes\nid: v1\n---\n${body}`;
    const addNote = async (name: string) => {
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })));
      await act(async () => fireEvent.click(within(screen.getByTestId('sidebar')).getByRole('button', { name: 'A - Assets' })));
      await act(async () => fireEvent.click(screen.getByTitle('Add to A')));
      const editor = screen.getByRole('dialog');
      fireEvent.change(within(editor).getByRole('textbox', { name: /Name$/ }), { target: { value: name } });
      await act(async () => fireEvent.click(within(editor).getByRole('button', { name: /^(Save|Update) / })));
    };
    it.each([
      ['one large note', new Map([['n.md', marked('x'.repeat(5000))]])],
      ['many small notes', new Map(Array.from({ length: 60 }, (_, i) => [`n${i}.md`, `---\nvado: yes\nid: v${i}\n---\n${'y'.repeat(90)}`] as [string, string]))],
    ])('%s: the library stays as before, nothing is marked, the alert says why and how large, and a later note is saved', async (_case, files) => {
      const original = new Map(files);
      fake = vaultHost(files);
      const { data, ...storage } = quotaStorage({ [STORAGE_KEY]: storedLibrary }, room);
      const stored = () => JSON.parse(data.get(STORAGE_KEY)!) as { notes: Record<string, Note> };
      const alert = vi.fn();
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const { importOnce } = await importTwice({ storage: storage as unknown as Storage, alert });
      await importOnce();
      expect(fake.callsOf('fileWriteBytes')).toEqual([]);
      expect(files).toEqual(original);
      const said = alert.mock.calls.map((c) => String(c[0]));
      expect(said).toHaveLength(1);
      const sizes = /^Nothing of the import was kept: the storage of this window refused to keep the library with it\. The import adds ([\d,]+) bytes of saved text to the library's ([\d,]+) bytes, ([\d,]+) bytes in all, while the storage keeps about 5\.2 million bytes\. Your library is as it was before the import, and no file in your vault was marked as imported, so the next import reads them again\.$/.exec(said[0]);
      expect(sizes, said[0]).not.toBeNull();
      const [added, before, after] = sizes!.slice(1).map((n) => Number(n.replace(/,/g, '')));
      expect(before).toBe(storedLibrary.length);
      expect(after).toBe(before + added);
      expect(after).toBeGreaterThan(room);
      // in memory as before: the search finds no imported note, and the next change is saved
      expect(Object.keys(stored().notes)).toEqual(['a1']);
      await addNote('Typed after');
      expect(Object.values(stored().notes).map((n) => n.name)).toEqual(['One', 'Typed after']);
      expect(alert.mock.calls.slice(1)).toEqual([]);
      vi.restoreAllMocks();
    });
  });

  /**
   * A vault of folders and files by their path under the vault. `unreadable`: folders whose
   * listing the host refuses, with its reason; `readOnly`: files it refuses to write;
   * `beforeWriteBack` runs before the write-back reads a file (the scan reads text).
   */
  function treeHost(
    files: Map<string, string>,
    {
      unreadable = {},
      unreadableFiles = {},
      readOnly = [],
      beforeWriteBack = () => {},
    }: { unreadable?: Record<string, string>; unreadableFiles?: Record<string, string>; readOnly?: string[]; beforeWriteBack?: (name: string) => void } = {},
  ) {
    const rel = (a: unknown, h?: Record<string, string>) => {
      const path = h ? decodeURIComponent(h.path) : (a as { path: string }).path;
      return path === VAULT ? '' : path.slice(VAULT.length + 1);
    };
    const entries = (folder: string) => {
      const prefix = folder === '' ? '' : `${folder}/`;
      const names = new Map<string, boolean>();
      for (const path of [...files.keys(), ...Object.keys(unreadable).map((f) => `${f}/`)]) {
        if (!path.startsWith(prefix)) continue;
        const [name, ...rest] = path.slice(prefix.length).split('/');
        if (name) names.set(name, rest.length > 0);
      }
      return [...names].map(([name, isDirectory]) => ({ name, isDirectory, isFile: !isDirectory, isSymlink: false }));
    };
    const missing = (path: string) => {
      throw `No such file or directory (os error 2): ${path}`;
    };
    return installFakeHostBridge({
      fileListDirectory: (a) => {
        const folder = rel(a);
        if (folder in unreadable) throw unreadable[folder];
        return entries(folder);
      },
      fileReadText: (a) => {
        if (rel(a) in unreadableFiles) throw unreadableFiles[rel(a)];
        return encoder.encode(files.get(rel(a)) ?? missing(rel(a)));
      },
      fileReadBytes: (a) => {
        beforeWriteBack(rel(a));
        return encoder.encode(files.get(rel(a)) ?? missing(rel(a)));
      },
      fileWriteBytes: (a, h) => {
        const name = rel(a, h);
        if (readOnly.includes(name)) throw `Permission denied (os error 13): ${VAULT}/${name}`;
        if (!files.has(name)) missing(name);
        files.set(name, decoder.decode(a as Uint8Array));
      },
    });
  }

  describe('a file whose marker cannot be written', () => {
    const left = (name: string, reason: string) => ` 1 files could not be marked as imported and were left for the next import: ${name} (${reason}).`;
    const done = (notes: number) => `Import Complete! \n\nDirectly ingested ${notes} notes and 0 protocols from your vault.`;
    const renameOnce = (files: Map<string, string>) => {
      let renamed = false;
      return (name: string) => {
        if (renamed || name !== 'Notes/n.md') return;
        renamed = true;
        files.set('Notes/Renamed.md', files.get(name)!);
        files.delete(name);
      };
    };
    it.each<[string, string, (files: Map<string, string>) => Parameters<typeof treeHost>[1], string[][], [number, string][], string[]]>([
      [
        'read-only, with its own id',
        '---\nvado: yes\nid: v1\n---\nBody',
        () => ({ readOnly: ['Notes/n.md'] }),
        [['n'], ['n']],
        [[2, left('Notes/n.md', `Permission denied (os error 13): ${VAULT}/Notes/n.md`)], [1, left('Notes/n.md', `Permission denied (os error 13): ${VAULT}/Notes/n.md`)]],
        ['yes', 'yes'],
      ],
      [
        'read-only, without an id: never kept under an id the next import would not give it',
        '---\nvado: yes\n---\nBody',
        () => ({ readOnly: ['Notes/n.md'] }),
        [[], []],
        [[1, left('Notes/n.md', `Permission denied (os error 13): ${VAULT}/Notes/n.md`)], [0, left('Notes/n.md', `Permission denied (os error 13): ${VAULT}/Notes/n.md`)]],
        ['yes', 'yes'],
      ],
      [
        'renamed in the vault before its write-back, with its own id',
        '---\nvado: yes\nid: v1\n---\nBody',
        (files) => ({ beforeWriteBack: renameOnce(files) }),
        [['n'], ['Renamed']],
        [[2, left('Notes/n.md', `No such file or directory (os error 2): Notes/n.md`)], [1, '']],
        ['yes', 'done'],
      ],
      [
        'renamed in the vault before its write-back, without an id',
        '---\nvado: yes\n---\nBody',
        (files) => ({ beforeWriteBack: renameOnce(files) }),
        [[], ['Renamed']],
        [[1, left('Notes/n.md', `No such file or directory (os error 2): Notes/n.md`)], [1, '']],
        ['yes', 'done'],
      ],
    ])('%s: the alert names it as left, and after each of two imports the library holds the note at most once', async (_case, text, host, held, alerts, markers) => {
      const files = new Map([['other.md', '---\nvado: yes\nid: o1\n---\nOther'], ['Notes/n.md', text]]);
      fake = treeHost(files, host(files));
      const { storage, saved } = memoryStorage(library(VAULT));
      const alert = vi.fn();
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const { importOnce } = await importTwice({ storage, alert });
      const said: string[] = [];
      const marker: string[] = [];
      const names: string[][] = [];
      for (let run = 0; run < 2; run++) {
        if (run === 1) files.set('other.md', '---\nvado: done\nid: o1\n---\nOther');
        await importOnce();
        said.push(String(alert.mock.lastCall![0]));
        const file = files.get('Notes/n.md') ?? files.get('Notes/Renamed.md')!;
        marker.push(/vado: (\w+)/.exec(file)![1]);
        names.push(Object.values(saved().notes as Record<string, Note>).filter((n) => n.name !== 'One' && n.name !== 'other').map((n) => n.name));
      }
      expect(said).toEqual(alerts.map(([notes, rest]) => done(notes) + rest));
      expect(marker).toEqual(markers);
      expect(names).toEqual(held);
      vi.restoreAllMocks();
    });
  });

  describe('a vault with folders the host cannot list or files it cannot read', () => {
    const forbidden = (folder: string) => `forbidden path: ${VAULT}/${folder}`;
    it.each<[string, Record<string, string>, Parameters<typeof treeHost>[1], string]>([
      [
        'a sub-folder outside the readable scope',
        { 'top.md': '---\nvado: yes\n---\nTop', 'Physics/deep.md': '---\nvado: yes\n---\nDeep' },
        { unreadable: { 'Physics/Optics': forbidden('Physics/Optics') } },
        `Import Incomplete! \n\nDirectly ingested 2 notes and 0 protocols from your vault. 1 folders of your vault could not be read, so the notes in them were not imported: Physics/Optics (${forbidden('Physics/Optics')}).`,
      ],
      [
        'five such folders: the first three are named',
        { 'top.md': '---\nvado: yes\n---\nTop' },
        { unreadable: Object.fromEntries(['F1', 'F2', 'F3', 'F4', 'F5'].map((f) => [f, forbidden(f)])) },
        `Import Incomplete! \n\nDirectly ingested 1 notes and 0 protocols from your vault. 5 folders of your vault could not be read, so the notes in them were not imported: F1 (${forbidden('F1')}), F2 (${forbidden('F2')}), F3 (${forbidden('F3')}) and 2 more.`,
      ],
      [
        'the vault folder itself',
        { 'top.md': '---\nvado: yes\n---\nTop' },
        { unreadable: { '': `forbidden path: ${VAULT}` } },
        `Import Incomplete! \n\nDirectly ingested 0 notes and 0 protocols from your vault. 1 folders of your vault could not be read, so the notes in them were not imported: ${VAULT} (forbidden path: ${VAULT}).`,
      ],
      [
        'a listed folder whose files the host may not read',
        { 'top.md': '---\nvado: yes\n---\nTop', 'Physics/deep.md': '---\nvado: yes\n---\nDeep' },
        { unreadableFiles: { 'Physics/deep.md': forbidden('Physics/deep.md') } },
        `Import Incomplete! \n\nDirectly ingested 1 notes and 0 protocols from your vault. 1 files of your vault could not be read and were not imported: Physics/deep.md (${forbidden('Physics/deep.md')}).`,
      ],
    ])('%s: the final alert counts them, with the first few names and the host\'s reason', async (_case, vault, refused, expected) => {
      const files = new Map(Object.entries(vault));
      fake = treeHost(files, refused);
      const { storage, saved } = memoryStorage(library(VAULT));
      const alert = vi.fn();
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const { importOnce } = await importTwice({ storage, alert });
      await importOnce();
      expect(alert.mock.calls).toEqual([[expected]]);
      const readable = '' in (refused?.unreadable ?? {}) ? [] : [...files.keys()].filter((path) => !(path in (refused?.unreadableFiles ?? {})));
      expect(Object.keys(saved().notes)).toHaveLength(1 + readable.length);
      expect(readable.every((path) => files.get(path)!.includes('vado: done'))).toBe(true);
      vi.restoreAllMocks();
    });
  });

  describe('an import whose merge fails', () => {
    // 140,000 notes, each filed in a folder of its own: more than a call takes as arguments.
    it('of 140,000 notes saves and marks every note, or marks none and never says "Import Complete!"', async () => {
      const count = 140_000;
      const text = (i: number) => encoder.encode(`---\nvado: yes\nid: v${i}\npath_vado: A/F${i}\n---\nx`);
      const listing = Array.from({ length: count }, (_, i) => ({ name: `${i}.md`, isDirectory: false, isFile: true, isSymlink: false }));
      const index = (a: unknown) => Number((a as { path: string }).path.slice(VAULT.length + 1, -3));
      const marked = new Set<string>();
      fake = installFakeHostBridge({
        fileListDirectory: () => listing,
        fileReadText: (a) => text(index(a)),
        fileReadBytes: (a) => text(index(a)),
        fileWriteBytes: (_a, h) => void marked.add(h!.path),
      });
      const { storage, saved } = memoryStorage(library(VAULT));
      const alert = vi.fn();
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const { importOnce } = await importTwice({ storage, alert });
      await importOnce();
      const said = alert.mock.calls.map((c) => String(c[0]));
      const stored = Object.keys(saved().notes).length - 1;
      if (marked.size > 0 || said.some((m) => m.startsWith('Import Complete!'))) {
        expect([stored, marked.size]).toEqual([count, count]);
        expect(said).toEqual([`Import Complete! \n\nDirectly ingested ${count} notes and 0 protocols from your vault.`]);
      } else {
        expect(stored).toBe(0);
        expect(said).toEqual([expect.stringMatching(/^The import could not be saved: /)]);
      }
      vi.restoreAllMocks();
    }, 120_000);

    it('for another reason marks no file, keeps the library and shows the error', async () => {
      const files = new Map([['n.md', '---\nvado: yes\nid: v1\n---\nbody']]);
      fake = vaultHost(files);
      mergeFailure.error = new TypeError('the library refused the records');
      const { storage, saved } = memoryStorage(library(VAULT));
      const alert = vi.fn();
      const { importOnce } = await importTwice({ storage, alert });
      await importOnce();
      expect([...fake.callsOf('fileReadBytes'), ...fake.callsOf('fileWriteBytes')]).toEqual([]);
      expect(files.get('n.md')).toBe('---\nvado: yes\nid: v1\n---\nbody');
      expect(Object.keys(saved().notes)).toEqual(['a1']);
      expect(alert.mock.calls).toEqual([
        ['The import could not be saved: the library refused the records. No file in your vault was marked as imported, and the next import reads them again.'],
      ]);
      expect(screen.queryByRole('alertdialog')).toBeNull();
    });
  });
});

