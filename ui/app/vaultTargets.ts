// What a direct sync would meet in the vault before it writes: the files of the same name that
// it would replace, and the folders it cannot reach (a vault outside the folders the host
// admits whole lets its own entries be read, not its sub-folders).
import type { DirectoryEntry } from '../services/hostInvoke';
import type { VaultFiles } from '../services/vaultExport';
import { vaultPathSegments } from '../services/vaultPaths';
import { errorText } from './errorText';

export interface UnreachableFolder {
  /** The folder relative to the vault root ("" for the root itself). */
  folder: string;
  /** What the host said. */
  reason: string;
}

export interface VaultTargets {
  /** The vault files (relative paths, in the file map's order) that hold something already. */
  replaced: string[];
  unreachable: UnreachableFolder[];
}

/** Lists a folder, rejecting with the host's reason when it cannot. */
export type ListFolder = (path: string) => Promise<readonly DirectoryEntry[] | null>;

// The host's words for a path that is not there: a folder the sync will make.
const NOT_THERE = /\(os error 2\)$/;

/** The file map's paths by their folder, each as the writer will make it. */
function byFolder(files: VaultFiles): Map<string, { path: string; name: string }[]> {
  const folders = new Map<string, { path: string; name: string }[]>();
  for (const path of files.keys()) {
    const segments = vaultPathSegments(path);
    const folder = segments.slice(0, -1).join('/');
    const list = folders.get(folder) ?? [];
    list.push({ path, name: segments[segments.length - 1] });
    folders.set(folder, list);
  }
  return folders;
}

/** Inside the host: one listing per folder the sync writes into. */
export async function hostVaultTargets(root: string, files: VaultFiles, list: ListFolder): Promise<VaultTargets> {
  const base = root.replace(/\\/g, '/').replace(/\/+$/, '');
  const taken = new Set<string>();
  const unreachable: UnreachableFolder[] = [];
  for (const [folder, entries] of byFolder(files)) {
    let listed: readonly DirectoryEntry[] | null;
    try {
      listed = await list(folder === '' ? base || '/' : `${base}/${folder}`);
    } catch (error) {
      const reason = errorText(error);
      if (!NOT_THERE.test(reason)) unreachable.push({ folder, reason });
      continue;
    }
    const names = new Set<string>();
    for (const entry of listed ?? []) if (!entry.isDirectory) names.add(entry.name);
    for (const { path, name } of entries) if (names.has(name)) taken.add(path);
  }
  return { replaced: [...files.keys()].filter((path) => taken.has(path)), unreachable };
}

/** In a browser: each file looked up under the granted directory, nothing created. */
export async function handleVaultTargets(handle: FileSystemDirectoryHandle, files: VaultFiles): Promise<VaultTargets> {
  const replaced: string[] = [];
  for (const path of files.keys()) {
    const segments = vaultPathSegments(path);
    try {
      let folder = handle;
      for (const name of segments.slice(0, -1)) folder = await folder.getDirectoryHandle(name);
      await folder.getFileHandle(segments[segments.length - 1]);
      replaced.push(path);
    } catch {
      // not there yet (or not a file): nothing of the user's is replaced
    }
  }
  return { replaced, unreachable: [] };
}
