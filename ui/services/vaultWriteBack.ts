// The write-back: each imported file's marker set to "done", only while the file still holds
// the text its record was built from, and the records of files edited during the import.
import { HostBridge } from './hostBridge';
import { fileId, isMarked, parseFrontmatter } from './vaultFrontMatter';
import { markImported } from './vaultMarker';
import { keyOf } from './vaultOwedMarks';
import { recordCollector, type PendingWriteBack, type RecordKey, type ScanOptions, type VaultBridge, type VaultScan } from './vaultScan';

export const WRITE_BACK_FAILED = 'ImportService: Failed to write back vado:done';
const utf8 = new TextDecoder('utf-8');

/** A file that was edited in the vault after its scan, with the text it holds now. */
export interface ChangedFile {
  pending: PendingWriteBack;
  text: string;
}

/** A file whose marker could not be written (the host refused the write, or the file is gone): left at "yes". */
export interface UnmarkedFile extends ChangedFile {
  /** The failure of the read or the write. */
  error: unknown;
}

export interface WriteBackOutcome {
  /** How many files were marked. */
  marked: number;
  /** Files still marked for import whose text is no longer the one imported: left as they are. */
  changed: ChangedFile[];
  /**
   * Files that still hold the text imported, or could not be read again, and whose marker could
   * not be written: with the text they hold now, or the one imported when they cannot be read.
   */
  unmarked: UnmarkedFile[];
}

/**
 * Sets each pending file's marker to "done", one file after another, but only on a file that
 * still holds the text its record was built from: the file is read again first, and one that
 * was edited since (in the user's editor, while the import ran) is left untouched and given
 * back, so the edit can be imported before it is marked. A file unmarked since is left as the
 * user made it. A failed read or write is logged, the file given back in `unmarked`, and the
 * next file is tried.
 */
export async function writeBackMarkers(pending: readonly PendingWriteBack[], bridge: VaultBridge = HostBridge): Promise<WriteBackOutcome> {
  let marked = 0;
  const changed: ChangedFile[] = [];
  const unmarked: UnmarkedFile[] = [];
  for (const file of pending) {
    try {
      const bytes = await bridge.readBytes(file.path);
      // Decoded as the scan decodes, so a file compares equal exactly when it gives the same record.
      const now = utf8.decode(bytes);
      if (!isMarked(parseFrontmatter(now).data)) continue;
      if (now !== file.text) {
        changed.push({ pending: file, text: now });
        continue;
      }
      const current = markImported(bytes);
      if (current === null) continue;
      // The host compares again right before the new bytes take the file's name, so an edit
      // saved after the read above is kept, and refuses the write.
      await bridge.writeBinary(file.path, current, bytes);
      marked += 1;
    } catch (error) {
      const now = await bridge.readBytes(file.path).then((b) => utf8.decode(b), () => null);
      if (now === null || now === file.text) {
        // read-only, or renamed or removed since the scan: it stays at "yes" for the next import
        console.error(WRITE_BACK_FAILED, error);
        unmarked.push({ pending: file, text: now ?? file.text, error });
      }
      // edited meanwhile: taken in again as it now reads, or left alone once it is no longer marked
      else if (isMarked(parseFrontmatter(now).data)) changed.push({ pending: file, text: now });
    }
  }
  return { marked, changed, unmarked };
}

/**
 * The records of files edited since their scan, from the text each holds now. A file that
 * still has no `id` keeps the id its record already has, so the edit replaces that record; a
 * file whose record moves (an `id` added or changed, another component) drops the earlier
 * record, unless another file of the import (`others`) stands for it too.
 */
export function rereadChanged(changed: readonly ChangedFile[], others: readonly PendingWriteBack[], options: ScanOptions = {}): VaultScan {
  const changedPaths = new Set<string>();
  for (const { pending } of changed) changedPaths.add(pending.path);
  // The ids the other files' records hold stay theirs: a changed file that names one gets its own.
  const takenIds: string[] = [];
  for (const file of others) if (!changedPaths.has(file.path)) takenIds.push(file.record.id);
  const records = recordCollector({ ...options, takenIds });
  for (const { pending, text } of changed) records.add(pending, text, pending.record.id);
  const scan = records.finish();
  const standing = new Set<string>();
  for (const file of others) if (!changedPaths.has(file.path)) standing.add(keyOf(file.record));
  for (const file of scan.writeBacks) standing.add(keyOf(file.record));
  const dropped: RecordKey[] = [];
  for (const { pending } of changed) {
    const key = keyOf(pending.record);
    if (!standing.has(key)) {
      standing.add(key);
      dropped.push(pending.record);
    }
  }
  return { ...scan, dropped };
}

/**
 * For files left unmarked because they kept changing: the records to take out again. The next
 * import gives such a file the id its text names, or a fresh one when it names none, so a
 * record stored under any other id would stand beside it as a second copy. A record that
 * another file of the import (`others`) stands for stays.
 */
export function recordsOfLeftFiles(left: readonly ChangedFile[], others: readonly PendingWriteBack[]): RecordKey[] {
  const leftPaths = new Set<string>();
  for (const { pending } of left) leftPaths.add(pending.path);
  const standing = new Set<string>();
  for (const file of others) if (!leftPaths.has(file.path)) standing.add(keyOf(file.record));
  const dropped: RecordKey[] = [];
  for (const { pending, text } of left) {
    const key = keyOf(pending.record);
    if (fileId(parseFrontmatter(text).data) === pending.record.id || standing.has(key)) continue;
    standing.add(key);
    dropped.push(pending.record);
  }
  return dropped;
}
