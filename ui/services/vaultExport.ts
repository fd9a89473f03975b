// The vault writer: records to Markdown files with front matter and wiki links. Every
// member is pure; the time of writing is taken once by the caller (or now, by default),
// so one export stamps every file alike.
import type { ComponentType, CSheet, MasteryLevel, Note } from '../model';
import { vaultFileKey } from './vaultPaths';

/** Component letter to vault folder, relative to the vault root. */
export type ComponentPaths = Partial<Record<string, string>>;

/** Relative path to Markdown text, in the order each path was first added. */
export type VaultFiles = Map<string, string>;

const UNSAFE_IN_FILE_NAMES = /[\\/:*?"<>|]/g;

/** A record's name as a file name: each character that file systems refuse becomes "_"; nothing else changes. */
export function cleanName(name: string): string {
  return name.replace(UNSAFE_IN_FILE_NAMES, '_');
}

/** How an empty protocol name shows everywhere, its file name included. */
export const UNTITLED_PROTOCOL = 'Untitled Protocol';

function own<T>(map: Readonly<Record<string, T>> | undefined, key: string): T | undefined {
  return map && Object.hasOwn(map, key) ? map[key] : undefined;
}

/** The vault folder of a component: its setting, or the letter when the setting is missing or empty. */
export function componentFolder(letter: string, componentPaths?: ComponentPaths): string {
  return own(componentPaths, letter) || letter;
}

function folderPrefix(letter: string, componentPaths?: ComponentPaths): string {
  const folder = componentFolder(letter, componentPaths);
  return folder.endsWith('/') ? folder : folder + '/';
}

function linkFolder(letter: string, componentPaths?: ComponentPaths): string {
  const folder = componentFolder(letter, componentPaths);
  return folder.endsWith('/') ? folder.slice(0, -1) : folder;
}

/** What a wiki link to a note names, without "[[" and the label: folder, "/", clean name (or the clean name alone). */
export function linkTarget(name: string, component: string, componentPaths?: ComponentPaths): string {
  const folder = linkFolder(component, componentPaths);
  return folder === '' ? cleanName(name) : `${folder}/${cleanName(name)}`;
}

export function resolveLink(name: string, component: string, componentPaths?: ComponentPaths): string {
  const folder = linkFolder(component, componentPaths);
  return folder === '' ? `[[${cleanName(name)}]]` : `[[${folder}/${cleanName(name)}|${name}]]`;
}

// A tag inside the bracket list ends at a comma or "]"; these would cut it short or
// start a comment, a quoted scalar or a new key in a YAML reading of the line. A leading or
// trailing quote would also be taken off by our own reader.
const BREAKS_A_TAG = /[,[\]{}"#\r\n]|: |:$|^'|'$|^\s|\s$/;
// A YAML indicator as the first character makes the plain text a sequence entry, a key, an
// anchor, an alias, a local tag, a block scalar or a directive, or is refused outright.
const INDICATOR_FIRST = /^[-?:,[\]{}#&*!|>'"%@`]/;
// Whole texts that YAML 1.1 or 1.2 reads as another type than a string: booleans, null,
// integers and floats in any of their spellings, dates and times, and the 1.1 value and merge keys.
const OTHER_TYPE = new RegExp(
  '^(?:' +
    [
      'y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF',
      '~|null|Null|NULL|=|<<',
      '[-+]?(?:0b[01_]+|0o?[0-7_]+|0x[0-9a-fA-F_]+)',
      '[-+]?(?:[0-9_.:]*[0-9][0-9_.:]*(?:[eE][-+]?[0-9]+)?|\\.)',
      '[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)',
      '[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:(?:[Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(?:\\.[0-9]*)?(?:[ \\t]*(?:Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?)?',
    ].join('|') +
    ')$',
);
// Characters a YAML stream may not hold unescaped (C0 and C1 controls, line and paragraph
// separators, the byte-order mark, the two non-characters of the basic plane); a YAML 1.1
// reader refuses some of them even inside quotes and takes others as line breaks.
const NOT_PRINTABLE = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\u2028\u2029\ufeff\ufffe\uffff]/;
const NOT_PRINTABLE_ALL = new RegExp(NOT_PRINTABLE.source, 'g');
const LONE_SURROGATE = /[\ud800-\udfff]/u;

// What JSON.stringify would escape; most texts hold none of it.
const JSON_ESCAPED = /["\\\u0000-\u001f\ud800-\udfff]/;

/** Double quotes with JSON escapes, and every character a YAML stream may not hold as \\uXXXX. */
function yamlQuoted(text: string): string {
  const quoted = JSON_ESCAPED.test(text) ? JSON.stringify(text) : `"${text}"`;
  return NOT_PRINTABLE.test(quoted) ? quoted.replace(NOT_PRINTABLE_ALL, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`) : quoted;
}

/** Whether a YAML reader would not take the tag, written plain in a bracket list, as this very text. */
function tagNeedsQuotes(tag: string): boolean {
  if (tag === '' || tag.includes('\t') || BREAKS_A_TAG.test(tag) || INDICATOR_FIRST.test(tag)) return true;
  return OTHER_TYPE.test(tag) || NOT_PRINTABLE.test(tag) || LONE_SURROGATE.test(tag);
}

function yamlTag(tag: string): string {
  return tagNeedsQuotes(tag) ? yamlQuoted(tag) : tag;
}

// The topic is always quoted: only the escapes differ from the plain text in quotes.
function yamlTopic(topic: string): string {
  return yamlQuoted(topic);
}

interface FrontMatterFields {
  /** The record's id, so that an import of the file updates the record instead of adding one. */
  id?: string;
  component?: string;
  tags?: string[];
  topic?: string;
  modifiedAt?: string;
}

/** An id as a YAML value that reads back as the very text, in a YAML reader and in ours: bare when it can be. */
export function yamlId(id: string): string {
  return yamlTag(id);
}

export function generateYAML(record: FrontMatterFields, now: string = new Date().toISOString()): string {
  const lines = [
    '---',
    `component: ${record.component ?? ''}`,
    `tags: [${(record.tags ?? []).map(yamlTag).join(', ')}]`,
    `topic: ${yamlTopic(record.topic ?? '')}`,
    `modifiedAt: ${record.modifiedAt || now}`,
  ];
  if (record.id !== undefined) lines.push(`id: ${yamlId(record.id)}`);
  lines.push('---', '');
  return lines.join('\n');
}

function body(note: Note): string {
  return note.content || note.description || '';
}

function linkLines(ids: readonly string[] | undefined, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths): string[] {
  const lines: string[] = [];
  for (const id of ids ?? []) {
    const linked = own(notes, id);
    if (linked) lines.push(`- ${resolveLink(linked.name, linked.component, componentPaths)}`);
  }
  return lines;
}

/** A file of one record: its front matter and the text after it (the elements after the front matter, joined). */
interface OwnFile {
  frontMatter: string;
  body: string;
}

function ownFile(frontMatter: string, elements: string[]): OwnFile {
  return { frontMatter, body: elements.join('\n') };
}

function fileText(file: OwnFile): string {
  return `${file.frontMatter}\n${file.body}`;
}

function atomicFile(note: Note, now?: string): OwnFile {
  return ownFile(generateYAML(note, now), [`# ${note.name}`, '', body(note)]);
}

export function atomicToMarkdown(note: Note, now?: string): string {
  return fileText(atomicFile(note, now));
}

function blockFile(note: Note, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths, now?: string): OwnFile {
  return ownFile(generateYAML(note, now), [`# ${note.name}`, '', '## Concepts', ...linkLines(note.assetIds, notes, componentPaths), '', body(note)]);
}

export function blockToMarkdown(note: Note, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths, now?: string): string {
  return fileText(blockFile(note, notes, componentPaths, now));
}

export function protocolName(sheet: CSheet): string {
  return sheet.name || UNTITLED_PROTOCOL;
}

function cSheetFile(sheet: CSheet, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths, now?: string): OwnFile {
  const intent = sheet.intent;
  const elements = [
    `# Protocol: ${protocolName(sheet)}`,
    '',
    '## Intent',
    `**Statement:** ${intent.statement}`,
    `**Mission:** ${intent.mission}`,
    `**Vision:** ${intent.vision}`,
    '',
    '## Questions',
  ];
  for (const q of intent.questions) elements.push(`### ${q.question}\n${q.answer}\n`);
  for (const blockId of sheet.blocks) {
    const block = own(notes, blockId);
    if (!block) continue;
    elements.push(`\n# ${block.name}`);
    const links = linkLines(block.assetIds, notes, componentPaths);
    if (links.length === 0) continue;
    // one push per line: a block may link more concepts than a call takes arguments
    elements.push('## Concepts');
    for (const link of links) elements.push(link);
  }
  return ownFile(generateYAML({ id: sheet.id, component: 'C', tags: sheet.tags }, now), elements);
}

export function cSheetToMarkdown(sheet: CSheet, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths, now?: string): string {
  return fileText(cSheetFile(sheet, notes, componentPaths, now));
}

const LEVEL_HEADINGS: [MasteryLevel, string][] = [
  ['memorized', '## Memorized'],
  ['practiced', '## Practiced'],
  ['understood', '## Understood'],
];

function projectFile(note: Note, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths, now?: string): OwnFile {
  const byLevel = new Map<string, string[]>(LEVEL_HEADINGS.map(([level]) => [level, []]));
  for (const [id, level] of Object.entries(note.assignments ?? {})) {
    const linked = own(notes, id);
    const lines = byLevel.get(level);
    if (linked && lines) {
      lines.push(`- ${resolveLink(linked.name, linked.component, componentPaths)}`);
    }
  }
  const elements = [`# ${note.name}`, ''];
  for (const [level, heading] of LEVEL_HEADINGS) {
    elements.push(heading);
    for (const line of byLevel.get(level)!) elements.push(line);
    elements.push('');
  }
  elements.push(note.description || '');
  return ownFile(generateYAML(note, now), elements);
}

export function projectToMarkdown(note: Note, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths, now?: string): string {
  return fileText(projectFile(note, notes, componentPaths, now));
}

/** A record as the export names it to the user. */
export interface VaultRecord {
  id: string;
  name: string;
  type: 'Note' | 'Protocol';
}

/**
 * A file that the own texts of several records went to. Only the last one's text is in it
 * (with any merged blocks of that file); the others are not written at all.
 */
export interface SharedVaultFile {
  path: string;
  kept: VaultRecord;
  dropped: VaultRecord[];
}

/** The export's files, and the records that lose their file to a later record. */
export interface VaultPlan {
  files: VaultFiles;
  shared: SharedVaultFile[];
}

/** What goes into one file, kept apart until the end so that no part replaces another. */
interface FileParts {
  path: string;
  own?: { record: VaultRecord; file: OwnFile; sectionsBefore: number };
  dropped?: VaultRecord[];
  /** "# " + the last path segment of the first merged block. */
  heading?: string;
  sections?: string[];
  /** The ids of the merged blocks, one per section. */
  mergedIds?: string[];
}

// Outside ASCII the case and normalization forms below can join two names; inside it only case.
const NOT_ASCII = /[^\u0000-\u007f]/;

/**
 * One text for every spelling of a path that the disks a vault lives on take for one file:
 * NTFS and exFAT compare names through an upper-case table, APFS (case-insensitive, as a Mac
 * formats it) through Unicode case folding and without regard to normalization, so "Café"
 * written precomposed (NFC) and decomposed (NFD) is one name there. The vault may be synced to
 * any of them, so the key joins all of it on every platform: Unicode's canonical caseless match,
 * the case fold of the NFD form compared in NFC. JS has no case fold; lower, upper, then lower
 * case gives the same classes as full case folding for every single code point (ß, ẞ and "ss"; ς and σ;
 * ſ and s; the Kelvin sign and k), except that it also joins the dotless ı with i and I, as
 * NTFS's table does. NFKC would go further than any of these disks ("x²" and "x2", "½" and
 * "1⁄2" are two files on all of them). A name joined here that one disk would keep apart costs a
 * question; one kept apart that the disk joins costs a record without a word.
 */
export function sameFileKey(path: string): string {
  const key = vaultFileKey(path);
  return NOT_ASCII.test(key) ? key.normalize('NFD').toLowerCase().toUpperCase().toLowerCase().normalize('NFC') : key.toLowerCase();
}

function mergedSection(block: Note, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths): string {
  let text = `\n## ${block.name}\n`;
  if ((block.assetIds ?? []).length > 0) {
    text += '### Concepts\n';
    for (const line of linkLines(block.assetIds, notes, componentPaths)) text += line + '\n';
  }
  return text;
}

/**
 * The front-matter key that names the blocks of a merged block file, in the order of their
 * sections. Such a file is an index the export builds from those blocks: it holds neither their
 * text nor anything else the library lacks, so the import takes nothing from it.
 */
export const MERGED_BLOCKS_KEY = 'merged_blocks';

// A merged block file begins with this front matter; an own file that joins it brings its own.
function mergedFrontMatter(ids: readonly string[]): string {
  return `---\ncomponent: B\n${mergedBlocksLine(ids)}---\n`;
}

function mergedBlocksLine(ids: readonly string[]): string {
  return `${MERGED_BLOCKS_KEY}: [${ids.map(yamlId).join(', ')}]\n`;
}

/**
 * An own file and merged blocks in one file keep the order they came in: an own file that
 * comes after merged blocks puts its front matter first (it holds the merged file's one key),
 * and its text after those blocks.
 */
function partsText(parts: FileParts): string {
  const { own, sections = [] } = parts;
  if (!own) return `${mergedFrontMatter(parts.mergedIds ?? [])}${parts.heading}\n${sections.join('')}`;
  if (sections.length === 0) return fileText(own.file);
  const before = sections.slice(0, own.sectionsBefore).join('');
  const after = sections.slice(own.sectionsBefore).join('');
  // The file holds merged blocks as well, so it is an index too: the import would take the
  // sections into the own block's text and the next export would add them again.
  const file = { ...own.file, frontMatter: withMergedBlocks(own.file.frontMatter, parts.mergedIds ?? []) };
  return own.sectionsBefore === 0 ? fileText(file) + after : `${file.frontMatter}${parts.heading}\n${before}\n${file.body}${after}`;
}

/** Front matter as generateYAML writes it, with the merged blocks' key before its closing line. */
function withMergedBlocks(frontMatter: string, ids: readonly string[]): string {
  const closing = frontMatter.lastIndexOf('---\n');
  return `${frontMatter.slice(0, closing)}${mergedBlocksLine(ids)}${frontMatter.slice(closing)}`;
}

/**
 * The selected records (all of them when there is no selection) as vault files: A notes,
 * B blocks, protocols, D projects, then E notes, each group in map order. C notes stand
 * for protocols and are never written. Paths that name one file below the vault folder
 * ("A/x.md", "./A//x.md", "a/X.md", an NFD spelling of the name) are one file, under the
 * spelling that came first, with the later record's text: this is what a disk that joins the
 * names keeps, and the records left out are named instead of lost without a word.
 */
export function planVaultStructure(
  notes: Readonly<Record<string, Note>>,
  cSheets: Readonly<Record<string, CSheet>>,
  selection?: ReadonlySet<string>,
  componentPaths?: ComponentPaths,
  now: string = new Date().toISOString(),
): VaultPlan {
  const byFile = new Map<string, FileParts>();
  const partsAt = (path: string): FileParts => {
    const key = sameFileKey(path);
    let parts = byFile.get(key);
    if (!parts) byFile.set(key, (parts = { path }));
    return parts;
  };
  const setOwn = (path: string, record: VaultRecord, file: OwnFile) => {
    const parts = partsAt(path);
    // a later record's own text takes the place of the earlier one's
    if (parts.own) (parts.dropped ??= []).push(parts.own.record);
    parts.own = { record, file, sectionsBefore: parts.own?.sectionsBefore ?? parts.sections?.length ?? 0 };
  };
  const appendMerged = (block: Note) => {
    const segment = block.path.slice(block.path.lastIndexOf('/') + 1);
    const parts = partsAt(`${folderPrefix('B', componentPaths)}${cleanName(segment)}.md`);
    parts.heading ??= `# ${segment}`;
    (parts.sections ??= []).push(mergedSection(block, notes, componentPaths));
    (parts.mergedIds ??= []).push(block.id);
  };

  const taking = (id: string) => !selection || selection.has(id);
  const allNotes = Object.values(notes).filter((n) => taking(n.id));
  const ofComponent = (letter: ComponentType) => allNotes.filter((n) => n.component === letter);
  const filePath = (letter: ComponentType, name: string) => `${folderPrefix(letter, componentPaths)}${cleanName(name)}.md`;
  const asNote = (n: Note): VaultRecord => ({ id: n.id, name: n.name, type: 'Note' });

  for (const note of ofComponent('A')) setOwn(filePath('A', note.name), asNote(note), atomicFile(note, now));
  for (const note of ofComponent('B')) {
    if (note.path === 'B') setOwn(filePath('B', note.name), asNote(note), blockFile(note, notes, componentPaths, now));
    else appendMerged(note);
  }
  for (const sheet of Object.values(cSheets)) {
    if (!taking(sheet.id)) continue;
    const record: VaultRecord = { id: sheet.id, name: sheet.name, type: 'Protocol' };
    setOwn(filePath('C', protocolName(sheet)), record, cSheetFile(sheet, notes, componentPaths, now));
  }
  for (const note of ofComponent('D')) setOwn(filePath('D', note.name), asNote(note), projectFile(note, notes, componentPaths, now));
  for (const note of ofComponent('E')) setOwn(filePath('E', note.name), asNote(note), atomicFile(note, now));

  const files: VaultFiles = new Map();
  const shared: SharedVaultFile[] = [];
  for (const parts of byFile.values()) {
    files.set(parts.path, partsText(parts));
    if (parts.dropped) shared.push({ path: parts.path, kept: parts.own!.record, dropped: parts.dropped });
  }
  return { files, shared };
}

export function generateVaultStructure(
  notes: Readonly<Record<string, Note>>,
  cSheets: Readonly<Record<string, CSheet>>,
  selection?: ReadonlySet<string>,
  componentPaths?: ComponentPaths,
  now: string = new Date().toISOString(),
): VaultFiles {
  return planVaultStructure(notes, cSheets, selection, componentPaths, now).files;
}

export const VaultExportService = {
  cleanName,
  generateYAML,
  resolveLink,
  atomicToMarkdown,
  blockToMarkdown,
  cSheetToMarkdown,
  projectToMarkdown,
  generateVaultStructure,
  planVaultStructure,
};
