import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VaultScanResult } from '../services/importService';
import { installFakeHostBridge, type FakeHandler, type FakeHostBridge } from '../services/fakeHostBridge.testutil';
import { memoryDirectory } from './memoryDirectory.testutil';
import { changeUi, initialUi, type RootState } from './rootState';
import { mergeVaultImport } from './storeVault';
import { note, sheet, stateWith } from './testFixtures.testutil';
import { createVaultActions, IMPORT_NOT_SAVED_MESSAGE, writeFilesToHandle, type VaultDeps, type VaultEnv } from './useVaultActions';
import { readZipEntries } from '../services/zipEntries.testutil';

const NOW = '2025-04-05T06:07:08.000Z';
const VAULT = '/home/u/Vault';

function stateRoot(notes: ReturnType<typeof note>[]): RootState {
  const app = stateWith(notes);
  return { app: { ...app, settings: { ...app.settings, obsidianVaultPath: VAULT } }, ui: { ...initialUi(), syncModalOpen: true } };
}

function rootWith(over: Partial<RootState['app']['settings']> = {}): RootState {
  const app = stateWith([note('a1', { name: 'One' }), note('a2', { name: 'Two' })], { cSheets: { p1: sheet('p1', { name: 'Plan' }) } });
  return { app: { ...app, settings: { ...app.settings, obsidianVaultPath: VAULT, ...over } }, ui: { ...initialUi(), syncModalOpen: true } };
}

/** `kept`: whether the storage keeps the merged library. */
function harness(root: RootState, deps: Partial<VaultDeps> = {}, env: Partial<VaultEnv> = {}, kept = true) {
  const ref = { current: root };
  const update = (change: (r: RootState) => RootState) => void (ref.current = change(ref.current));
  const timers: [() => void, number][] = [];
  const alerts: string[] = [];
  const merged: VaultScanResult[] = [];
  const writesAtMerge: number[] = [];
  const full: VaultDeps = {
    isNativeHost: true,
    now: () => NOW,
    alert: (m) => void alerts.push(m),
    confirm: async () => true,
    setTimeout: (fn, ms) => void timers.push([fn, ms]),
    vault: env,
    ...deps,
  };
  const actions = createVaultActions(ref, update, (found) => {
    merged.push(found);
    writesAtMerge.push(fake ? fake.callsOf('fileWriteBytes').length : 0);
    update((r) => ({ ...r, app: mergeVaultImport(r.app, found) }));
    return { kept };
  }, full);
  const runTimers = () => timers.splice(0).forEach(([fn]) => fn());
  return { ref, actions, timers, alerts, merged, writesAtMerge, runTimers };
}

let fake: FakeHostBridge;
afterEach(() => fake?.uninstall());
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

const written = () => fake.callsOf('fileWriteText').map((c) => decodeURIComponent(c.headers!.path));

describe('the direct sync', () => {
  it('inside the host writes the selection under the vault path, closes the dialog and says so 100 ms later', async () => {
    fake = installFakeHostBridge();
    const confirm = vi.fn(async () => true);
    const h = harness(rootWith(), { confirm });
    await h.actions.exportVault(new Set(['a2', 'p1']), 'direct');
    expect(confirm).toHaveBeenCalledWith('Ready to Sync:\n- 1 items to [A]\n- 1 items to [C]\n\nTarget Vault: /home/u/Vault');
    expect(written()).toEqual([`${VAULT}/A/Two.md`, `${VAULT}/C/Plan.md`]);
    expect(h.ref.current.ui.syncModalOpen).toBe(false);
    expect(h.timers.map(([, ms]) => ms)).toEqual([100]);
    expect(h.alerts).toEqual([]);
    h.runTimers();
    expect(h.alerts).toEqual(['Deep Sync Complete: Vault updated directly.']);
  });

  it('answered no writes nothing and keeps the dialog open', async () => {
    fake = installFakeHostBridge();
    const h = harness(rootWith(), { confirm: async () => false });
    await h.actions.exportVault(new Set(['a1']), 'direct');
    expect(fake.calls.filter((c) => c.command !== 'fileListDirectory')).toEqual([]);
    expect(h.ref.current.ui.syncModalOpen).toBe(true);
    expect(h.alerts).toEqual([]);
  });

  it('a refused write alerts with the host\'s text and keeps the dialog open', async () => {
    fake = installFakeHostBridge({ fileWriteText: () => Promise.reject('forbidden path: /home/u/Vault/A/One.md') });
    const h = harness(rootWith());
    await h.actions.exportVault(new Set(['a1']), 'direct');
    expect(h.alerts).toEqual(['Export to Obsidian Failed:\n\nforbidden path: /home/u/Vault/A/One.md\n\nPlease check your Vault Root Path in settings.']);
    expect(console.error).toHaveBeenCalledWith('Direct sync failed', 'forbidden path: /home/u/Vault/A/One.md');
    expect(h.ref.current.ui.syncModalOpen).toBe(true);
  });

  it('in a browser writes under the directory handle; without one it fails with "No vault directory connected."', async () => {
    const dir = memoryDirectory();
    const withHandle = harness(changeUi(rootWith({ componentPaths: { A: '//' } }), { vaultHandle: dir.handle }), { isNativeHost: false });
    await withHandle.actions.exportVault(new Set(['a1', 'p1']), 'direct');
    expect([...dir.files.keys()]).toEqual(['One.md', 'C/Plan.md']);
    const without = harness(rootWith(), { isNativeHost: false });
    await without.actions.exportVault(new Set(['a1']), 'direct');
    expect(without.alerts).toEqual(['Export to Obsidian Failed:\n\nNo vault directory connected.\n\nPlease check your Vault Root Path in settings.']);
  });
});

