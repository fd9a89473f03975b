// How the extraction dialog reads a tree of free shape written by the model, names its
// nodes by position, and edits it. Entries of section or concept lists that are not objects
// are skipped everywhere (shown, selected and synced alike); positions still count them, so a
// node's key stays the same whatever its neighbours hold.

export type Section = Record<string, unknown>;
export type Concept = Record<string, unknown>;
/** "r0", "r0.s2", "r0.s2.c0": top-level section, child section, concept, by index. */
export type ExtractionNodeKey = string;

export const UNNAMED_SECTION = 'Unnamed Section';

const TITLE_KEYS = new Set(
  ['name', 'title', 'label', 'header', 'topic', 'heading', 'subject', 'caption', 'section', 'chapter', 'الاسم', 'العنوان', 'المصدر', 'القاعدة', 'الموضوع'].map(
    (k) => k.toLowerCase(),
  ),
);
const DESCRIPTION_KEYS = new Set(
  ['description', 'desc', 'details', 'summary', 'body', 'content', 'notes', 'explanation', 'الوصف', 'شرح', 'التفاصيل', 'المحتوى'].map((k) =>
    k.toLowerCase(),
  ),
);
const NOT_TITLE_PARTS = ['id', 'uuid', 'key'];

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The first key whose whole name is one of the title names, letter case ignored. */
export function titleKey(section: Section): string | undefined {
  return Object.keys(section).find((k) => TITLE_KEYS.has(k.toLowerCase()));
}

/** The section's title value, unchanged (it may be any JSON value). */
export function sectionTitle(section: unknown): unknown {
  if (!isObject(section)) return UNNAMED_SECTION;
  const key = titleKey(section);
  if (key !== undefined) return section[key];
  const fallback = Object.keys(section).find((k) => {
    const value = section[k];
    const name = k.toLowerCase();
    return typeof value === 'string' && value.length < 100 && !NOT_TITLE_PARTS.some((part) => name.includes(part));
  });
  return fallback === undefined ? UNNAMED_SECTION : section[fallback];
}

export function sectionDescription(section: unknown): unknown {
  if (!isObject(section)) return '';
  const keys = Object.keys(section);
  const key = keys.find((k) => DESCRIPTION_KEYS.has(k.toLowerCase())) ?? keys.find((k) => typeof section[k] === 'string' && (section[k] as string).length >= 50);
  return key === undefined ? '' : section[key];
}

/** The key of the child-section list: the first list-valued key other than `concepts`. */
function childListKey(section: Section): string | undefined {
  return Object.keys(section).find((k) => k !== 'concepts' && Array.isArray(section[k]));
}

/** Child sections with their indexes in the list; entries that are not objects are left out. */
export function childSections(section: Section): [number, Section][] {
  const key = childListKey(section);
  return key === undefined ? [] : objectEntries(section[key] as unknown[]);
}

export function concepts(section: Section): [number, Concept][] {
  return Array.isArray(section.concepts) ? objectEntries(section.concepts) : [];
}

export function topSections(tree: readonly unknown[]): [number, Section][] {
  return objectEntries(tree);
}

function objectEntries(list: readonly unknown[]): [number, Record<string, unknown>][] {
  const out: [number, Record<string, unknown>][] = [];
  list.forEach((entry, i) => {
    if (isObject(entry)) out.push([i, entry]);
  });
  return out;
}

export const childKey = (key: ExtractionNodeKey, index: number) => `${key}.s${index}`;
export const conceptKey = (key: ExtractionNodeKey, index: number) => `${key}.c${index}`;

/** A value as the dialog shows and stores it: texts as they are, nothing as the empty text, the rest as JSON. */
export function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value === undefined || value === null) return '';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** The keys of a section, its descendant sections and all of their concepts. */
export function subtreeKeys(section: Section, key: ExtractionNodeKey, into: ExtractionNodeKey[] = []): ExtractionNodeKey[] {
  into.push(key);
  for (const [j, child] of childSections(section)) subtreeKeys(child, childKey(key, j), into);
  for (const [k] of concepts(section)) into.push(conceptKey(key, k));
  return into;
}

export function allKeys(tree: readonly unknown[]): Set<ExtractionNodeKey> {
  const keys: ExtractionNodeKey[] = [];
  for (const [i, section] of topSections(tree)) subtreeKeys(section, `r${i}`, keys);
  return new Set(keys);
}

/** A section's toggle sets its whole subtree to the opposite of the section's own state. */
export function toggleSection(selection: ReadonlySet<string>, section: Section, key: ExtractionNodeKey): Set<string> {
  const next = new Set(selection);
  const on = !selection.has(key);
  for (const k of subtreeKeys(section, key)) {
    if (on) next.add(k);
    else next.delete(k);
  }
  return next;
}

export function toggleConcept(selection: ReadonlySet<string>, key: ExtractionNodeKey): Set<string> {
  const next = new Set(selection);
  if (!next.delete(key)) next.add(key);
  return next;
}

type Step = { kind: 's' | 'c'; index: number };

function parseKey(key: ExtractionNodeKey): { root: number; steps: Step[] } | null {
  const [head, ...rest] = key.split('.');
  if (!/^r\d+$/.test(head)) return null;
  const steps: Step[] = [];
  for (const part of rest) {
    if (!/^[sc]\d+$/.test(part)) return null;
    steps.push({ kind: part[0] as 's' | 'c', index: Number(part.slice(1)) });
  }
  return { root: Number(head.slice(1)), steps };
}

/**
 * The tree with the node under `key` renamed: a section's title key (or a new `name` when its
 * title came from a fallback), a concept's `name`. The tree given stays as it was; only the
 * objects and lists on the way to the node are new, the rest is shared, so a keystroke costs
 * the depth of the node rather than the size of the tree. A key naming no node changes nothing.
 */
export function renameNode(tree: readonly unknown[], key: ExtractionNodeKey, text: string): unknown[] {
  const parsed = parseKey(key);
  if (!parsed) return [...tree];
  const replaced = renameIn(tree[parsed.root], parsed.steps, text);
  if (replaced === undefined) return [...tree];
  const next = [...tree];
  next[parsed.root] = replaced;
  return next;
}

function renameIn(node: unknown, steps: Step[], text: string): Record<string, unknown> | undefined {
  if (!isObject(node)) return undefined;
  if (steps.length === 0) return { ...node, [titleKey(node) ?? 'name']: text };
  const [step, ...rest] = steps;
  const listKey = step.kind === 'c' ? 'concepts' : childListKey(node);
  const list = listKey === undefined ? undefined : node[listKey];
  if (!Array.isArray(list)) return undefined;
  let entry: Record<string, unknown> | undefined;
  if (step.kind === 'c') {
    if (rest.length > 0 || !isObject(list[step.index])) return undefined;
    entry = { ...(list[step.index] as Concept), name: text };
  } else {
    entry = renameIn(list[step.index], rest, text);
  }
  if (entry === undefined) return undefined;
  const nextList = [...list];
  nextList[step.index] = entry;
  return { ...node, [listKey as string]: nextList };
}
