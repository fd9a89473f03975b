// The vault reader: walks the vault folder, imports the notes whose front matter marks
// them with `vado`, and rebuilds protocols and projects from their files. The scan only
// reads; the markers are set to "done" afterwards, by writeBackMarkers, once the caller
// has merged and saved what was found (docs/vault-import.md).
import type { CSheet, GuidingQuestion, MasteryLevel, Note } from '../model';
import type { DirectoryEntry } from './hostInvoke';
import { HostBridge } from './hostBridge';
import { linkTarget, type ComponentPaths } from './vaultExport';

export type FrontmatterValue = string | string[] | boolean;
export type FrontmatterData = Record<string, FrontmatterValue>;

export interface ParsedFrontmatter {
  data: FrontmatterData;
  content: string;
}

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
}

/** The scan lists and reads text; the write-back reads and writes bytes, so it can leave every other byte alone. */
export interface VaultBridge {
  listDirectory(path: string): Promise<DirectoryEntry[]>;
  readText(path: string): Promise<string>;
  readBytes(path: string): Promise<Uint8Array>;
  /** Replaces the file only while it still holds `unchangedFrom`, so an edit saved meanwhile stays. */
  writeBinary(path: string, bytes: Uint8Array, unchangedFrom: Uint8Array): Promise<void>;
}

export const SKIPPED_FILE_WARNING = 'Skipping cloud/unreadable file: ';
export const WRITE_BACK_FAILED = 'ImportService: Failed to write back vado:done';
export const IMPORTED_MARK = 'done';

interface FrontMatterBlock {
  /** Where the block's lines start and end in the text (the line break before the closing "---" excluded). */
  start: number;
  end: number;
  /** Where the body starts: after the closing line's line break. */
  bodyStart: number;
}

/**
 * "---", at least one line (maybe empty), and a closing "---" line followed by a line break or
 * the end of the text: the shortest such block. (As a pattern: ^---\r?\n([\s\S]*?)\r?\n---(\r?\n|$),
 * found here with indexOf, which is several times faster on long bodies.)
 */
function findFrontMatter(text: string): FrontMatterBlock | null {
  const start = text.startsWith('---\n') ? 4 : text.startsWith('---\r\n') ? 5 : -1;
  if (start < 0) return null;
  for (let at = text.indexOf('\n---', start); at >= 0; at = text.indexOf('\n---', at + 1)) {
    const after = at + 4;
    let bodyStart = -1;
    if (after === text.length) bodyStart = after;
    else if (text[after] === '\n') bodyStart = after + 1;
    else if (text[after] === '\r' && text[after + 1] === '\n') bodyStart = after + 2;
    if (bodyStart < 0) continue;
    const end = at > start && text[at - 1] === '\r' ? at - 1 : at;
    return { start, end, bodyStart };
  }
  return null;
}

// Keys and ids such as "__proto__" or "constructor" are ordinary keys. Only "__proto__" needs
// defining rather than assigning; the rest are assigned, which keeps small objects fast.
function put<T>(target: Record<string, T>, key: string, value: T): void {
  if (key === '__proto__') Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  else target[key] = value;
}

function own<T>(map: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(map, key) ? map[key] : undefined;
}

/** One leading and one trailing quote (double or single) go, each by itself. */
function unquote(text: string): string {
  let s = text;
  if (s.startsWith('"') || s.startsWith("'")) s = s.slice(1);
  if (s.endsWith('"') || s.endsWith("'")) s = s.slice(0, -1);
  return s;
}

/**
 * A value as written: a double-quoted text in the JSON form the vault writer and the
 * write-back use has its escapes decoded (so a value survives any number of round trips);
 * anything else is unquoted.
 */
function scalar(text: string): string {
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"') && text.includes('\\')) {
    try {
      const decoded: unknown = JSON.parse(text);
      if (typeof decoded === 'string') return decoded;
    } catch {
      // not the JSON form (a user's own quoting): unquoted as it stands
    }
  }
  return unquote(text);
}