describe('what the direct sync meets in the vault', () => {
  const entry = (name: string, isDirectory = false) => ({ name, isDirectory, isFile: !isDirectory, isSymlink: false });
  const many = Array.from({ length: 25 }, (_, i) => note(`m${i}`, { name: `N${String(i).padStart(2, '0')}` }));
  const summary = 'Ready to Sync:\n- 1 items to [A]\n- 1 items to [C]\n\nTarget Vault: /home/u/Vault';
  it.each<[string, RootState, string[], Record<string, () => unknown>, string]>([
    ['names a file of the same name that it replaces', rootWith(), ['a1', 'p1'], { '/home/u/Vault/A': () => [entry('One.md'), entry('Other.md'), entry('Two.md', true)] },
      `${summary}\n\nThese files are in your vault already and will be replaced:\n- A/One.md`],
    ['asks as before when the folders are not there yet', rootWith(), ['a1', 'p1'], { '/home/u/Vault/A': () => Promise.reject('No such file or directory (os error 2)') }, summary],
    ['warns of a folder the host will not let it write into', rootWith(), ['a1', 'p1'], { '/home/u/Vault/C': () => Promise.reject('forbidden path: /home/u/Vault/C') },
      `${summary}\n\nThese vault folders cannot be reached, so nothing can be written into them:\n- C: forbidden path: /home/u/Vault/C`],
    ['names the first 20 files it replaces and counts the rest', stateRoot(many), many.map((n) => n.id), { '/home/u/Vault/A': () => many.map((n) => entry(`${n.name}.md`)) },
      `Ready to Sync:\n- 25 items to [A]\n\nTarget Vault: /home/u/Vault\n\nThese files are in your vault already and will be replaced:\n${many.slice(0, 20).map((n) => `- A/${n.name}.md`).join('\n')}\n… and 5 more`],
  ])('inside the host %s', async (_name, root, selection, listings, question) => {
    fake = installFakeHostBridge({ fileListDirectory: (args) => (listings[(args as { path: string }).path] ?? (() => []))() });
    const confirm = vi.fn(async () => false);
    await harness(root, { confirm }).actions.exportVault(new Set(selection), 'direct');
    expect(confirm).toHaveBeenCalledWith(question);
    expect(fake.callsOf('fileWriteText')).toEqual([]);
  });

  it('in a browser names the files it replaces under the directory handle, creating nothing', async () => {
    const dir = memoryDirectory('Vault', ['A']);
    await writeFilesToHandle(dir.handle, new Map([['A/One.md', 'mine']]));
    const confirm = vi.fn(async () => false);
    await harness(changeUi(rootWith(), { vaultHandle: dir.handle }), { isNativeHost: false, confirm }).actions.exportVault(new Set(['a1', 'p1']), 'direct');
    expect(confirm).toHaveBeenCalledWith(`${summary}\n\nThese files are in your vault already and will be replaced:\n- A/One.md`);
    expect([...dir.files]).toEqual([['A/One.md', 'mine']]);
  });
});

