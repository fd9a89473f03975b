// The vault scan: walks the vault folder, reads its Markdown files and builds the records of
// the notes whose front matter marks them with `vado`. It only reads; the markers are set to
// "done" afterwards (vaultWriteBack.ts), once the caller has merged and saved what was found.
import type { CSheet, Note } from '../model';
import type { DirectoryEntry } from './hostInvoke';
import { HostBridge } from './hostBridge';
import { linkTarget, type ComponentPaths } from './vaultExport';
import { fileId, isMarked, listValue, own, parseFrontmatter, put, textValue, type FrontmatterData } from './vaultFrontMatter';
import { componentOf, fileRecordName, reconstructCSheet, reconstructProject } from './vaultRecords';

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
}

/** A file whose marker is still to be set to "done": its absolute path and its name. */
export interface PendingWriteBack {
  path: string;
  name: string;
  /** The text the record was built from: the marker goes only onto a file that still holds it. */
  text: string;
  /** The record the file gave. */
  record: RecordKey;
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
  /** The library's notes, so that project links can name notes that were not imported now. */
  knownNotes?: Readonly<Record<string, Note>>;
  /** The folders links were written with. */
  componentPaths?: ComponentPaths;
  now?: () => string;
  newId?: () => string;
  /** How many reads may be under way at once; records and logs still follow the listing order. */
  readAhead?: number;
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
  return {
    /** `keepId` is the id to give a file without one in place of a fresh id. */
    add(file: VaultFile, fileText: string, keepId?: string): void {
      const { data, content } = parseFrontmatter(fileText);
      if (!isMarked(data)) return;
      const id = fileId(data) ?? keepId ?? newId();
      const name = fileRecordName(file.name);
      const pathVado = textValue(own(data, 'path_vado'));
      let component = componentOf(own(data, 'component'));
      if (component === undefined && pathVado !== undefined) {
        const first = pathVado.split('/')[0].toUpperCase();
        if (/^[A-E]$/.test(first)) component = first;
      }
      component ??= 'A';

      if (component === 'C') {
        cSheets.set(id, reconstructCSheet(id, name, content, data));
      } else if (component === 'D') {
        notes.set(id, { id, name, body: content, data });
        projects.add(id);
      } else {
        const t = now();
        notes.set(id, {
          id,
          name,
          description: content.slice(0, 300).replace(/\n/g, ' ') + '...',
          content,
          path: pathVado ?? 'A',
          component: component as Note['component'],
          tags: listValue(own(data, 'tags')),
          nature: textValue(own(data, 'nature')) ?? 'Foundational',
          topic: textValue(own(data, 'topic')) ?? 'General',
          createdAt: textValue(own(data, 'createdAt')) ?? t,
          modifiedAt: textValue(own(data, 'modifiedAt')) ?? t,
        });
        projects.delete(id);
      }
      writeBacks.push({ path: file.path, name: file.name, text: fileText, record: { map: component === 'C' ? 'cSheets' : 'notes', id } });
    },
    finish(): VaultScan {
      // Projects last, so that their links find notes imported after them as well.
      const resolve = projectLinkResolver(options.knownNotes ?? {}, notes, projects, options.componentPaths);
      const noteRecords: Record<string, Note> = {};
      for (const [id, record] of notes) {
        put(noteRecords, id, projects.has(id) ? projectFrom(record as ProjectFile, resolve, now()) : (record as Note));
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
    records.add(file, outcome.text);
  }
  return { ...records.finish(), unreadableFolders, unreadableFiles };
}

function projectFrom(file: ProjectFile, resolve: (target: string) => string | undefined, now: string): Note {
  return reconstructProject(file.id, file.name, file.body, file.data, resolve, now);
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
