// What the protocol viewer computes from a stored protocol: the block tree, the content
// type of a local preview, and the address a web resource is framed at.
import type { CSheet, MediaResource, Note } from '../model';

export interface TreeNode {
  note: Note;
  depth: number;
  /** The block's concepts that name a note, in the order of its `assetIds`. */
  assets: Note[];
  children: TreeNode[];
  /** Place of the block's card among all rows of the tree shown in order (cards and concept rows). */
  start: number;
  /** Place of the first row after this block's whole subtree. */
  end: number;
}

export function notesById(notes: readonly Note[]): Map<string, Note> {
  const map = new Map<string, Note>();
  for (const n of notes) map.set(n.id, n);
  return map;
}

const list = (value: unknown): string[] => (Array.isArray(value) ? value.filter((x): x is string => typeof x === 'string') : []);

/** The block tree, built only as far as its rows are wanted. */
export interface TreeBuilder {
  /** The root nodes built so far; nodes and their child lists grow in place. */
  readonly roots: TreeNode[];
  /** Rows built so far. */
  rows(): number;
  /** Whether the whole tree is built. */
  done(): boolean;
  /** Builds on until at least `rows` rows exist or the tree is complete. */
  extend(rows: number): void;
}

/**
 * The tree of every root block. A note already on the path from its root down to a place is
 * left out there (so a cycle ends), yet a block listed under two parents shows under each.
 * Shared sub-blocks can make the tree far larger than the library (each level of blocks
 * that list the same two blocks doubles it), so it is built only as far as it is shown; and
 * without recursion on the call stack, so a deep chain of sub-blocks cannot overflow it.
 * A node whose subtree is not complete yet has `end` Infinity.
 */
export function createTreeBuilder(rootIds: readonly string[], byId: ReadonlyMap<string, Note>): TreeBuilder {
  const roots: TreeNode[] = [];
  // Depth first with one set of the blocks on the current path: a block enters it when its
  // card is made and leaves it when the walk comes back up past it.
  type Step = { id: string; depth: number; into: TreeNode[] } | { leave: string; node: TreeNode };
  let row = 0;
  const onPath = new Set<string>();
  const pending: Step[] = [];
  for (let i = rootIds.length - 1; i >= 0; i--) pending.push({ id: rootIds[i], depth: 0, into: roots });
  return {
    roots,
    rows: () => row,
    done: () => pending.length === 0,
    extend(rows) {
      while (pending.length > 0 && row < rows) {
        const step = pending.pop()!;
        if ('leave' in step) {
          onPath.delete(step.leave);
          step.node.end = row;
          continue;
        }
        const { id, depth, into } = step;
        const note = byId.get(id);
        if (!note || onPath.has(id)) continue;
        const assets = list(note.assetIds).flatMap((a) => byId.get(a) ?? []);
        const node: TreeNode = { note, depth, assets, children: [], start: row, end: Number.POSITIVE_INFINITY };
        row += 1 + assets.length;
        into.push(node);
        onPath.add(id);
        pending.push({ leave: id, node });
        const subs = list(note.subBlockIds);
        for (let i = subs.length - 1; i >= 0; i--) pending.push({ id: subs[i], depth: depth + 1, into: node.children });
      }
      // Close the subtrees that end right here, so a complete tree has every `end` set.
      while (pending.length > 0 && 'leave' in pending[pending.length - 1]) {
        const step = pending.pop() as { leave: string; node: TreeNode };
        onPath.delete(step.leave);
        step.node.end = row;
      }
    },
  };
}

/** The whole tree at once. */
export function blockTree(rootIds: readonly string[], byId: ReadonlyMap<string, Note>): TreeNode[] {
  const builder = createTreeBuilder(rootIds, byId);
  builder.extend(Number.POSITIVE_INFINITY);
  return builder.roots;
}

/** The content type of a previewed local file: later rules win; the endings are case-sensitive. */
export function contentTypeFor(resource: Pick<MediaResource, 'type' | 'path'>): string {
  const { type } = resource;
  const path = typeof resource.path === 'string' ? resource.path : '';
  const ends = (...endings: string[]) => endings.some((e) => path.endsWith(e));
  let result = 'application/octet-stream';
  if (type === 'image') result = 'image/png';
  if (ends('.jpg', '.jpeg')) result = 'image/jpeg';
  if (ends('.png')) result = 'image/png';
  if (ends('.gif')) result = 'image/gif';
  if (ends('.webp')) result = 'image/webp';
  if (type === 'pdf') result = 'application/pdf';
  if (type === 'video') result = 'video/mp4';
  if (ends('.webm')) result = 'video/webm';
  if (type === 'audio') result = 'audio/mpeg';
  if (ends('.wav')) result = 'audio/wav';
  return result;
}

/** Why a media element gave up, by `MediaError.code`, in the words the preview shows. */
const MEDIA_ERROR_REASONS: Record<number, string> = {
  1: 'loading was stopped before it finished.',
  2: 'the file could not be read.',
  3: 'the file is damaged or its content cannot be decoded.',
  4: 'its format is not supported on this computer.',
};
export const UNKNOWN_MEDIA_ERROR_REASON = 'the player reported an unknown problem.';

