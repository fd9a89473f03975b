// The vault scan: walks the vault folder, reads its Markdown files and builds the records of
// the notes whose front matter marks them with `vado`. It only reads; the markers are set to
// "done" afterwards (vaultWriteBack.ts), once the caller has merged and saved what was found.
import type { CSheet, Note, OwedMark } from '../model';
import type { DirectoryEntry } from './hostInvoke';
import { HostBridge } from './hostBridge';
import { linkTarget, MERGED_BLOCKS_KEY, type ComponentPaths } from './vaultExport';
import { fileId, isMarked, listValue, own, parseFrontmatter, put, textValue, type FrontmatterData, type FrontmatterValue } from './vaultFrontMatter';
import { componentOf, fileRecordName, noteText, reconstructCSheet, reconstructProject } from './vaultRecords';
import { heldRecord, supersededOwedRecords, textDigest } from './vaultOwedMarks';

/** Where a record of the library stands: its map and its id. */
export interface RecordKey {
  map: 'notes' | 'cSheets';
  id: string;
}

/** The records one scan imported. */
export interface VaultScanResult {
  notes: Record<string, Note>;
  cSheets: Record<string, CSheet>;
  /** Records that an earlier round of the same import stored and that no file stands for any more. */
  dropped?: RecordKey[];
  /** Marks the import owes from now on, kept in the saved library with its records until written. */
  owe?: OwedMark[];
  /** Files whose owed marks are done with: written, or no longer to be written. */
  settled?: string[];
}

/** A file whose marker is still to be set to "done": its absolute path and its name. */
export interface PendingWriteBack {
  path: string;
  name: string;
  /** The text the record was built from: the marker goes only onto a file that still holds it. */
  text: string;
  /** The record the file gave. */
  record: RecordKey;
  /** An earlier import that did not finish took the file in: only its mark is left to write. */
  owed?: boolean;
}

export interface VaultScan extends VaultScanResult {
  /** One per imported file, in the order the files were handled. */
  writeBacks: PendingWriteBack[];
  /** Folders of the vault whose listing failed, in the order they were met: their notes were not read. */
  unreadableFolders?: UnreadablePath[];
  /** Markdown files whose read failed, in listing order: not imported. */
  unreadableFiles?: UnreadablePath[];
}

/** A folder (or file) the scan could not list (or read): its absolute path and the host's reason. */
export interface UnreadablePath {
  path: string;
  error: unknown;
}

/** The scan lists and reads text; the write-back reads and writes bytes, so it can leave every other byte alone. */
export interface VaultBridge {
  /** Gives an empty list for a folder that cannot be listed. */
  listDirectory(path: string): Promise<DirectoryEntry[]>;
  /** Rejects with the host's reason when the folder cannot be listed; the scan uses it when given, to count such folders. */
  readDirectory?(path: string): Promise<DirectoryEntry[]>;
  readText(path: string): Promise<string>;
  readBytes(path: string): Promise<Uint8Array>;
  /** Replaces the file only while it still holds `unchangedFrom`, so an edit saved meanwhile stays. */
  writeBinary(path: string, bytes: Uint8Array, unchangedFrom: Uint8Array): Promise<void>;
}

export const SKIPPED_FILE_WARNING = 'Skipping cloud/unreadable file: ';

interface ProjectFile {
  id: string;
  name: string;
  body: string;
  data: FrontmatterData;
}

export interface ScanOptions {
  bridge?: VaultBridge;
  /**
   * The library's notes, so that project links can name notes that were not imported now, and
   * so that a file that updates a note keeps what the file does not carry.
   */
  knownNotes?: Readonly<Record<string, Note>>;
  /** The library's protocols: a file that updates one keeps what the file does not carry. */
  knownSheets?: Readonly<Record<string, CSheet>>;
  /** The folders links were written with. */
  componentPaths?: ComponentPaths;
  now?: () => string;
  newId?: () => string;
  /** How many reads may be under way at once; records and logs still follow the listing order. */
  readAhead?: number;
  /** Ids that records of this import already hold, so that no file given here takes one of them. */
  takenIds?: Iterable<string>;
  /**
   * The marks an earlier import owes (the saved library's): a file that still holds the text it
   * was taken in with, of a record the library still holds, is only marked; any other keeps
   * its record's id.
   */
  owedMarks?: readonly OwedMark[];
}

