// How one object of a free-shape JSON file is read: its title, its description and the
// lists that hold its children. Values are turned into text by their type alone, never
// through members of their own, so a file cannot change how its values read.

const TITLE_KEYS = new Set([
  'name',
  'title',
  'label',
  'header',
  'topic',
  'heading',
  'subject',
  'caption',
  '\u0627\u0644\u0627\u0633\u0645', // the name
  '\u0627\u0644\u0639\u0646\u0648\u0627\u0646', // the title
  '\u0627\u0644\u0645\u0635\u062F\u0631', // the source
  '\u0627\u0644\u0642\u0627\u0639\u062F\u0629', // the rule
  '\u0627\u0644\u0645\u0648\u0636\u0648\u0639', // the subject
]);

const DESCRIPTION_KEYS = new Set([
  'description',
  'desc',
  'details',
  'summary',
  'body',
  'content',
  'notes',
  'explanation',
  '\u0627\u0644\u0648\u0635\u0641', // the description
  '\u0634\u0631\u062D', // explanation
  '\u0627\u0644\u062A\u0641\u0627\u0635\u064A\u0644', // the details
  '\u0627\u0644\u0645\u062D\u062A\u0648\u0649', // the content
]);

export const UNTITLED_NODE = 'Untitled Node';

/** Plain short texts under keys like these are identifiers or settings, not titles. */
const NOT_A_TITLE = /id|uuid|key/;

const SHORT_TITLE_LIMIT = 100;
const LONG_TEXT_LENGTH = 50;

/** A JSON value as text, by its type: nested lists are joined without recursion, so any depth reads. */
export function jsonText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  if (!Array.isArray(value)) return '[object Object]';
  const parts: string[] = [];
  const stack: { list: unknown[]; next: number }[] = [{ list: value, next: 0 }];
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    if (top.next >= top.list.length) {
      stack.pop();
      continue;
    }
    const element = top.list[top.next++];
    if (top.next > 1) parts.push(',');
    if (element === null || element === undefined) continue;
    if (Array.isArray(element)) stack.push({ list: element, next: 0 });
    else parts.push(jsonText(element));
  }
  return parts.join('');
}

export type JsonObject = Record<string, unknown> | unknown[];

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null;
}

/** A list whose first element is an object, a list or null holds children. */
function isChildList(value: unknown): value is unknown[] {
  if (!Array.isArray(value) || value.length === 0) return false;
  const first = value[0];
  return first === null || typeof first === 'object';
}

export interface NodeFields {
  title: string;
  description: string;
  childLists: unknown[][];
}

/** Title, description and child lists of one object, its keys taken in the order JSON.parse gives them. */
export function nodeFields(node: JsonObject): NodeFields {
  const record = node as Record<string, unknown>;
  let title: string | undefined;
  let plainTitle: string | undefined;
  let description: string | undefined;
  let longText: string | undefined;
  const childLists: unknown[][] = [];
  for (const key of Object.keys(record)) {
    const value = record[key];
    const lower = key.toLowerCase();
    if (title === undefined && TITLE_KEYS.has(lower)) title = jsonText(value);
    if (description === undefined && DESCRIPTION_KEYS.has(lower)) description = jsonText(value);
    if (typeof value === 'string') {
      if (plainTitle === undefined && value.length < SHORT_TITLE_LIMIT && !NOT_A_TITLE.test(lower)) plainTitle = value;
      if (longText === undefined && value.length >= LONG_TEXT_LENGTH) longText = value;
    } else if (isChildList(value)) {
      childLists.push(value);
    }
  }
  return {
    title: title ?? plainTitle ?? UNTITLED_NODE,
    description: description ?? longText ?? '',
    childLists,
  };
}