/** Where a double-quoted piece that starts at `from` ends (after its closing quote), or -1. */
function quotedEnd(text: string, from: number): number {
  for (let i = from + 1; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 92 /* \ */) i++;
    else if (c === 34 /* " */) return i + 1;
  }
  return -1;
}

/**
 * The pieces between commas, each trimmed and read as a scalar. A comma inside a piece in
 * double quotes (the writer's form of a tag holding one) belongs to the piece.
 */
function pieces(text: string): string[] {
  const out: string[] = [];
  let start = 0;
  while (true) {
    let comma = text.indexOf(',', start);
    let lead = start;
    while (lead < text.length && isBlank(text.charCodeAt(lead))) lead++;
    if (text.charCodeAt(lead) === 34 /* " */) {
      const end = quotedEnd(text, lead);
      if (end >= 0) {
        let after = end;
        while (after < text.length && isBlank(text.charCodeAt(after))) after++;
        // a closed quote followed by the end or a comma is one piece, whatever it holds
        if (after === text.length || text.charCodeAt(after) === 44 /* , */) comma = after === text.length ? -1 : after;
      }
    }
    const piece = comma < 0 ? text.slice(start) : text.slice(start, comma);
    out.push(scalar(piece.trim()));
    if (comma < 0) return out;
    start = comma + 1;
  }
}

function readValue(key: string, value: string): FrontmatterValue {
  if (value.startsWith('[') && value.endsWith(']')) {
    const inner = value.slice(1, -1);
    return inner.trim() === '' ? [] : pieces(inner);
  }
  if (value === 'true') return true;
  if (value === 'false') return false;
  if (key === 'tags' && value.includes(',')) return pieces(value);
  return scalar(value);
}

type PairVisitor = (key: string, value: string, lineStart: number, raw: string) => void;

/** Reads a front-matter block line by line: list items to `visitItem`, key lines to `visitPair`. */
function readBlock(block: string, visitItem: (item: string) => void, visitPair: PairVisitor): void {
  let start = 0;
  for (const rawLine of block.split('\n')) {
    const lineStart = start;
    start += rawLine.length + 1;
    const line = rawLine.trim();
    if (line === '' || line.charCodeAt(0) === 35 /* # */) continue;
    if (line.startsWith('- ')) {
      visitItem(unquote(line.slice(2).trim()));
      continue;
    }
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    visitPair(line.slice(0, colon).trim(), line.slice(colon + 1).trim(), lineStart, rawLine.endsWith('\r') ? rawLine.slice(0, -1) : rawLine);
  }
}

/** What String.prototype.trim removes: white space and line terminators. */
function isBlank(code: number): boolean {
  return code === 32 || (code >= 9 && code <= 13) || (code > 127 && /\s/.test(String.fromCharCode(code)));
}

export function parseFrontmatter(text: string): ParsedFrontmatter {
  const match = findFrontMatter(text);
  if (!match) return { data: {}, content: text };
  const data: FrontmatterData = {};
  let list: string[] | null = null;
  // The reading of readBlock, done on positions in the text: this loop runs for every file of
  // a vault, and cutting out only the key and the value keeps it near the cost of a line split.
  const end = match.end;
  for (let pos = match.start; pos <= end; ) {
    let lineEnd = text.indexOf('\n', pos);
    if (lineEnd < 0 || lineEnd > end) lineEnd = end;
    let a = pos;
    let b = lineEnd;
    pos = lineEnd + 1;
    while (a < b && isBlank(text.charCodeAt(a))) a++;
    while (b > a && isBlank(text.charCodeAt(b - 1))) b--;
    if (a === b || text.charCodeAt(a) === 35 /* # */) continue;
    // "- " and its text: a dash alone (a trimmed "- ") is no item
    if (text.charCodeAt(a) === 45 /* - */ && a + 1 < b && text.charCodeAt(a + 1) === 32) {
      // an item counts only while the last key opened a list
      if (list !== null) list.push(scalar(text.slice(a + 2, b).trim()));
      continue;
    }
    const colon = text.indexOf(':', a);
    if (colon < 0 || colon >= b) continue;
    let keyEnd = colon;
    while (keyEnd > a && isBlank(text.charCodeAt(keyEnd - 1))) keyEnd--;
    let valueStart = colon + 1;
    while (valueStart < b && isBlank(text.charCodeAt(valueStart))) valueStart++;
    const key = text.slice(a, keyEnd);
    const value = text.slice(valueStart, b);
    if (value === '') {
      list = [];
      put<FrontmatterValue>(data, key, list);
    } else {
      list = null;
      put(data, key, readValue(key, value));
    }
  }
  const tags = own(data, 'tags');
  if ((typeof tags === 'string' && tags !== '') || tags === true) put<FrontmatterValue>(data, 'tags', [String(tags)]);
  return { data, content: text.slice(match.bodyStart) };
}