describe('a component folder outside the vault', () => {
  const outside = (folder: string) =>
    `A component's vault folder must lie inside the vault, given relative to its root (for example "Knowledge/A"). These lie outside it:\n- A: "${folder}"\nSet them in Settings to folders inside the vault.`;
  it.each(['/home/u/Notes', '../Notes', 'C:/Notes'])('%s: neither the sync nor the archive writes anything, and both say why', async (folder) => {
    fake = installFakeHostBridge({ dialogSave: () => '/home/u/out.zip' });
    const confirm = vi.fn(async () => true);
    const h = harness(rootWith({ componentPaths: { A: folder } }), { confirm });
    await h.actions.exportVault(new Set(['a1']), 'direct');
    await h.actions.exportVault(new Set(['a1']), 'zip');
    expect(h.alerts).toEqual([`Export to Obsidian Failed:\n\n${outside(folder)}\n\nPlease check your Vault Root Path in settings.`, outside(folder)]);
    expect(confirm).not.toHaveBeenCalled();
    expect(fake.calls).toEqual([]);
    expect(h.ref.current.ui.syncModalOpen).toBe(true);
  });

  it('a folder outside the vault for a component not exported stops nothing', async () => {
    fake = installFakeHostBridge();
    const h = harness(rootWith({ componentPaths: { E: '/home/u/Notes' } }));
    await h.actions.exportVault(new Set(['a1']), 'direct');
    expect(written()).toEqual(['/home/u/Vault/A/One.md']);
  });
});

describe('records that map to one file', () => {
  // "a/b" and "a_b" clean to one file name; so do an unnamed protocol and "Untitled Protocol".
  function clashing(): RootState {
    const root = rootWith();
    const notes = { ...root.app.notes, s: note('s', { name: 'a/b' }), u: note('u', { name: 'a_b' }) };
    const cSheets = { ...root.app.cSheets, q1: sheet('q1', { name: '' }), q2: sheet('q2', { name: 'Untitled Protocol' }) };
    return { ...root, app: { ...root.app, notes, cSheets } };
  }
  const selection = new Set(['a1', 's', 'u', 'q1', 'q2']);
  const notice = (heading: string) =>
    `${heading}\n- "a/b": A/a_b.md holds "a_b" instead\n- an unnamed protocol ("Intent"): C/Untitled Protocol.md holds "Untitled Protocol" instead`;

  it('the direct sync names them in its summary before writing, and a no writes nothing', async () => {
    fake = installFakeHostBridge();
    const confirm = vi.fn(async () => false);
    const h = harness(clashing(), { confirm });
    await h.actions.exportVault(selection, 'direct');
    expect(confirm).toHaveBeenCalledWith(
      `Ready to Sync:\n- 3 items to [A]\n- 2 items to [C]\n\nTarget Vault: /home/u/Vault\n\n${notice('Not written, since a later record takes the same file:')}`,
    );
    expect(fake.calls.filter((c) => c.command !== 'fileListDirectory')).toEqual([]);
    expect(h.ref.current.ui.syncModalOpen).toBe(true);
  });

  it.each([
    ['inside the host', true],
    ['in a browser', false],
  ])('the ZIP export %s names them before the archive is made, and a no saves nothing', async (_name, isNativeHost) => {
    fake = installFakeHostBridge({ dialogSave: () => '/home/u/out.zip' });
    const download = vi.fn();
    const confirm = vi.fn(async () => false);
    const h = harness(clashing(), { confirm, isNativeHost }, { download });
    await h.actions.exportVault(selection, 'zip');
    expect(confirm).toHaveBeenCalledWith(`${notice('Not in the archive, since a later record takes the same file:')}\n\nMake the archive anyway?`);
    expect(fake.calls).toEqual([]);
    expect(download).not.toHaveBeenCalled();
    expect(h.ref.current.ui.syncModalOpen).toBe(true);
    expect(h.alerts).toEqual([]);
  });

  it('a yes makes the archive with one entry per file; without shared files nothing is asked', async () => {
    fake = installFakeHostBridge({ dialogSave: () => '/home/u/out.zip' });
    const h = harness(clashing());
    await h.actions.exportVault(selection, 'zip');
    const names = readZipEntries(fake.callsOf('fileWriteBytes')[0].args as Uint8Array).map((e) => e.name);
    expect(names).toEqual(['A/', 'A/One.md', 'A/a_b.md', 'C/', 'C/Untitled Protocol.md']);
    const confirm = vi.fn(async () => true);
    await harness(rootWith(), { confirm }).actions.exportVault(new Set(['a1', 'p1']), 'zip');
    expect(confirm).not.toHaveBeenCalled();
  });
});