function isComponentLetter(letter: string): boolean {
  return /^[A-E]$/.test(letter);
}

/** A folder: a non-empty text, its empty segments ("A/", "/x", "A//x") dropped. */
function folderValue(value: FrontmatterValue | undefined): string | undefined {
  const text = textValue(value);
  if (text === undefined) return undefined;
  if (!text.startsWith('/') && !text.endsWith('/') && !text.includes('//')) return text;
  const folder = text.split('/').filter((segment) => segment !== '').join('/');
  return folder === '' ? undefined : folder;
}

/**
 * Where a note is filed: in its component's tree, which is what that component's view shows.
 * No folder is the component's own; a folder whose first segment is the letter in either case
 * is that folder with the letter as written for the component ("b/Optics" is "B/Optics");
 * any other folder is placed below the letter ("New Notes" is "A/New Notes").
 */
export function placedFolder(folder: string | undefined, component: string): string {
  if (folder === undefined) return component;
  const slash = folder.indexOf('/');
  const first = slash < 0 ? folder : folder.slice(0, slash);
  if (first.toUpperCase() === component) return component + (slash < 0 ? '' : folder.slice(slash));
  return `${component}/${folder}`;
}

/** A merged block file (several blocks' names and links in one file, written by the export): an index, no note. */
function isMergedBlockFile(data: FrontmatterData): boolean {
  return Object.hasOwn(data, MERGED_BLOCKS_KEY);
}

interface VaultFile {
  path: string;
  name: string;
}

type ReadOutcome = { text: string } | { error: unknown };

interface VaultListing {
  files: VaultFile[];
  unreadableFolders: UnreadablePath[];
}

/** Lists a folder; one whose listing fails counts as empty, and, when the bridge says why, is noted. */
async function listFolder(bridge: VaultBridge, folder: string, unreadable: UnreadablePath[]): Promise<DirectoryEntry[]> {
  if (!bridge.readDirectory) return bridge.listDirectory(folder);
  try {
    return await bridge.readDirectory(folder);
  } catch (error) {
    unreadable.push({ path: folder, error });
    return [];
  }
}

async function listMarkdownFiles(root: string, bridge: VaultBridge): Promise<VaultListing> {
  const files: VaultFile[] = [];
  const unreadableFolders: UnreadablePath[] = [];
  const walk = async (folder: string) => {
    for (const entry of await listFolder(bridge, folder, unreadableFolders)) {
      const path = `${folder}/${entry.name}`;
      if (entry.isDirectory) {
        // A symlinked folder may lead back up the tree; the vault's own folders are real ones.
        if (entry.isSymlink || entry.name.startsWith('.') || entry.name === 'node_modules') continue;
        await walk(path);
      } else if (entry.name.endsWith('.md')) {
        files.push({ path, name: entry.name });
      }
    }
  };
  await walk(root);
  return { files, unreadableFolders };
}


/**
 * Builds the records of marked files in the order they are added; `finish` resolves the
 * projects' links once every note is known.
 */
