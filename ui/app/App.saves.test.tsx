// What the user is told while the library's saves do not reach the disk, through App with a
// storage stand-in: refused, resumed and refused again, or kept by the storage while the disk
// behind it has no room; and what an import marks then.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHostBridge, type FakeHostBridge } from '../services/fakeHostBridge.testutil';
import type { StorageDiskRoom } from '../services/hostInvoke';
import type { Note } from '../model';
import App from './App';
import { diskRoomFor, SAVE_REFUSED_MESSAGE, STORAGE_KEY } from './persistence';
import { DISK_CHECK_INTERVAL_MS, diskShortMessage } from './saveWatch';
import { note, stateWith } from './testFixtures.testutil';

const VAULT = '/home/u/Vault';
const library = () =>
  JSON.stringify({ ...stateWith([note('a1', { name: 'One' })]), settings: { useDirectSync: true, obsidianVaultPath: VAULT, componentPaths: { A: 'A' }, enableAI: false } });
const keyStore = { loadApiKey: async () => null, saveApiKey: async () => {} };

/** Local storage in memory that refuses every write while `refusing` is set, as a full browser storage does. */
function standInStorage(text: string) {
  const data = new Map([[STORAGE_KEY, text]]);
  const control = { refusing: false, writes: 0 };
  const storage = {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (control.refusing) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      control.writes += 1;
      data.set(k, v);
    },
    removeItem: (k: string) => void data.delete(k),
    clear: () => data.clear(),
    key: () => null,
    length: 0,
  } as Storage;
  const names = () => Object.values((JSON.parse(data.get(STORAGE_KEY)!) as { notes: Record<string, Note> }).notes).map((n) => n.name);
  return { storage, data, control, names };
}

/** The host's answer on the storage disk, as the test sets it. */
function standInDisk() {
  const disk = { answer: { free: 1e12, fits: true } as StorageDiskRoom, asked: [] as number[] };
  const diskRoom = async (bytes: number) => {
    disk.asked.push(bytes);
    return disk.answer;
  };
  return { disk, diskRoom };
}

const DISK_FULL = { free: 180_000, fits: false, reason: 'No space left on device (os error 28)' };

async function addNote(name: string) {
  await act(async () => fireEvent.click(within(screen.getByTestId('sidebar')).getByRole('button', { name: 'A - Assets' })));
  await act(async () => fireEvent.click(screen.getByTitle('Add to A')));
  const editor = screen.getByRole('dialog');
  fireEvent.change(within(editor).getByRole('textbox', { name: /Name$/ }), { target: { value: name } });
  await act(async () => fireEvent.click(within(editor).getByRole('button', { name: /^(Save|Update) / })));
}

/** Past the wait between two looks at the disk, so the last save has been looked at. */
const afterDiskLook = () => act(() => vi.advanceTimersByTimeAsync(DISK_CHECK_INTERVAL_MS + 10));
const bar = () => screen.queryByTestId('save-bar')?.textContent ?? null;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('saves that stop, resume and stop again', () => {
  type Env = ReturnType<typeof standInStorage> & ReturnType<typeof standInDisk>;
  const refuse = (refusing: boolean) => (env: Env) => void (env.control.refusing = refusing);
  const disk = (answer: StorageDiskRoom) => (env: Env) => void (env.disk.answer = answer);
  const ROOM = { free: 1e12, fits: true };
  const diskBar = "Changes are not reaching the disk: the disk that holds this window's storage has 180 kB free, and saving the library needs about";
  it.each<[string, boolean, (env: Env) => void, (env: Env) => void, string, (env: Env) => string]>([
    ['in a browser, the storage refuses', false, refuse(true), refuse(false), 'Changes are not being saved: the storage of this window refuses', () => SAVE_REFUSED_MESSAGE],
    ['inside the host, the storage refuses', true, refuse(true), refuse(false), 'Changes are not being saved: the storage of this window refuses', () => SAVE_REFUSED_MESSAGE],
    [
      'inside the host, the storage keeps the library but its disk has no room',
      true,
      disk(DISK_FULL),
      disk(ROOM),
      diskBar,
      (env) => diskShortMessage({ ...DISK_FULL, need: env.disk.asked.at(-1)! }),
    ],
  ])('%s: the bar shows while saves fail and goes when they resume, and each stop is told', async (_case, isNativeHost, stop, resume, barStart, told) => {
    const env: Env = { ...standInStorage(library()), ...standInDisk() };
    const alert = vi.fn();
    render(<App deps={{ storage: env.storage, isNativeHost, alert, keyStore, diskRoom: env.diskRoom }} />);
    await addNote('Kept');
    await afterDiskLook();
    expect([bar(), alert.mock.calls]).toEqual([null, []]);

    stop(env);
    await addNote('Lost first');
    await afterDiskLook();
    expect(bar()).toContain(barStart);
    expect(alert.mock.calls).toEqual([[told(env)]]);
    // still shown, and not told again, while saves keep failing
    await addNote('Lost too');
    await afterDiskLook();
    expect(bar()).toContain(barStart);
    expect(alert).toHaveBeenCalledTimes(1);

    resume(env);
    await addNote('Kept again');
    await afterDiskLook();
    expect(bar()).toBeNull();
    expect(alert).toHaveBeenCalledTimes(1);
    expect(env.names()).toContain('Kept again');

    stop(env);
    await addNote('Lost again');
    await afterDiskLook();
    expect(bar()).toContain(barStart);
    expect(alert.mock.calls).toEqual([[told(env)], [told(env)]]);
  });

  it('inside the host the disk is looked at once an interval however often the library is saved, the last save included', async () => {
    const env = { ...standInStorage(library()), ...standInDisk() };
    render(<App deps={{ storage: env.storage, isNativeHost: true, alert: vi.fn(), keyStore, diskRoom: env.diskRoom }} />);
    await act(async () => {});
    const first = env.disk.asked.length;
    for (const name of ['n1', 'n2', 'n3', 'n4']) await addNote(name);
    expect(env.disk.asked).toHaveLength(first);
    await afterDiskLook();
    // one look for the four saves, for the library as the last one left it
    expect(env.disk.asked).toHaveLength(first + 1);
    expect(env.disk.asked.at(-1)).toBe(diskRoomFor(env.data.get(STORAGE_KEY)!));
  });

  it('inside the host, once the disk has room again the library is written again, though nothing changed', async () => {
    const env = { ...standInStorage(library()), ...standInDisk() };
    render(<App deps={{ storage: env.storage, isNativeHost: true, alert: vi.fn(), keyStore, diskRoom: env.diskRoom }} />);
    env.disk.answer = DISK_FULL;
    await addNote('Typed while full');
    await afterDiskLook();
    expect(bar()).not.toBeNull();
    const written = env.control.writes;
    const text = env.data.get(STORAGE_KEY)!;
    env.disk.answer = { free: 1e12, fits: true };
    await afterDiskLook();
    expect(bar()).toBeNull();
    // the storage writes a value equal to the one it holds no further, so the text differs
    expect(env.control.writes).toBe(written + 1);
    expect(env.data.get(STORAGE_KEY)).not.toBe(text);
    expect(JSON.parse(env.data.get(STORAGE_KEY)!)).toEqual(JSON.parse(text));
  });
});

