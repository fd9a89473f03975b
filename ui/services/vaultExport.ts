// The vault writer: records to Markdown files with front matter and wiki links.

const UNSAFE_IN_FILE_NAMES = /[\\/:*?"<>|]/g;

/** A record's name as a file name: each character that file systems refuse becomes "_"; nothing else changes. */
export function cleanName(name: string): string {
  return name.replace(UNSAFE_IN_FILE_NAMES, '_');
}
