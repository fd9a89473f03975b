// Records rebuilt from vault files: a protocol from its intent headings, a project from its
// mastery lists and links, and the component and name a file gives its record.
import type { CSheet, GuidingQuestion, MasteryLevel, Note } from '../model';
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
    description: lines.slice(-5).join('\n').trim(),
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

/** A single letter, in upper case; anything else (a word, a list, true or false) counts as no component. */
export function componentOf(value: FrontmatterValue | undefined): string | undefined {
  if (typeof value !== 'string') return undefined;
  const letter = value.trim().toUpperCase();
  return /^[A-Z]$/.test(letter) ? letter : undefined;
}

export function fileRecordName(fileName: string): string {
  return fileName.slice(0, -'.md'.length);
}
