// The vault writer: records to Markdown files with front matter and wiki links. Every
// member is pure; the time of writing is taken once by the caller (or now, by default),
// so one export stamps every file alike.
import type { ComponentType, CSheet, MasteryLevel, Note } from '../model';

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
// start a comment, a quoted scalar or a new key in Obsidian's reading of the line.
const BREAKS_A_TAG = /[,[\]{}"#\r\n]|: |^'|^\s|\s$/;
// Inside the double quotes of the topic only a quote, a backslash or a line break breaks out.
const BREAKS_A_TOPIC = /["\\\r\n]/;

function yamlTag(tag: string): string {
  return BREAKS_A_TAG.test(tag) ? JSON.stringify(tag) : tag;
}

function yamlTopic(topic: string): string {
  return BREAKS_A_TOPIC.test(topic) ? JSON.stringify(topic) : `"${topic}"`;
}

interface FrontMatterFields {
  component?: string;
  tags?: string[];
  topic?: string;
  modifiedAt?: string;
}

export function generateYAML(record: FrontMatterFields, now: string = new Date().toISOString()): string {
  return [
    '---',
    `component: ${record.component ?? ''}`,
    `tags: [${(record.tags ?? []).map(yamlTag).join(', ')}]`,
    `topic: ${yamlTopic(record.topic ?? '')}`,
    `modifiedAt: ${record.modifiedAt || now}`,
    '---',
    '',
  ].join('\n');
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

export function atomicToMarkdown(note: Note, now?: string): string {
  return [generateYAML(note, now), `# ${note.name}`, '', body(note)].join('\n');
}

export function blockToMarkdown(note: Note, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths, now?: string): string {
  return [generateYAML(note, now), `# ${note.name}`, '', '## Concepts', ...linkLines(note.assetIds, notes, componentPaths), '', body(note)].join(
    '\n',
  );
}

export function protocolName(sheet: CSheet): string {
  return sheet.name || UNTITLED_PROTOCOL;
}

export function cSheetToMarkdown(sheet: CSheet, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths, now?: string): string {
  const intent = sheet.intent;
  const elements = [
    generateYAML({ component: 'C', tags: sheet.tags }, now),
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
    if (links.length > 0) elements.push('## Concepts', ...links);
  }
  return elements.join('\n');
}

const LEVEL_HEADINGS: [MasteryLevel, string][] = [
  ['memorized', '## Memorized'],
  ['practiced', '## Practiced'],
  ['understood', '## Understood'],
];

export function projectToMarkdown(note: Note, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths, now?: string): string {
  const byLevel = new Map<string, string[]>(LEVEL_HEADINGS.map(([level]) => [level, []]));
  for (const [id, level] of Object.entries(note.assignments ?? {})) {
    const linked = own(notes, id);
    const lines = byLevel.get(level);
    if (linked && lines) {
      lines.push(`- ${resolveLink(linked.name, linked.component, componentPaths)}`);
    }
  }
  const elements = [generateYAML(note, now), `# ${note.name}`, ''];
  for (const [level, heading] of LEVEL_HEADINGS) elements.push(heading, ...byLevel.get(level)!, '');
  elements.push(note.description || '');
  return elements.join('\n');
}

function appendMergedBlock(files: VaultFiles, block: Note, notes: Readonly<Record<string, Note>>, componentPaths?: ComponentPaths): void {
  const segment = block.path.slice(block.path.lastIndexOf('/') + 1);
  const path = `${folderPrefix('B', componentPaths)}${cleanName(segment)}.md`;
  let text = files.get(path) ?? `---\ncomponent: B\n---\n# ${segment}\n`;
  text += `\n## ${block.name}\n`;
  if ((block.assetIds ?? []).length > 0) {
    text += '### Concepts\n';
    for (const line of linkLines(block.assetIds, notes, componentPaths)) text += line + '\n';
  }
  files.set(path, text);
}

/**
 * The selected records (all of them when there is no selection) as vault files: A notes,
 * B blocks, protocols, D projects, then E notes, each group in map order. C notes stand
 * for protocols and are never written.
 */
export function generateVaultStructure(
  notes: Readonly<Record<string, Note>>,
  cSheets: Readonly<Record<string, CSheet>>,
  selection?: ReadonlySet<string>,
  componentPaths?: ComponentPaths,
  now: string = new Date().toISOString(),
): VaultFiles {
  const files: VaultFiles = new Map();
  const taking = (id: string) => !selection || selection.has(id);
  const allNotes = Object.values(notes).filter((n) => taking(n.id));
  const ofComponent = (letter: ComponentType) => allNotes.filter((n) => n.component === letter);
  const filePath = (letter: ComponentType, name: string) => `${folderPrefix(letter, componentPaths)}${cleanName(name)}.md`;

  for (const note of ofComponent('A')) files.set(filePath('A', note.name), atomicToMarkdown(note, now));
  for (const note of ofComponent('B')) {
    if (note.path === 'B') files.set(filePath('B', note.name), blockToMarkdown(note, notes, componentPaths, now));
    else appendMergedBlock(files, note, notes, componentPaths);
  }
  for (const sheet of Object.values(cSheets)) {
    if (taking(sheet.id)) files.set(filePath('C', protocolName(sheet)), cSheetToMarkdown(sheet, notes, componentPaths, now));
  }
  for (const note of ofComponent('D')) files.set(filePath('D', note.name), projectToMarkdown(note, notes, componentPaths, now));
  for (const note of ofComponent('E')) files.set(filePath('E', note.name), atomicToMarkdown(note, now));
  return files;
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
};