describe('the ZIP export', () => {
  it('inside the host saves through the save dialog and says so 500 ms later', async () => {
    fake = installFakeHostBridge({ dialogSave: () => '/home/u/out.zip' });
    const h = harness(rootWith());
    await h.actions.exportVault(new Set(['a1']), 'zip');
    expect(fake.callsOf('dialogSave')[0].args).toEqual({
      options: { defaultPath: 'ZYX_AI_Vault_2025-04-05.zip', filters: [{ name: 'ZIP Archive', extensions: ['zip'] }], title: 'Save Production Build' },
    });
    const [write] = fake.callsOf('fileWriteBytes');
    expect(decodeURIComponent(write.headers!.path)).toBe('/home/u/out.zip');
    expect(readZipEntries(write.args as Uint8Array).map((e) => e.name)).toEqual(['A/', 'A/One.md']);
    expect(h.ref.current.ui.syncModalOpen).toBe(false);
    expect(h.timers.map(([, ms]) => ms)).toEqual([500]);
    h.runTimers();
    expect(h.alerts).toEqual(['Export Complete: Vault saved as ZIP.']);
  });

  it.each<[string, Record<string, FakeHandler>, string[]]>([
    ['cancelled', { dialogSave: () => null }, []],
    ['a failing write', { dialogSave: () => '/x.zip', fileWriteBytes: () => Promise.reject('disk full') }, ['Failed to save ZIP file.']],
  ])('inside the host, %s keeps the dialog open', async (_name, handlers, alerts) => {
    fake = installFakeHostBridge(handlers);
    const h = harness(rootWith());
    await h.actions.exportVault(new Set(['a1']), 'zip');
    expect(h.alerts).toEqual(alerts);
    expect(h.ref.current.ui.syncModalOpen).toBe(true);
  });

  it('in a browser downloads the archive and closes the dialog', async () => {
    const download = vi.fn();
    const h = harness(rootWith(), { isNativeHost: false }, { download });
    await h.actions.exportVault(new Set(['a1']), 'zip');
    const [blob, name] = download.mock.calls[0] as [Blob, string];
    expect(name).toBe('ZYX_AI_Vault_2025-04-05.zip');
    expect(readZipEntries(new Uint8Array(await blob.arrayBuffer())).map((e) => e.name)).toEqual(['A/', 'A/One.md']);
    expect(h.ref.current.ui.syncModalOpen).toBe(false);
  });
});

describe('connectVault', () => {
  it('inside the host stores the picked folder and switches direct sync on; a cancel changes nothing', async () => {
    fake = installFakeHostBridge({ dialogOpen: () => '/home/u/Other' });
    const h = harness(rootWith({ useDirectSync: false }));
    await h.actions.connectVault();
    expect(h.ref.current.app.settings).toMatchObject({ obsidianVaultPath: '/home/u/Other', useDirectSync: true });
    fake.uninstall();
    fake = installFakeHostBridge({ dialogOpen: () => null });
    const before = h.ref.current;
    await h.actions.connectVault();
    expect(h.ref.current).toBe(before);
  });

  it('in a browser keeps the handle and its name; a refused picker is logged and changes nothing', async () => {
    const dir = memoryDirectory('MyVault');
    const h = harness(rootWith({ useDirectSync: false }), { isNativeHost: false }, { pickDirectory: async () => dir.handle });
    await h.actions.connectVault();
    expect(h.ref.current.ui.vaultHandle).toBe(dir.handle);
    expect(h.ref.current.app.settings).toMatchObject({ obsidianVaultPath: 'MyVault', useDirectSync: true });
    const refused = harness(rootWith(), { isNativeHost: false }, { pickDirectory: () => Promise.reject(new DOMException('aborted', 'AbortError')) });
    const before = refused.ref.current;
    await refused.actions.connectVault();
    expect(refused.ref.current).toBe(before);
    expect(console.error).toHaveBeenCalledWith('Directory selection failed', expect.any(DOMException));
  });
});

