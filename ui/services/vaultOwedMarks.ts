// The marks an import owes. Between saving the library with its records and writing the last
// "done" into its files, an import may be cut short (the application killed, the machine off):
// its files still say `vado: yes`, and those without an `id` would get fresh ids, and a second
// copy, at the next import. So the library is saved with one owed mark per file (the file, its
// record and a digest of the text it was read with) until the mark is written, and the next
// import only marks a file that still holds that text instead of taking it in again.
import type { CSheet, Note, OwedMark } from '../model';
import { own } from './vaultFrontMatter';
import type { PendingWriteBack, RecordKey } from './vaultScan';

/**
 * A 128-bit digest of the text (four chained multiply-xorshift lanes over its UTF-16 units), in
 * hex. It tells a file edited since it was read from the one read; nobody forges the user's own
 * files, and the page's SHA-256 answers each file through a promise, which for a vault of many
 * thousand notes adds seconds to an import.
 */
export function textDigest(text: string): string {
  let h1 = 1779033703;
  let h2 = 3144134277;
  let h3 = 1013904242;
  let h4 = 2773480762;
  for (let i = 0; i < text.length; i++) {
    const k = text.charCodeAt(i);
    h1 = h2 ^ Math.imul(h1 ^ k, 597399067);
    h2 = h3 ^ Math.imul(h2 ^ k, 2869860233);
    h3 = h4 ^ Math.imul(h3 ^ k, 951274213);
    h4 = h1 ^ Math.imul(h4 ^ k, 2716044179);
  }
  h1 = Math.imul(h3 ^ (h1 >>> 18), 597399067);
  h2 = Math.imul(h4 ^ (h2 >>> 22), 2869860233);
  h3 = Math.imul(h1 ^ (h3 >>> 17), 951274213);
  h4 = Math.imul(h2 ^ (h4 >>> 19), 2716044179);
  h1 ^= h2 ^ h3 ^ h4;
  h2 ^= h1;
  h3 ^= h1;
  h4 ^= h1;
  return [h1, h2, h3, h4].map((h) => (h >>> 0).toString(16).padStart(8, '0')).join('');
}

/** The marks owed for these files until each is written. */
export function owedMarksFor(writeBacks: readonly PendingWriteBack[]): OwedMark[] {
  return writeBacks.map((file) => ({ path: file.path, map: file.record.map, id: file.record.id, digest: textDigest(file.text) }));
}

/** Whether the library (the scan's known records) still holds the record of an owed mark. */
export function heldRecord(mark: OwedMark, known: { knownNotes?: Readonly<Record<string, Note>>; knownSheets?: Readonly<Record<string, CSheet>> }): boolean {
  const records: Readonly<Record<string, unknown>> = (mark.map === 'notes' ? known.knownNotes : known.knownSheets) ?? {};
  return own(records, mark.id) !== undefined;
}

/** A record's map and id as one text, to keep in a set. */
export function keyOf(record: RecordKey): string {
  return `${record.map} ${record.id}`;
}

/**
 * The records of owed marks whose files, changed since, now give another record (an `id` added,
 * another component): they would stand beside the new one as a second copy. A record that
 * another file of this scan stands for stays.
 */
export function supersededOwedRecords(
  owed: readonly OwedMark[],
  writeBacks: readonly PendingWriteBack[],
  known: Parameters<typeof heldRecord>[1],
): RecordKey[] {
  if (owed.length === 0) return [];
  const standing = new Set<string>();
  const scanned = new Set<string>();
  for (const file of writeBacks) {
    standing.add(keyOf(file.record));
    scanned.add(file.path);
  }
  const dropped: RecordKey[] = [];
  for (const mark of owed) {
    const record: RecordKey = { map: mark.map, id: mark.id };
    if (!scanned.has(mark.path) || standing.has(keyOf(record)) || !heldRecord(mark, known)) continue;
    standing.add(keyOf(record));
    dropped.push(record);
  }
  return dropped;
}

/**
 * The owed marks a scan of `root` settles: every one of its files, but those it could not read
 * (they keep their marks for an import that can). Marks of another vault folder stay.
 */
export function settledByScan(
  owed: readonly OwedMark[],
  root: string,
  scan: { unreadableFolders?: readonly { path: string }[]; unreadableFiles?: readonly { path: string }[] },
): string[] {
  const unreadable = new Set((scan.unreadableFiles ?? []).map((file) => file.path));
  const folders = (scan.unreadableFolders ?? []).map((folder) => `${folder.path}/`);
  return owed
    .map((mark) => mark.path)
    .filter((path) => path.startsWith(`${root}/`) && !unreadable.has(path) && !folders.some((folder) => path.startsWith(folder)));
}

/** The owed marks after a merge: the settled ones gone, the new ones in place of any for the same file. */
export function owedAfter(owed: readonly OwedMark[], found: { owe?: readonly OwedMark[]; settled?: readonly string[] }): OwedMark[] {
  const owe = found.owe ?? [];
  if (owe.length === 0 && (found.settled ?? []).length === 0) return owed as OwedMark[];
  const gone = new Set(found.settled ?? []);
  for (const mark of owe) gone.add(mark.path);
  return [...owed.filter((mark) => !gone.has(mark.path)), ...owe];
}
