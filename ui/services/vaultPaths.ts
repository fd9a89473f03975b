// A vault file's relative path as the folder names and file name to create below the
// vault folder. A folder setting of "/" or "//" gives empty segments and a typed "./"
// a "." one: both mean "here". ".." would climb out of the folder the user chose.

function segmentsOf(path: string): string[] {
  return path.split('/').filter((s) => s !== '' && s !== '.');
}

export function vaultPathSegments(path: string): string[] {
  const segments = segmentsOf(path);
  if (segments.includes('..')) throw new Error(`Refusing a vault path that leaves the vault folder: ${path}`);
  if (segments.length === 0) throw new Error(`A vault path names no file: ${path}`);
  return segments;
}

// An empty or "." segment anywhere; a path without one is its own key.
const UNUSUAL_SEGMENT = /(?:^|\/)\.?(?:\/|$)/;

/** The same text for every spelling of a path that names one file below the vault folder. */
export function vaultFileKey(path: string): string {
  return UNUSUAL_SEGMENT.test(path) ? segmentsOf(path).join('/') : path;
}

/**
 * Whether a component's folder setting names a folder outside the vault: a whole path (from
 * "/" or a drive letter) or one that climbs out with "..". "/" alone, "" and "." are the vault
 * folder itself.
 */
export function leavesVault(folder: string): boolean {
  const path = folder.replace(/\\/g, '/');
  const segments = segmentsOf(path);
  if (/^[A-Za-z]:(\/|$)/.test(path)) return true;
  if (path.startsWith('/') && segments.length > 0) return true;
  return segments.includes('..');
}

/** The component letters whose folder setting lies outside the vault, among `letters`, with the setting. */
export function foldersOutsideVault(componentPaths: Readonly<Record<string, string>> | undefined, letters: Iterable<string>): [string, string][] {
  const outside: [string, string][] = [];
  for (const letter of [...new Set(letters)].sort()) {
    const folder = componentPaths && Object.hasOwn(componentPaths, letter) ? componentPaths[letter] : undefined;
    if (folder !== undefined && leavesVault(folder)) outside.push([letter, folder]);
  }
  return outside;
}

/** Why nothing is written (or saved) while a component's folder lies outside the vault. */
export function foldersOutsideVaultMessage(outside: readonly [string, string][]): string {
  const lines = outside.map(([letter, folder]) => `- ${letter}: "${folder}"`).join('\n');
  return (
    `A component's vault folder must lie inside the vault, given relative to its root (for example "Knowledge/A"). ` +
    `These lie outside it:\n${lines}\nSet them in Settings to folders inside the vault.`
  );
}
