// Records rebuilt from vault files: a protocol from its intent headings, a project from its
// mastery lists and links, a note's text without what the writer adds before it, and the
// component and name a file gives its record.
import type { CSheet, GuidingQuestion, MasteryLevel, Note } from '../model';
import { cleanName } from './vaultExport';
import { listValue, own, put, textValue, type FrontmatterData, type FrontmatterValue } from './vaultFrontMatter';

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
    } else if (line.startsWith('# ')) {
      // The block sections the writer puts after the questions ("# " and the block's name,
      // its concepts): they close the last answer and belong to no question.
      close();
      open = null;
    } else if (open) {
      open.answer.push(line);
    }
  }
  close();
  return {
    id,
    name,
    path: textValue(own(data, 'path')) ?? 'C',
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
    description: projectDescription(lines),
    component: 'D',
    assignments,
    linkedNoteIds: [],
    status: 'active',
    tags: listValue(own(data, 'tags')),
    createdAt: textValue(own(data, 'createdAt')) ?? now,
    modifiedAt: textValue(own(data, 'modifiedAt')) ?? now,
    path: 'D',
  };
}

/** A line of a level's list as the writer writes it: "- " and a wiki link. */
function isLinkItem(line: string): boolean {
  return line.trimStart().startsWith('- ') && line.includes('[[');
}

/**
 * The text after the last level's list, where the writer puts the description. A body without
 * level headings gives its last five lines.
 */
function projectDescription(lines: string[]): string {
  let last = -1;
  lines.forEach((line, i) => {
    const lower = line.toLowerCase();
    if (LEVELS.some(([marker]) => lower.includes(marker))) last = i;
  });
  if (last < 0) return lines.slice(-5).join('\n').trim();
  let from = last + 1;
  while (from < lines.length && isLinkItem(lines[from])) from++;
  return lines.slice(from).join('\n').trim();
}

/** The line without the carriage return a Windows editor leaves before its line feed. */
function bare(line: string): string {
  return line.endsWith('\r') ? line.slice(0, -1) : line;
}

/** One line of `body` from `at`, without its line break, and where the next line starts. */
function lineAt(body: string, at: number): { line: string; after: number; last: boolean } {
  const end = body.indexOf('\n', at);
  const line = bare(end < 0 ? body.slice(at) : body.slice(at, end));
  return { line, after: end < 0 ? body.length : end + 1, last: end < 0 };
}

/**
 * The heading the writer puts first in a body (after the empty line that follows the front
 * matter): the text after "# " and `prefix`, and where the line after it starts. None when the
 * body does not begin so.
 */
function leadingHeading(body: string, prefix = ''): { text: string; after: number } | undefined {
  if (!body.startsWith('#') && !body.startsWith('\n#') && !body.startsWith('\r\n#')) return undefined;
  // Line by line from the front only: a body may be long, and only its first lines matter.
  let read = lineAt(body, 0);
  if (read.line === '' && !read.last) read = lineAt(body, read.after);
  const start = `# ${prefix}`;
  return read.line.startsWith(start) ? { text: read.line.slice(start.length), after: read.after } : undefined;
}

/**
 * A note's own text: the body without what the writer puts before it, so that a note taken
 * through the vault comes back as it went out. That is the empty line after the front matter,
 * the heading "# " and the name (the file's name is its clean form) with the empty line after
 * it, and, in a block's file, the "## Concepts" list (its links are not read back) with the
 * empty line after it. A body that does not begin so is the text as it stands.
 */
export function noteText(body: string, fileName: string, component: string): string {
  const heading = leadingHeading(body);
  if (!heading || cleanName(heading.text) !== fileName) return body;
  let at = heading.after;
  const skip = (test: (line: string) => boolean): boolean => {
    if (at >= body.length) return false;
    const { line, after } = lineAt(body, at);
    if (!test(line)) return false;
    at = after;
    return true;
  };
  skip((line) => line === '');
  if (component === 'B' && skip((line) => line === '## Concepts')) {
    while (skip(isLinkItem));
    skip((line) => line === '');
  }
  return body.slice(at);
}

/**
 * One of the five letters, in upper case; anything else (another letter, a word, a list, true
 * or false) counts as no component, as no view would show a note of it.
 */
export function componentOf(value: FrontmatterValue | undefined): string | undefined {
  if (typeof value !== 'string') return undefined;
  const letter = value.trim().toUpperCase();
  return /^[A-E]$/.test(letter) ? letter : undefined;
}

/** The heading the writer gives a record of this component, before its name. */
const HEADING_PREFIX: Readonly<Record<string, string>> = { C: 'Protocol: ' };

/**
 * The name of the record a file gives: its file name without the final ".md". The writer names
 * each file after the clean form of its record's name (each \ / : * ? " < > | made "_"), so a
 * file that updates a library record (`known`) keeps that record's name while the file's name
 * is its clean form; a file renamed in the vault renames the record, in the spelling of its
 * heading when that heading cleans to the new file name. A file of no record takes its file name.
 */
export function fileRecordName(fileName: string, known?: { name?: unknown }, body?: string, component = ''): string {
  const name = fileName.slice(0, -'.md'.length);
  if (known === undefined) return name;
  if (typeof known.name === 'string' && cleanName(known.name) === name) return known.name;
  const heading = body === undefined ? undefined : leadingHeading(body, HEADING_PREFIX[component] ?? '');
  return heading !== undefined && cleanName(heading.text) === name ? heading.text : name;
}