export function recordCollector(options: ScanOptions) {
  const now = options.now ?? (() => new Date().toISOString());
  const newId = options.newId ?? (() => crypto.randomUUID());
  const notes = new Map<string, Note | ProjectFile>();
  const projects = new Set<string>();
  const cSheets = new Map<string, CSheet>();
  const writeBacks: PendingWriteBack[] = [];
  // Ids given to a record of this import, in either map: a protocol's note bears its id too.
  const taken = new Set<string>(options.takenIds ?? []);
  // The id of an owed mark's record stays with that mark's file.
  const reserved = new Map<string, string>();
  for (const mark of options.owedMarks ?? []) reserved.set(mark.id, mark.path);
  const isTaken = (id: string, path: string) => taken.has(id) || (reserved.has(id) && reserved.get(id) !== path);
  return {
    /** `keepId` is the id to give a file without one in place of a fresh id. */
    add(file: VaultFile, fileText: string, keepId?: string): void {
      const { data, content } = parseFrontmatter(fileText);
      if (!isMarked(data) || isMergedBlockFile(data)) return;
      // A file copied in the vault app keeps its front matter, id included: the copy that comes
      // later gets an id of its own, so that no file's text is lost to another's.
      let id = fileId(data) ?? keepId;
      if (id === undefined || isTaken(id, file.path)) id = keepId !== undefined && !isTaken(keepId, file.path) ? keepId : newId();
      taken.add(id);
      const pathVado = folderValue(own(data, 'path_vado'));
      let component = componentOf(own(data, 'component'));
      if (component === undefined && pathVado !== undefined) {
        const first = pathVado.split('/')[0].toUpperCase();
        if (isComponentLetter(first)) component = first;
      }
      component ??= 'A';
      const known = component === 'C' ? own(options.knownSheets ?? {}, id) : own(options.knownNotes ?? {}, id);
      const name = fileRecordName(file.name, known, content, component);

      if (component === 'C') {
        cSheets.set(id, updatedSheet(own(options.knownSheets ?? {}, id), reconstructCSheet(id, name, content, data), data));
      } else if (component === 'D') {
        notes.set(id, { id, name, body: content, data });
        projects.add(id);
      } else {
        const t = now();
        const text = noteText(content, fileRecordName(file.name), component);
        notes.set(id, updatedNote(own(options.knownNotes ?? {}, id), data, {
          id,
          name,
          description: text.slice(0, 300).replace(/\n/g, ' ') + '...',
          content: text,
          path: placedFolder(pathVado, component),
          component: component as Note['component'],
          tags: listValue(own(data, 'tags')),
          nature: textValue(own(data, 'nature')) ?? 'Foundational',
          topic: textValue(own(data, 'topic')) ?? 'General',
          createdAt: textValue(own(data, 'createdAt')) ?? t,
          modifiedAt: textValue(own(data, 'modifiedAt')) ?? t,
        }));
        projects.delete(id);
      }
      writeBacks.push({ path: file.path, name: file.name, text: fileText, record: { map: component === 'C' ? 'cSheets' : 'notes', id } });
    },
    /** A file that still holds the text an earlier import took it in with: its record stands, its mark is owed. */
    owed(file: VaultFile, fileText: string, mark: OwedMark): void {
      taken.add(mark.id);
      writeBacks.push({ path: file.path, name: file.name, text: fileText, record: { map: mark.map, id: mark.id }, owed: true });
    },
    finish(): VaultScan {
      // Projects last, so that their links find notes imported after them as well.
      const resolve = projectLinkResolver(options.knownNotes ?? {}, notes, projects, options.componentPaths);
      const noteRecords: Record<string, Note> = {};
      for (const [id, record] of notes) {
        put(noteRecords, id, projects.has(id) ? projectFrom(record as ProjectFile, resolve, now(), own(options.knownNotes ?? {}, id)) : (record as Note));
      }
      const sheetRecords: Record<string, CSheet> = {};
      for (const [id, sheet] of cSheets) put(sheetRecords, id, sheet);
      return { notes: noteRecords, cSheets: sheetRecords, writeBacks };
    },
  };
}

/**
 * Reads the vault and gives what it would import, with the files whose markers are to be
 * set to "done" once the records are merged and saved. Writes nothing.
 */
