// The vault archive: the vault files as one ZIP, entries stored without compression,
// each parent folder as its own entry ahead of the first file inside it, names and
// texts in UTF-8, every entry dated with the time of the export.
import type { Zippable } from 'fflate';
import { alertUser, loadOnFirstUse } from './loadOnFirstUse';
import type { VaultFileMap } from './hostBridge';
import { vaultPathSegments } from './vaultPaths';

export const ZIP_NAME_PREFIX = 'ZYX_AI_Vault_';

/** "ZYX_AI_Vault_" + the UTC date of the export + ".zip" (not the local date). */
export function vaultZipName(exportedAt: Date): string {
  return `${ZIP_NAME_PREFIX}${exportedAt.toISOString().slice(0, 10)}.zip`;
}

function entriesOf(files: VaultFileMap): Iterable<[string, string]> {
  return files instanceof Map ? files.entries() : Object.entries(files);
}

const NO_BYTES = new Uint8Array(0);

// Assigning is safe for every name that holds a "/" or ends in ".md"; "__proto__" alone is defined.
function put(entries: Zippable, name: string, bytes: Uint8Array): void {
  if (name === '__proto__') Object.defineProperty(entries, name, { value: bytes, enumerable: true, writable: true, configurable: true });
  else entries[name] = bytes;
}

// An empty, "." or ".." segment anywhere: such a path goes through the careful split.
const UNUSUAL_SEGMENT = /(?:^|\/)\.{0,2}(?:\/|$)/;

/** The path as the archive names it: empty and "." segments dropped, ".." refused. */
function entryName(path: string): string {
  return UNUSUAL_SEGMENT.test(path) ? vaultPathSegments(path).join('/') : path;
}

/**
 * The entries in archive order, flat: an object keeps names holding a "/" in insertion order
 * (nested objects would put number-like folder names such as "2024" first). The texts are
 * encoded into one buffer and handed over as views of it.
 */
export function vaultZipEntries(files: VaultFileMap): Zippable {
  const list = [...entriesOf(files)];
  let chars = 0;
  for (const [, text] of list) chars += text.length;
  const encoder = new TextEncoder();
  const entries: Zippable = {};
  // Sized for mostly ASCII text; a fresh buffer takes over when one runs out (the views handed
  // out keep the old one alive).
  let buffer = new Uint8Array(chars + (chars >> 3) + 64);
  let used = 0;
  for (const [path, text] of list) {
    const name = entryName(path);
    for (let slash = name.indexOf('/'); slash >= 0; slash = name.indexOf('/', slash + 1)) {
      const folder = name.slice(0, slash + 1);
      if (!Object.hasOwn(entries, folder)) put(entries, folder, NO_BYTES);
    }
    let { read, written } = encoder.encodeInto(text, buffer.subarray(used));
    if (read! < text.length) {
      // UTF-8 takes at most three bytes per UTF-16 unit
      buffer = new Uint8Array(Math.max(text.length * 3, chars * 2));
      used = 0;
      ({ read, written } = encoder.encodeInto(text, buffer));
    }
    put(entries, name, buffer.subarray(used, used + written!));
    used += written!;
    chars -= text.length;
  }
  return entries;
}

// The ZIP writer is loaded with the first archive.
const loadZipWriter = loadOnFirstUse('The ZIP writer', () => import('./zipWriter'), { tell: alertUser });

/** The archive's bytes; fails as the export does when the ZIP writer cannot be loaded. */
export async function buildVaultZip(files: VaultFileMap, exportedAt: Date): Promise<Uint8Array> {
  const entries = vaultZipEntries(files);
  const { zipSync } = await loadZipWriter();
  return zipSync(entries, { level: 0, mtime: exportedAt });
}
