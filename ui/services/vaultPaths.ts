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
