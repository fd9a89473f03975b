// The application's way into the desktop host's dialogs, files, HTTP client and key
// store. Dialogs never fail (a failure looks like a cancel), a folder that cannot be
// listed looks empty, and everything else logs and passes the host's failure on, so
// the caller decides what the user is told.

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
  type DirectoryEntry,
  type FileTypeFilter,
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

  async listDirectory(path: string): Promise<DirectoryEntry[]> {
    try {
      return await fileListDirectory(path);
    } catch (error) {
      console.error(`Failed to read directory ${path}`, error);
      return [];
    }
  },

  readText(path: string): Promise<string> {
    return logged(`Failed to read file ${path}`, () => fileReadText(path));
  },

  /** The file's bytes as they are, for a change that must leave every other byte alone. */
  readBytes(path: string): Promise<Uint8Array> {
    return logged(`Failed to read file ${path}`, () => fileReadBytes(path));
  },

  async writeFiles(root: string, files: VaultFileMap): Promise<void> {
    const base = root.replace(/\\/g, '/');
    // Each folder is asked for once per call, before its first file: a vault of thousands of
    // notes has a handful of folders. The next call asks again, so a folder removed in between
    // comes back.
    const folders = new Set<string>();
    // One at a time, in the map's order: a failure leaves exactly the files before it written.
    for (const [relativePath, text] of fileEntries(files)) {
      const fullPath = `${base}/${relativePath.replace(/\\/g, '/')}`;
      const folder = fullPath.slice(0, fullPath.lastIndexOf('/'));
      if (!folders.has(folder)) {
        folders.add(folder);
        try {
          await fileMakeDirectory(folder, { recursive: true });
        } catch {
          // the folder may exist already, or lie outside what the host admits; the write says which
        }
      }
      await logged(`Failed to write file ${fullPath}`, () => fileWriteText(fullPath, text));
    }
  },

  writeBinary(path: string, bytes: Uint8Array): Promise<void> {
    return logged(`Failed to write binary to ${path}`, () => fileWriteBytes(path, bytes));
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
};
