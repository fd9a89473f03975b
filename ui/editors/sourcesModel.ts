// Pure rules of the protocol editor's Sources tab: protocol tags, the notes the tab can
// see before they are stored, the confirm step's records and root blocks, the block
// search and the walk that applies the protocol's tags to its linked structure.
import type { HierarchyImport, MetadataUpdate, Note } from '../model';
import type { TopicClassification } from '../services/aiService';
import type { GainedLinks, MappedHierarchy, MappedRecords } from './mapJsonHierarchy';

/** A confirmed import, stored when the protocol is saved. */
export interface StagedImport {
  data: MappedRecords;
  aPath: string;
  bPath: string;
  /** Links that library blocks gained in this import, written after the imports on save. */
  gainedLinks: GainedLinks[];
}

export type Sandbox = MappedHierarchy;

/** The tag text cut at every ",", pieces trimmed, empty pieces dropped; repeated tags stay. */
export function parseTags(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((x, i) => x === b[i]);
}

/** The tag text kept as typed while it gives the protocol's tags; otherwise the tags joined. */
export function tagTextFor(tags: readonly string[] | undefined, text: string): string {
  const wanted = tags ?? [];
  return sameList(parseTags(text), wanted) ? text : wanted.join(', ');
}

/** Own tags followed by the protocol's, each tag once. */
export function withTags(own: readonly string[] | undefined, added: readonly string[]): string[] {
  return [...new Set([...(own ?? []), ...added])];
}

/** The library followed by every staged import's blocks and then its concepts, in staging order. */
export function knownNotes(library: Note[], staged: readonly StagedImport[]): Note[] {
  if (staged.length === 0) return library;
  return [...library, ...staged.flatMap((s) => [...s.data.blocks, ...s.data.assets])];
}

/**
 * Topic of the first classification of each name. An answer of another shape than a list
 * of text names and topics counts as none, entry by entry.
 */
export function topicsByName(answer: TopicClassification | null | undefined): Map<string, string> {
  const topics = new Map<string, string>();
  const list = (answer as { classifications?: unknown } | null | undefined)?.classifications;
  if (!Array.isArray(list)) return topics;
  for (const entry of list) {
    const { name, topic } = (entry ?? {}) as { name?: unknown; topic?: unknown };
    if (typeof name === 'string' && typeof topic === 'string' && !topics.has(name)) topics.set(name, topic);
  }
  return topics;
}

/** The note with the bibliography set, or without one; never through `delete`, which slows every later access. */
function withBibliography(note: Note, bibliography: string | undefined): Note {
  if (bibliography !== undefined) return { ...note, bibliography };
  if (!('bibliography' in note)) return note;
  const { bibliography: dropped, ...rest } = note;
  void dropped;
  return rest;
}

/** The sandbox's records as the confirm step stores them: topics, the protocol's tags and bibliography. */
export function stagedImport(
  sandbox: Sandbox,
  tags: readonly string[],
  bibliography: string | undefined,
  topics: Map<string, string>,
  aPath: string,
  bPath: string,
): StagedImport {
  const dress = (note: Note) => withBibliography({ ...note, tags: withTags(note.tags, tags) }, bibliography);
  const assets = sandbox.hierarchy.assets.map((a) => dress(topics.has(a.name) ? { ...a, topic: topics.get(a.name) } : a));
  return { data: { assets, blocks: sandbox.hierarchy.blocks.map(dress) }, aPath, bPath, gainedLinks: sandbox.gainedLinks };
}

/**
 * New blocks of the sandbox that nothing lists as a sub-block: no sandbox block, no known
 * block and no link a library block gained in this import or a staged one.
 */
export function rootBlocks(sandbox: Sandbox, known: readonly Note[], staged: readonly StagedImport[]): string[] {
  const listed = new Set<string>();
  const add = (ids: readonly string[] | undefined) => ids?.forEach((id) => listed.add(id));
  for (const block of sandbox.hierarchy.blocks) add(block.subBlockIds);
  for (const note of known) if (note.component === 'B') add(note.subBlockIds);
  for (const g of [...sandbox.gainedLinks, ...staged.flatMap((s) => s.gainedLinks)]) add(g.subBlockIds);
  return sandbox.hierarchy.blocks.filter((b) => !listed.has(b.id)).map((b) => b.id);
}

/** The name a nameless protocol takes from an import: its first block that no block of it lists. */
export function firstRootName(hierarchy: HierarchyImport): string | undefined {
  const listed = new Set(hierarchy.blocks.flatMap((b) => b.subBlockIds ?? []));
  return hierarchy.blocks.find((b) => !listed.has(b.id))?.name;
}

/** The text of a chosen JSON file without surrounding white space or a leading byte-order mark. */
export function cleanJsonText(text: string): string {
  return text.replace(/^\uFEFF/, '').trim();
}

export interface SearchableNote {
  note: Note;
  lower: string;
}

/** The B notes among the known notes, with their names in lower case, once per change of the notes. */
export function searchableBlocks(known: readonly Note[]): SearchableNote[] {
  return known.filter((n) => n.component === 'B').map((note) => ({ note, lower: String(note.name ?? '').toLowerCase() }));
}

/** Blocks whose name holds the search text (trimmed, any case) and that are not linked yet. */
export function searchBlocks(blocks: readonly SearchableNote[], text: string, linked: readonly string[]): Note[] {
  const query = text.trim().toLowerCase();
  const isLinked = new Set(linked);
  return blocks.filter((b) => b.lower.includes(query) && !isLinked.has(b.note.id)).map((b) => b.note);
}

/**
 * The walk of "Apply to Linked Structure": depth first from each linked block, every note
 * once, library notes only. A note keeps its own bibliography when the protocol has none.
 */
export function linkedStructureUpdates(
  linkedBlocks: readonly string[],
  library: readonly Note[],
  tags: readonly string[],
  bibliography: string | undefined,
): MetadataUpdate[] {
  const byId = new Map(library.map((n) => [n.id, n]));
  const visited = new Set<string>();
  const updates: MetadataUpdate[] = [];
  // An explicit stack in place of recursion: the library's chains may be deep.
  const stack = [...linkedBlocks].reverse();
  while (stack.length > 0) {
    const id = stack.pop()!;
    if (visited.has(id)) continue;
    visited.add(id);
    const note = byId.get(id);
    if (!note) continue;
    const kept = bibliography ?? note.bibliography;
    updates.push({ id, tags: withTags(note.tags, tags), ...(kept !== undefined ? { bibliography: kept } : {}) });
    if (note.component !== 'B') continue;
    const children = [...(note.subBlockIds ?? []), ...(note.assetIds ?? [])];
    for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]);
  }
  return updates;
}
