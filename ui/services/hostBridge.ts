// The application's way into the desktop host's dialogs, files, HTTP client and key
// store. Dialogs never fail (a failure looks like a cancel), a folder that cannot be
// listed looks empty to `listDirectory` (`readDirectory` passes the host's reason on), and
// everything else logs and passes the host's failure on, so the caller decides what the user
// is told.

import { hostBridgeObject } from '../model/host';
import {
  dialogOpen,
  dialogSave,
  fileListDirectory,
  fileMakeDirectory,
  fileReadBytes,
  fileReadText,
  fileWriteBytes,
  fileWriteText,
  keyStoreLoad,
  keyStoreSave,
  storageDiskRoom,
  type DirectoryEntry,
  type FileTypeFilter,
  type GroupPlace,
  type StorageDiskRoom,
} from './hostInvoke';
import type { HostFetchInit } from './hostHttpFetch';

/** Relative path ("/"-separated, from the vault root) to Markdown text, in the order the paths were added. */
export type VaultFileMap = ReadonlyMap<string, string> | Readonly<Record<string, string>>;

let httpFetchModule: Promise<typeof import('./hostHttpFetch')> | undefined;

function loadHttpFetch(): Promise<typeof import('./hostHttpFetch')> {
  // a failed load is not kept, so the next call may try again
  httpFetchModule ??= import('./hostHttpFetch').catch((error: unknown) => {
    httpFetchModule = undefined;
    throw error;
  });
  return httpFetchModule;
}

function fileEntries(files: VaultFileMap): Iterable<[string, string]> {
  return files instanceof Map ? files.entries() : Object.entries(files);
}

// Steps of one writeFiles call that may be on their way at once (the host waits for at most 64
// of a group), and the text among them (code units): a vault of large notes keeps little in the
// host, while one larger note still goes, alone.
const WRITE_WINDOW = 32;
const WRITE_WINDOW_TEXT = 4 << 20;

/** A folder request (no text) or a file write. */
interface WriteStep {
  path: string;
  text?: string;
}

interface WriteFailure {
  path: string;
  error: unknown;
}

/**
 * The steps of a writeFiles call in the map's order: each folder is asked for once per call,
 * before its first file (a vault of thousands of notes has a handful of folders). The next call
 * asks again, so a folder removed in between comes back.
 */
function writeSteps(base: string, files: VaultFileMap): WriteStep[] {
  const steps: WriteStep[] = [];
  const folders = new Set<string>();
  for (const [relativePath, text] of fileEntries(files)) {
    const path = `${base}/${relativePath.replace(/\\/g, '/')}`;
    const folder = path.slice(0, path.lastIndexOf('/'));
    if (!folders.has(folder)) {
      folders.add(folder);
      steps.push({ path: folder });
    }
    steps.push({ path, text });
  }
  return steps;
}

const noFailure = (): undefined => undefined;

/** Never rejects: a failed write gives its failure, a failed folder request nothing. */
function sendStep(step: WriteStep, place: GroupPlace): Promise<WriteFailure | undefined> {
  if (step.text === undefined)
    // the folder may exist already, or lie outside what the host admits; the write says which
    return fileMakeDirectory(step.path, { recursive: true }, { ...place, mayFail: true }).then(noFailure, noFailure);
  return fileWriteText(step.path, step.text, undefined, place).then(noFailure, (error: unknown) => ({ path: step.path, error }));
}

/** A dialog's answer: the chosen path, or null for a cancel or an empty path. */
function chosenPath(answer: unknown): string | null {
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

async function pickPath(open: () => Promise<unknown>, failure: string): Promise<string | null> {
  try {
    return chosenPath(await open());
  } catch (error) {
    console.error(failure, error);
    return null;
  }
}

async function logged<T>(failure: string, call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (error) {
    console.error(failure, error);
    throw error;
  }
}

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>));
  let hex = '';
  for (const b of digest) hex += b.toString(16).padStart(2, '0');
  return hex;
}

function readDirectory(path: string): Promise<DirectoryEntry[]> {
  return logged(`Failed to read directory ${path}`, () => fileListDirectory(path));
}