describe('importVault', () => {
  const vaultFiles = (): Record<string, string> => ({ [`${VAULT}/n.md`]: '---\nvado: yes\nid: v1\n---\nbody' });
  function vaultHost(files: Record<string, string>, listing: unknown = [{ name: 'n.md', isDirectory: false, isFile: true, isSymlink: false }]) {
    return installFakeHostBridge({
      fileListDirectory: () => listing,
      fileReadText: (a) => new TextEncoder().encode(files[(a as { path: string }).path]),
      fileReadBytes: (a) => new TextEncoder().encode(files[(a as { path: string }).path]),
      fileWriteBytes: (a, headers) => void (files[decodeURIComponent(headers!.path)] = new TextDecoder().decode(a as Uint8Array)),
    });
  }

  it('merges first, then marks the files, then tells the counts', async () => {
    const files = vaultFiles();
    fake = vaultHost(files);
    const h = harness(rootWith());
    await h.actions.importVault();
    // the records with the mark they owe, then, once it is written, the library without it
    expect(h.writesAtMerge).toEqual([0, 1]);
    expect(h.merged.map((m) => [Object.keys(m.notes), m.owe?.map((o) => [o.path, o.id]), m.settled])).toEqual([
      [['v1'], [[`${VAULT}/n.md`, 'v1']], []],
      [[], undefined, [`${VAULT}/n.md`]],
    ]);
    expect(h.ref.current.app.owedMarks).toBeUndefined();
    expect(fake.callsOf('fileWriteBytes')).toHaveLength(1);
    expect(Object.keys(h.ref.current.app.notes)).toEqual(['a1', 'a2', 'v1']);
    expect(files[`${VAULT}/n.md`]).toBe('---\nvado: done\nid: v1\n---\nbody');
    expect(h.alerts).toEqual(['Import Complete! \n\nDirectly ingested 1 notes and 0 protocols from your vault.']);
  });

  it('a merge that the storage did not keep marks no file and says the import could not be saved', async () => {
    const files = vaultFiles();
    fake = vaultHost(files);
    const h = harness(rootWith(), {}, {}, false);
    await h.actions.importVault();
    expect(h.merged).toHaveLength(1);
    expect(fake.callsOf('fileWriteBytes')).toEqual([]);
    expect(files).toEqual(vaultFiles());
    expect(h.alerts).toEqual([IMPORT_NOT_SAVED_MESSAGE]);
  });

  it('a scan that fails writes no marker, leaves the state and tells the user', async () => {
    const files = vaultFiles();
    fake = vaultHost(files, 'not a listing');
    const h = harness(rootWith());
    const before = h.ref.current;
    await h.actions.importVault();
    expect(h.ref.current).toBe(before);
    expect([...fake.callsOf('fileWriteText'), ...fake.callsOf('fileWriteBytes')]).toEqual([]);
    expect(h.alerts).toEqual(['Failed to scan vault. Check console for details.']);
    expect(console.error).toHaveBeenCalledWith('Deep Import Failed', expect.any(TypeError));
  });

  it('runs one scan at a time, and none in a browser or without a vault path', async () => {
    fake = vaultHost(vaultFiles());
    const h = harness(rootWith());
    await Promise.all([h.actions.importVault(), h.actions.importVault()]);
    expect(fake.callsOf('fileListDirectory')).toHaveLength(1);
    await harness(rootWith(), { isNativeHost: false }).actions.importVault();
    await harness(rootWith({ obsidianVaultPath: null })).actions.importVault();
    expect(fake.callsOf('fileListDirectory')).toHaveLength(1);
  });
});

describe('writeFilesToHandle', () => {
  it('creates the folders and writes the files in order; the first failure stops it', async () => {
    const dir = memoryDirectory('V', [], (p) => p === 'B/b.md');
    const files = new Map([
      ['A/Sub/a.md', 'a'],
      ['./A/c.md', 'c'],
      ['B/b.md', 'b'],
      ['C/later.md', 'never'],
    ]);
    await expect(writeFilesToHandle(dir.handle, files)).rejects.toThrow('cannot write B/b.md');
    expect([...dir.files]).toEqual([
      ['A/Sub/a.md', 'a'],
      ['A/c.md', 'c'],
    ]);
    await expect(writeFilesToHandle(dir.handle, new Map([['A/../../x.md', '']]))).rejects.toThrow(/leaves the vault folder/);
    expect(dir.calls).not.toContain('getFileHandle x.md');
  });
});