export async function scanVault(root: string, options: ScanOptions = {}): Promise<VaultScan> {
  const bridge = options.bridge ?? HostBridge;
  const readAhead = Math.max(1, options.readAhead ?? 8);

  const { files, unreadableFolders } = await listMarkdownFiles(root, bridge);
  const records = recordCollector(options);
  const owedMarks = new Map<string, OwedMark>();
  for (const mark of options.owedMarks ?? []) owedMarks.set(mark.path, mark);
  const unreadableFiles: UnreadablePath[] = [];
  const reads: (Promise<ReadOutcome> | undefined)[] = [];
  let started = 0;
  for (let i = 0; i < files.length; i++) {
    while (started < files.length && started < i + readAhead) {
      reads[started] = bridge.readText(files[started].path).then(
        (text) => ({ text }),
        (error: unknown) => ({ error }),
      );
      started += 1;
    }
    const outcome = await reads[i]!;
    reads[i] = undefined;
    const file = files[i];
    if ('error' in outcome) {
      console.warn(SKIPPED_FILE_WARNING + file.name, outcome.error);
      unreadableFiles.push({ path: file.path, error: outcome.error });
      continue;
    }
    const owed = owedMarks.get(file.path);
    if (owed !== undefined && heldRecord(owed, options) && textDigest(outcome.text) === owed.digest) records.owed(file, outcome.text, owed);
    else records.add(file, outcome.text, owed?.id);
  }
  const scan = records.finish();
  const dropped = supersededOwedRecords(options.owedMarks ?? [], scan.writeBacks, options);
  return { ...scan, ...(dropped.length > 0 ? { dropped } : {}), unreadableFolders, unreadableFiles };
}

function projectFrom(file: ProjectFile, resolve: (target: string) => string | undefined, now: string, known?: Note): Note {
  return updatedNote(known, file.data, reconstructProject(file.id, file.name, file.body, file.data, resolve, now));
}

/**
 * What the vault format does not carry (a note's nature, bibliography, sub-folder and concept
 * links, a project's concepts, a protocol's blocks, media, delivery and sources) is not read
 * from a file. A file that updates a library record of its own kind therefore keeps those from
 * the record, as it keeps the creation time, topic, nature and folder the file does not state:
 * the file's fields are laid over the record.
 */
function updatedNote(known: Note | undefined, data: FrontmatterData, fromFile: Note): Note {
  if (!known || known.component !== fromFile.component) return fromFile;
  const stated = (key: string) => textValue(own(data, key)) !== undefined;
  const record: Note = { ...known, ...fromFile };
  if (!stated('createdAt')) record.createdAt = known.createdAt;
  // the export writes every A and E note straight into its component's folder
  if (folderValue(own(data, 'path_vado')) === undefined && fromFile.component !== 'D') record.path = known.path;
  for (const key of ['topic', 'nature'] as const) {
    if (stated(key)) continue;
    if (known[key] !== undefined) record[key] = known[key];
    else delete record[key];
  }
  // a project's concepts come from its protocol, not from its file
  if (fromFile.component === 'D' && known.linkedNoteIds !== undefined) record.linkedNoteIds = known.linkedNoteIds;
  return record;
}

function updatedSheet(known: CSheet | undefined, fromFile: CSheet, data: FrontmatterData): CSheet {
  if (!known) return fromFile;
  return { ...known, ...fromFile, path: textValue(own(data, 'path')) ?? known.path, blocks: known.blocks };
}

/**
 * Link target to note id, as the writer would have written a link to each note: the
 * library's notes, then the imported ones, the last of several with one target winning
 * (as the last one's text is what the writer leaves in the file).
 */
function projectLinkResolver(
  known: Readonly<Record<string, Note>>,
  imported: Map<string, Note | ProjectFile>,
  projects: Set<string>,
  componentPaths?: ComponentPaths,
): (target: string) => string | undefined {
  const targets = new Map<string, string>();
  for (const note of Object.values(known)) {
    if (!imported.has(note.id)) targets.set(linkTarget(note.name, note.component, componentPaths), note.id);
  }
  for (const [id, record] of imported) {
    const component = projects.has(id) ? 'D' : (record as Note).component;
    targets.set(linkTarget(record.name, component, componentPaths), id);
  }
  return (target) => targets.get(target);
}