function stringifyValue(value: FrontmatterValue | number): string {
  if (Array.isArray(value)) return `[${value.map((item) => JSON.stringify(item)).join(', ')}]`;
  if (typeof value === 'string' && (value.includes(':') || value.includes('#'))) return `"${value}"`;
  return String(value);
}

/** Front matter in the reader's flat form, then the body unchanged. */
export function stringifyFrontmatter(data: FrontmatterData, body: string): string {
  const lines = ['---'];
  for (const [key, value] of Object.entries(data)) {
    const text = stringifyValue(value);
    lines.push(text === '' ? `${key}: ` : `${key}: ${text}`);
  }
  lines.push('---', body);
  return lines.join('\n');
}

const UTF8_BOM = [0xef, 0xbb, 0xbf];
// One character per byte, so that positions in the text are positions in the bytes; the
// front matter's frame ("---", line breaks) is ASCII and reads the same in either decoding.
const byteChars = new TextDecoder('latin1');
const utf8 = new TextDecoder('utf-8');
const utf8Encoder = new TextEncoder();

/**
 * The file's bytes with the value of its last `vado` line set to "done" in place: every other
 * byte (a byte-order mark, bytes that are not UTF-8, comments, block lists, quoting, nested
 * keys, line ends, the body) stays. Null when the front matter has no `vado` key.
 */
export function markImported(bytes: Uint8Array): Uint8Array | null {
  const bom = UTF8_BOM.every((b, i) => bytes[i] === b) ? UTF8_BOM.length : 0;
  const chars = byteChars.decode(bytes.subarray(bom));
  const match = findFrontMatter(chars);
  if (!match) return null;
  // The last `vado` line: where its value may start (after the colon) and where the line ends, in bytes.
  let last: { afterColon: number; end: number; raw: string } | null = null;
  for (let lineStart = match.start; lineStart <= match.end; ) {
    let lineEnd = chars.indexOf('\n', lineStart);
    if (lineEnd < 0 || lineEnd > match.end) lineEnd = match.end;
    const from = lineStart;
    const to = lineEnd;
    // Each line is read as UTF-8 by itself, as the reader sees it: a line feed is never part of a longer sequence.
    readBlock(utf8.decode(bytes.subarray(bom + from, bom + to)), () => {}, (key, _value, _start, raw) => {
      if (key !== 'vado') return;
      const end = to > from && chars[to - 1] === '\r' ? to - 1 : to;
      last = { afterColon: bom + chars.indexOf(':', from) + 1, end: bom + end, raw };
    });
    lineStart = lineEnd + 1;
  }
  if (last === null) return null;
  const { afterColon, end, raw } = last as { afterColon: number; end: number; raw: string };
  const value = raw.slice(raw.indexOf(':') + 1);
  const spacing = /^\s*/.exec(value)![0];
  const trailing = value.trim() === '' ? '' : /\s*$/.exec(value)![0];
  // White space decodes from valid UTF-8 only, so its length in bytes is that of its encoding.
  const valueStart = afterColon + utf8Encoder.encode(spacing).length;
  const valueEnd = end - utf8Encoder.encode(trailing).length;
  const mark = utf8Encoder.encode((spacing === '' ? ' ' : '') + IMPORTED_MARK);
  const out = new Uint8Array(bytes.length - (valueEnd - valueStart) + mark.length);
  out.set(bytes.subarray(0, valueStart));
  out.set(mark, valueStart);
  out.set(bytes.subarray(valueEnd), valueStart + mark.length);
  return out;
}