export const HostBridge = {
  isActive(): boolean {
    return hostBridgeObject() !== undefined;
  },

  selectFolder(): Promise<string | null> {
    return pickPath(
      () => dialogOpen({ directory: true, multiple: false, title: 'Select Obsidian Vault Folder' }),
      'Failed to open native folder picker',
    );
  },

  selectFile(): Promise<string | null> {
    return pickPath(
      () => dialogOpen({ directory: false, multiple: false, title: 'Select Media File' }),
      'Failed to open native file picker',
    );
  },

  saveFile(defaultPath: string, filters: FileTypeFilter[]): Promise<string | null> {
    return pickPath(
      () => dialogSave({ defaultPath, filters, title: 'Save Production Build' }),
      'Failed to open native save dialog',
    );
  },

  writeText(path: string, text: string): Promise<void> {
    return logged(`Failed to write text to ${path}`, () => fileWriteText(path, text));
  },

  /** A folder that cannot be listed gives an empty list (after a console error). */
  listDirectory(path: string): Promise<DirectoryEntry[]> {
    return readDirectory(path).catch(() => []);
  },

  /** The folder's direct entries; a listing that fails logs and passes the host's reason on. */
  readDirectory,

  readText(path: string): Promise<string> {
    return logged(`Failed to read file ${path}`, () => fileReadText(path));
  },

  /** The file's bytes as they are, for a change that must leave every other byte alone. */
  readBytes(path: string): Promise<Uint8Array> {
    return logged(`Failed to read file ${path}`, () => fileReadBytes(path));
  },

  async writeFiles(root: string, files: VaultFileMap): Promise<void> {
    const steps = writeSteps(root.replace(/\\/g, '/'), files);
    // One ordered group per call: the host runs its steps one at a time in this order and refuses
    // every step after a failed write, so the next step can be on its way while one is written.
    // Answers are taken in the same order, so the call ends at the first failing write, however
    // the answers arrive.
    const group = crypto.randomUUID();
    const pending: { answer: Promise<WriteFailure | undefined>; bytes: number }[] = [];
    let bytesInFlight = 0;
    const settleOldest = async () => {
      const oldest = pending.shift()!;
      bytesInFlight -= oldest.bytes;
      const failure = await oldest.answer;
      if (failure) {
        console.error(`Failed to write file ${failure.path}`, failure.error);
        throw failure.error;
      }
    };
    for (const [sequence, step] of steps.entries()) {
      const bytes = step.text?.length ?? 0;
      while (pending.length >= WRITE_WINDOW || (pending.length > 0 && bytesInFlight + bytes > WRITE_WINDOW_TEXT)) await settleOldest();
      bytesInFlight += bytes;
      pending.push({ answer: sendStep(step, { group, sequence, last: sequence === steps.length - 1 }), bytes });
    }
    while (pending.length > 0) await settleOldest();
  },

  /** With `unchangedFrom`, the host replaces the file only while it still holds exactly those bytes. */
  writeBinary(path: string, bytes: Uint8Array, unchangedFrom?: Uint8Array): Promise<void> {
    return logged(`Failed to write binary to ${path}`, async () =>
      fileWriteBytes(path, bytes, unchangedFrom && { unchanged: await sha256Hex(unchangedFrom) }),
    );
  },

  httpFetch(url: string | URL | Request, init?: HostFetchInit): Promise<Response> {
    return logged('Host HTTP fetch failed', async () => (await loadHttpFetch()).hostFetch(url, init));
  },

  async loadApiKey(): Promise<string | null> {
    // the key itself is never logged, only the failure
    return logged('Failed to load the API key from the key store', async () => (await keyStoreLoad()) ?? null);
  },

  saveApiKey(key: string): Promise<void> {
    return logged('Failed to save the API key to the key store', () => keyStoreSave(key));
  },

  /**
   * Whether `bytes` more can be written on the disk that holds the window's local storage, which
   * the web view writes after a save has returned to the page, and whose failure never reaches it.
   */
  storageDiskRoom(bytes: number): Promise<StorageDiskRoom> {
    return logged('Failed to check the room of the storage disk', () => storageDiskRoom(Math.ceil(bytes)));
  },
};