describe('an import inside the host while the disk of the storage has no room for it', () => {
  let fake: FakeHostBridge | undefined;
  afterEach(() => fake?.uninstall());
  const MARKED = `---\nvado: yes\nid: v1\n---\n${'x'.repeat(5000)}`;
  // Room for the library as it is, not for the import's 5,000 characters more.
  const roomForLibrary = diskRoomFor(library()) + 4 * 2000;
  const shortOfRoom = (bytes: number): StorageDiskRoom =>
    bytes <= roomForLibrary ? { free: roomForLibrary, fits: true } : { free: roomForLibrary, fits: false, reason: 'No space left on device (os error 28)' };
  it.each<[string, (bytes: number) => StorageDiskRoom | Promise<StorageDiskRoom>, RegExp]>([
    [
      'too little room',
      shortOfRoom,
      /^The import could not be saved: the disk that holds this window's storage has 1\.1 MB free, and the library with the import needs about 1\.1 MB there\. No file in your vault was marked as imported, and the next import reads them again\.$/,
    ],
    [
      'a disk that refuses the test write',
      (bytes) => (bytes <= roomForLibrary ? { free: 5e9, fits: true } : { free: 5e9, fits: false, reason: 'Read-only file system (os error 30)' }),
      /^The import could not be saved: the disk that holds this window's storage refused a test write \(Read-only file system \(os error 30\)\)\. No file/,
    ],
    [
      'a host that cannot tell',
      async (bytes) => {
        if (bytes <= roomForLibrary) return { free: 5e9, fits: true };
        throw 'Input/output error (os error 5)';
      },
      /^The import could not be saved: the room on the disk that holds this window's storage could not be checked \(Input\/output error \(os error 5\)\)\. No file/,
    ],
  ])('%s: no file is marked, the library stays as it was, and the import says why', async (_case, diskRoom, said) => {
    const files = new Map([['n.md', MARKED]]);
    fake = installFakeHostBridge({
      fileListDirectory: () => [{ name: 'n.md', isDirectory: false, isFile: true, isSymlink: false }],
      fileReadText: () => new TextEncoder().encode(files.get('n.md')),
      fileReadBytes: () => new TextEncoder().encode(files.get('n.md')),
      fileWriteBytes: (a) => void files.set('n.md', new TextDecoder().decode(a as Uint8Array)),
    });
    const env = standInStorage(library());
    const alert = vi.fn();
    render(<App deps={{ storage: env.storage, isNativeHost: true, alert, confirm: async () => true, keyStore, diskRoom: async (bytes) => diskRoom(bytes) }} />);
    await act(async () => fireEvent.click(screen.getByTitle('Settings')));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Import from Obsidian/ })));
    await waitFor(() => expect(alert).toHaveBeenCalled());
    expect(alert.mock.calls.map((c) => String(c[0]))).toEqual([expect.stringMatching(said)]);
    expect(fake.callsOf('fileWriteBytes')).toEqual([]);
    expect(files.get('n.md')).toBe(MARKED);
    expect(env.names()).toEqual(['One']);
    // the library as it stands fits: nothing says that saving stopped
    expect(bar()).toBeNull();
  });
});