/** The message a failed video or audio player leaves in the preview in its place. */
export function mediaErrorMessage(kind: 'video' | 'audio', code: number | undefined): string {
  const reason = (code !== undefined && MEDIA_ERROR_REASONS[code]) || UNKNOWN_MEDIA_ERROR_REASON;
  return `This ${kind} cannot be played here: ${reason}`;
}

export const YOUTUBE_DOMAIN = 'youtube.com';
export const YOUTUBE_SHORT_DOMAIN = 'youtu.be';

/** A YouTube watch, short-link or shorts address in its embed form; any other address unchanged. */
export function embedAddress(path: string): string {
  let out: string;
  if (path.includes(`${YOUTUBE_DOMAIN}/watch?v=`)) out = path.replace('watch?v=', 'embed/');
  else if (path.includes(`${YOUTUBE_SHORT_DOMAIN}/`)) out = path.replace(`${YOUTUBE_SHORT_DOMAIN}/`, `${YOUTUBE_DOMAIN}/embed/`);
  else if (path.includes(`${YOUTUBE_DOMAIN}/shorts/`)) out = path.replace('shorts/', 'embed/');
  else return path;
  // A watch address's further parameters followed its "?v=": without a "?" left, the first
  // "&" would glue them onto the video id.
  if (!out.includes('?')) {
    const embed = out.indexOf('/embed/');
    const amp = out.indexOf('&', embed < 0 ? 0 : embed);
    if (amp >= 0) out = out.slice(0, amp) + '?' + out.slice(amp + 1);
  }
  return out;
}

/** The text as a web address (http or https), or null for anything else. */
export function webAddress(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
}

/**
 * The address a web resource may be framed at, or null. Only http and https: a
 * "javascript:" or "data:" address in a frame would run as, or beside, the application.
 */
export function frameAddress(path: unknown): string | null {
  if (typeof path !== 'string') return null;
  return webAddress(embedAddress(path.trim()));
}

/** The resource types whose preview offers "Open in Browser". */
const OPENS_IN_BROWSER = new Set<unknown>(['website', 'youtube', 'pdf'] satisfies MediaResource['type'][]);

/** The host's opener with the path as stored, or a tab of the browser's own with the address. */
export type BrowserOpening = { by: 'host'; path: string } | { by: 'tab'; address: string };

/**
 * How "Open in Browser" opens a resource, or null where it is not offered. Inside the host the
 * path goes, as stored, to the host's opener (which admits web, mail and telephone addresses);
 * a plain browser has no such opener and opens web addresses in a tab of its own, so there a
 * local file's path is not offered at all.
 */
export function browserOpening(resource: Pick<MediaResource, 'type' | 'path'>, inHost: boolean): BrowserOpening | null {
  if (!OPENS_IN_BROWSER.has(resource.type)) return null;
  if (inHost) return { by: 'host', path: resource.path };
  const address = typeof resource.path === 'string' ? webAddress(resource.path.trim()) : null;
  return address ? { by: 'tab', address } : null;
}

/**
 * What a framed page may do. Scripts, forms, pop-ups (and, through the frame's own switch,
 * full screen) stay; navigating the application window does not. A page of the
 * application's own origin would lift the sandbox with its origin, so it keeps none.
 */
export function frameSandbox(address: string, pageOrigin: string): string {
  const own = (() => {
    try {
      return new URL(address).origin === pageOrigin;
    } catch {
      return false;
    }
  })();
  return ['allow-scripts', 'allow-forms', 'allow-popups', ...(own ? [] : ['allow-same-origin'])].join(' ');
}

/** The stored path as shown under the preview: every backslash as "/". */
export function shownPath(path: unknown): string {
  return typeof path === 'string' ? path.replaceAll('\\', '/') : '';
}

/** The parts of a protocol the viewer reads, each empty when the stored record lacks it. */
export interface ViewedSheet {
  name: string;
  statement: string;
  mission: string;
  vision: string;
  questions: { question: string; answer: string }[];
  deliveryName: string;
  media: MediaResource[];
  blocks: string[];
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const record = (value: unknown): Record<string, unknown> =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

/** Protocols imported from the vault carry no media or delivery; older ones may lack more. */
export function viewedSheet(sheet: CSheet): ViewedSheet {
  const intent = record(sheet.intent);
  const questions = Array.isArray(intent.questions) ? intent.questions : [];
  const media = Array.isArray(sheet.media) ? sheet.media : [];
  return {
    name: text(sheet.name),
    statement: text(intent.statement),
    mission: text(intent.mission),
    vision: text(intent.vision),
    questions: questions.map((q) => ({ question: text(record(q).question), answer: text(record(q).answer) })),
    deliveryName: text(record(sheet.delivery).name),
    media: media.filter((m): m is MediaResource => Boolean(m) && typeof m === 'object'),
    blocks: list(sheet.blocks),
  };
}
