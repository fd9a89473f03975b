// Turns a JSON file of free shape into new library records: every object that holds a
// list of objects becomes a block linking its children, every other object a concept.
// Titles that already name a block or concept of the library reuse that record; the
// links a reused block gains are handed back beside the result and reach its record
// only when the protocol is saved. The walk keeps its own stack, so any depth that
// JSON.parse accepts maps without exhausting the call stack.
import type { Note } from '../model';

/** The records of one mapping: complete notes, each with its (empty) path. */
export interface MappedRecords {
  assets: Note[];
  blocks: Note[];
}
import { isJsonObject, nodeFields, type JsonObject } from './jsonNodeFields';

/** Ids a block of the library gains from one import, in the order they were linked. */
export interface GainedLinks {
  blockId: string;
  subBlockIds: string[];
  assetIds: string[];
}

export interface MappedHierarchy {
  hierarchy: MappedRecords;
  gainedLinks: GainedLinks[];
}

export interface MapperDeps {
  newId: () => string;
  now: () => string;
}

const defaultDeps: MapperDeps = {
  newId: () => crypto.randomUUID(),
  now: () => new Date().toISOString(),
};

const UNICODE_SPACE = /\p{White_Space}/u;

/**
 * The text without surrounding Unicode white space (line ends included). Not
 * String.prototype.trim: that keeps NEL (U+0085), which is white space, and removes the
 * byte-order mark (U+FEFF), which is not.
 */
export function trimUnicodeSpace(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && UNICODE_SPACE.test(text[start])) start++;
  while (end > start && UNICODE_SPACE.test(text[end - 1])) end--;
  return text.slice(start, end);
}

/** The form in which titles are compared with names of the library. */
export function nameKey(name: string): string {
  return trimUnicodeSpace(name).toLowerCase();
}

/** First note of each name among the notes of one component. */
function namesOf(notes: Note[], component: 'A' | 'B'): Map<string, string> {
  const names = new Map<string, string>();
  for (const note of notes) {
    if (note.component !== component || typeof note.name !== 'string') continue;
    const key = nameKey(note.name);
    if (key !== '' && !names.has(key)) names.set(key, note.id);
  }
  return names;
}

/** An id list that takes each id once; `has` answers for ids already there before it. */
class LinkList {
  readonly added: string[] = [];
  private readonly present: Set<string>;
  constructor(existing: readonly string[]) {
    this.present = new Set(existing);
  }
  add(id: string) {
    if (this.present.has(id)) return;
    this.present.add(id);
    this.added.push(id);
  }
}

interface Links {
  sub: LinkList;
  asset: LinkList;
}

interface Frame {
  links: Links;
  lists: unknown[][];
  list: number;
  element: number;
}

export function mapJsonHierarchy(value: unknown, libraryNotes: Note[], deps: MapperDeps = defaultDeps): MappedHierarchy {
  const blocks: Note[] = [];
  const assets: Note[] = [];
  const hierarchy: MappedRecords = { blocks, assets };
  const gained = new Map<string, Links>();
  if (!Array.isArray(value)) return { hierarchy, gainedLinks: [] };

  const blockNames = namesOf(libraryNotes, 'B');
  const conceptNames = namesOf(libraryNotes, 'A');
  const libraryConcepts = new Set(libraryNotes.filter((n) => n.component === 'A').map((n) => n.id));
  const libraryById = new Map(libraryNotes.map((n) => [n.id, n]));
  const newConcepts = new Set<string>();

  const lookUp = (names: Map<string, string>, title: string) => {
    const key = nameKey(title);
    return key === '' ? undefined : names.get(key);
  };

  /** Maps one node; gives its id and, for a block, the frame that walks its children. */
  const visit = (node: JsonObject): { id: string; frame?: Frame } => {
    const { title, description, childLists } = nodeFields(node);
    if (childLists.length === 0) {
      const found = lookUp(conceptNames, title);
      if (found !== undefined) return { id: found };
      const t = deps.now();
      const concept: Note = { id: deps.newId(), name: title, description, path: '', component: 'A', tags: [], topic: '', createdAt: t, modifiedAt: t };
      assets.push(concept);
      newConcepts.add(concept.id);
      return { id: concept.id };
    }
    const found = lookUp(blockNames, title);
    let links: Links;
    let id: string;
    if (found !== undefined) {
      id = found;
      links = gained.get(found) ?? { sub: new LinkList(libraryById.get(found)?.subBlockIds ?? []), asset: new LinkList(libraryById.get(found)?.assetIds ?? []) };
      gained.set(found, links);
    } else {
      links = { sub: new LinkList([]), asset: new LinkList([]) };
      const t = deps.now();
      // A new block's lists are the link lists themselves, filled as its children are mapped.
      const block: Note = {
        id: deps.newId(),
        name: title,
        description: description || 'Structure: ' + title,
        path: '',
        component: 'B',
        tags: [],
        createdAt: t,
        modifiedAt: t,
        subBlockIds: links.sub.added,
        assetIds: links.asset.added,
      };
      blocks.push(block);
      id = block.id;
    }
    return { id, frame: { links, lists: childLists, list: 0, element: 0 } };
  };

  const stack: Frame[] = [];
  const walk = (frame: Frame | undefined) => {
    if (frame) stack.push(frame);
    while (stack.length > 0) {
      const top = stack[stack.length - 1];
      if (top.list >= top.lists.length) {
        stack.pop();
        continue;
      }
      const list = top.lists[top.list];
      if (top.element >= list.length) {
        top.list += 1;
        top.element = 0;
        continue;
      }
      const element = list[top.element++];
      if (!isJsonObject(element)) continue;
      const child = visit(element);
      if (newConcepts.has(child.id) || libraryConcepts.has(child.id)) top.links.asset.add(child.id);
      else top.links.sub.add(child.id);
      if (child.frame) stack.push(child.frame);
    }
  };

  for (const node of value) {
    if (isJsonObject(node)) walk(visit(node).frame);
  }

  const gainedLinks: GainedLinks[] = [];
  for (const [blockId, links] of gained) {
    if (links.sub.added.length > 0 || links.asset.added.length > 0) {
      gainedLinks.push({ blockId, subBlockIds: links.sub.added, assetIds: links.asset.added });
    }
  }
  return { hierarchy, gainedLinks };
}