function text(value: FrontmatterValue | undefined): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function textList(value: FrontmatterValue | undefined): string[] {
  return Array.isArray(value) ? [...value] : [];
}

function labelled(lines: string[], label: string): string {
  const line = lines.find((l) => l.startsWith(label));
  return line === undefined ? '' : line.slice(label.length).trim();
}

export function reconstructCSheet(id: string, name: string, body: string, data: FrontmatterData): CSheet {
  const lines = body.split('\n');
  const questions: GuidingQuestion[] = [];
  let open: { question: string; answer: string[] } | null = null;
  const close = () => {
    if (open) questions.push({ question: open.question, answer: open.answer.join('\n').trim() });
  };
  for (const line of lines) {
    if (line.startsWith('### ')) {
      close();
      open = { question: line.replace('###', '').trim(), answer: [] };
    } else if (open) {
      open.answer.push(line);
    }
  }
  close();
  return {
    id,
    name,
    path: text(own(data, 'path')) ?? 'C',
    intent: {
      statement: labelled(lines, '**Statement:**'),
      mission: labelled(lines, '**Mission:**'),
      vision: labelled(lines, '**Vision:**'),
      questions,
    },
    blocks: [],
  } as unknown as CSheet;
}

/** The target of a line's first wiki link: the text after "[[" up to "|" or "]]". */
function firstLinkTarget(line: string): string | null {
  const open = line.indexOf('[[');
  if (open < 0) return null;
  const from = open + 2;
  const close = line.indexOf(']]', from);
  const bar = line.indexOf('|', from);
  const end = bar >= 0 && (close < 0 || bar < close) ? bar : close;
  return end < 0 ? null : line.slice(from, end);
}

/** The key of an unresolved link: the text after its first "/", or the whole target. */
function linkKey(target: string): string {
  const slash = target.indexOf('/');
  return slash < 0 ? target : target.slice(slash + 1);
}

const LEVELS: [string, MasteryLevel][] = [
  ['## memorized', 'memorized'],
  ['## practiced', 'practiced'],
  ['## understood', 'understood'],
];

/**
 * A project from its file. `resolveLink` maps a link's target to the id of the note it
 * names; a link that names no note keeps its text as the key.
 */
export function reconstructProject(
  id: string,
  name: string,
  body: string,
  data: FrontmatterData,
  resolveLink: (target: string) => string | undefined = () => undefined,
  now: string = new Date().toISOString(),
): Note {
  const lines = body.split('\n');
  const assignments: Record<string, MasteryLevel> = {};
  let level: MasteryLevel | null = null;
  for (const line of lines) {
    const lower = line.toLowerCase();
    const heading = LEVELS.find(([marker]) => lower.includes(marker));
    if (heading) {
      level = heading[1];
      continue;
    }
    if (level === null || !line.includes('[[')) continue;
    const target = firstLinkTarget(line);
    if (target !== null) put(assignments, resolveLink(target) ?? linkKey(target), level);
  }
  return {
    id,
    name,
    description: lines.slice(-5).join('\n').trim(),
    component: 'D',
    assignments,
    linkedNoteIds: [],
    status: 'active',
    tags: textList(own(data, 'tags')),
    createdAt: text(own(data, 'createdAt')) ?? now,
    modifiedAt: text(own(data, 'modifiedAt')) ?? now,
    path: 'D',
  };
}

