// The vault archive: the vault files as one ZIP, entries stored without compression,
// each parent folder as its own entry ahead of the first file inside it, names and
// texts in UTF-8, every entry dated with the time of the export.
import { zipSync, type Zippable } from 'fflate';
import type { VaultFileMap } from './hostBridge';
import { vaultPathSegments } from './vaultPaths';

export const ZIP_NAME_PREFIX = 'ZYX_AI_Vault_';

/** "ZYX_AI_Vault_" + the UTC date of the export + ".zip". */
export function vaultZipName(nowIso: string): string {
  return `${ZIP_NAME_PREFIX}${nowIso.slice(0, 10)}.zip`;
}

function entriesOf(files: VaultFileMap): Iterable<[string, string]> {
  return files instanceof Map ? files.entries() : Object.entries(files);
}

const NO_BYTES = new Uint8Array(0);

// Defined, not assigned: a folder or file named "__proto__" is an entry like any other.
function put(entries: Zippable, name: string, bytes: Uint8Array): void {
  Object.defineProperty(entries, name, { value: bytes, enumerable: true, writable: true, configurable: true });
}

/**
 * The entries in archive order, flat: every name holds a "/" or ends in ".md", so an
 * object keeps them in insertion order (nested objects would put number-like folder
 * names such as "2024" first).
 */
export function vaultZipEntries(files: VaultFileMap): Zippable {
  const entries: Zippable = {};
  const encoder = new TextEncoder();
  for (const [path, text] of entriesOf(files)) {
    const segments = vaultPathSegments(path);
    let folder = '';
    for (const name of segments.slice(0, -1)) {
      folder += name + '/';
      if (!Object.hasOwn(entries, folder)) put(entries, folder, NO_BYTES);
    }
    put(entries, folder + segments[segments.length - 1], encoder.encode(text));
  }
  return entries;
}

export function buildVaultZip(files: VaultFileMap, exportedAt: Date): Uint8Array {
  return zipSync(vaultZipEntries(files), { level: 0, mtime: exportedAt });
}