function isMarked(data: FrontmatterData): boolean {
  const vado = own(data, 'vado');
  return vado === 'yes' || vado === true;
}

/** A single letter, in upper case; anything else (a word, a list, true or false) counts as no component. */
function componentOf(value: FrontmatterValue | undefined): string | undefined {
  if (typeof value !== 'string') return undefined;
  const letter = value.trim().toUpperCase();
  return /^[A-Z]$/.test(letter) ? letter : undefined;
}

function fileRecordName(fileName: string): string {
  return fileName.slice(0, -'.md'.length);
}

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

async function listMarkdownFiles(root: string, bridge: VaultBridge): Promise<VaultFile[]> {
  const files: VaultFile[] = [];
  const walk = async (folder: string) => {
    for (const entry of await bridge.listDirectory(folder)) {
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
  return files;
}

type ReadOutcome = { text: string } | { error: unknown };

function fileId(data: FrontmatterData): string | undefined {
  return text(own(data, 'id'));
}

/**
 * Builds the records of marked files in the order they are added; `finish` resolves the
 * projects' links once every note is known.
 */
function recordCollector(options: ScanOptions) {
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
      const pathVado = text(own(data, 'path_vado'));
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
          tags: textList(own(data, 'tags')),
          nature: text(own(data, 'nature')) ?? 'Foundational',
          topic: text(own(data, 'topic')) ?? 'General',
          createdAt: text(own(data, 'createdAt')) ?? t,
          modifiedAt: text(own(data, 'modifiedAt')) ?? t,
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

  const files = await listMarkdownFiles(root, bridge);
  const records = recordCollector(options);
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
      continue;
    }
    records.add(file, outcome.text);
  }
  return records.finish();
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

/** A file that was edited in the vault after its scan, with the text it holds now. */
export interface ChangedFile {
  pending: PendingWriteBack;
  text: string;
}

export interface WriteBackOutcome {
  /** How many files were marked. */
  marked: number;
  /** Files still marked for import whose text is no longer the one imported: left as they are. */
  changed: ChangedFile[];
}

/**
 * Sets each pending file's marker to "done", one file after another, but only on a file that
 * still holds the text its record was built from: the file is read again first, and one that
 * was edited since (in the user's editor, while the import ran) is left untouched and given
 * back, so the edit can be imported before it is marked. A file unmarked since is left as the
 * user made it. A failure is logged and the next file is tried.
 */
export async function writeBackMarkers(pending: readonly PendingWriteBack[], bridge: VaultBridge = HostBridge): Promise<WriteBackOutcome> {
  let marked = 0;
  const changed: ChangedFile[] = [];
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
      if (now === null || now === file.text) console.error(WRITE_BACK_FAILED, error);
      // edited meanwhile: taken in again as it now reads, or left alone once it is no longer marked
      else if (isMarked(parseFrontmatter(now).data)) changed.push({ pending: file, text: now });
    }
  }
  return { marked, changed };
}

function keyOf(record: RecordKey): string {
  return `${record.map} ${record.id}`;
}

/**
 * The records of files edited since their scan, from the text each holds now. A file that
 * still has no `id` keeps the id its record already has, so the edit replaces that record; a
 * file whose record moves (an `id` added or changed, another component) drops the earlier
 * record, unless another file of the import (`others`) stands for it too.
 */
export function rereadChanged(changed: readonly ChangedFile[], others: readonly PendingWriteBack[], options: ScanOptions = {}): VaultScan {
  const records = recordCollector(options);
  for (const { pending, text } of changed) records.add(pending, text, pending.record.id);
  const scan = records.finish();
  const standing = new Set<string>();
  const changedPaths = new Set<string>();
  for (const { pending } of changed) changedPaths.add(pending.path);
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

export const ImportService = {
  parseFrontmatter,
  stringifyFrontmatter,
  reconstructCSheet,
  reconstructProject,
  scanVault,
  writeBackMarkers,
};
