import type { ComponentType, Note } from '../model';
import { besidePointer } from './pointerCard';

export type ExplorerLayout = 'GRID' | 'LIST' | 'COMPACT';

/** Notes filed in exactly this folder of this component, in map order (never sorted). */
export function shownNotes(notes: readonly Note[], component: ComponentType, currentPath: string): Note[] {
  return notes.filter((n) => n.component === component && n.path === currentPath);
}

/**
 * The direct sub-folders, from the folder list alone: a deeper entry implies its parents,
 * repeated entries give one folder, and the order is plain code-unit order of the paths.
 */
export function subFolders(folders: readonly string[], currentPath: string): string[] {
  const prefix = currentPath + '/';
  const found = new Set<string>();
  for (const entry of folders) {
    if (!entry.startsWith(prefix)) continue;
    const next = entry.slice(prefix.length).split('/')[0];
    found.add(prefix + next);
  }
  return [...found].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/** A segment that is the component's own letter is the component's root, wherever it sits. */
export function segmentLabel(segment: string, component: ComponentType): string {
  return segment === component ? 'ROOT' : segment;
}

export interface Crumb {
  label: string;
  path: string;
}

export function breadcrumb(currentPath: string, component: ComponentType): Crumb[] {
  const segments = currentPath.split('/');
  return segments.map((segment, i) => ({
    label: segmentLabel(segment, component),
    path: segments.slice(0, i + 1).join('/'),
  }));
}

export function parentPath(currentPath: string): string | null {
  const segments = currentPath.split('/');
  return segments.length >= 2 ? segments.slice(0, -1).join('/') : null;
}

export function lastSegment(path: string): string {
  const i = path.lastIndexOf('/');
  return i < 0 ? path : path.slice(i + 1);
}

/** The renamed folder stays beside the old one; a "/" in the name nests deeper. */
export function renamedFolderPath(oldPath: string, name: string): string {
  const i = oldPath.lastIndexOf('/');
  return `${i < 0 ? '' : oldPath.slice(0, i)}/${name.trim()}`;
}

/** A note's labels: its topic alone when it has one, else its first three tags. */
export function noteLabels(note: Note): string[] {
  return note.topic ? [note.topic] : (note.tags ?? []).slice(0, 3);
}

// One formatter for all cards: toLocaleDateString builds a new one per call, which costs
// about half a millisecond each and dominated the render of a folder of thousands of notes.
let dateFormat: Intl.DateTimeFormat | undefined;

export function cardDate(createdAt: string): string {
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return '';
  dateFormat ??= new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric' });
  return dateFormat.format(date);
}

export const DETAIL_CARD_WIDTH = 320;
export const DETAIL_CARD_HEIGHT = 240;

/** Below and right of the pointer, flipped to the other side where the window would cut it. */
export function detailCardPosition(x: number, y: number, innerWidth: number, innerHeight: number): { left: number; top: number } {
  return besidePointer(x, y, { width: DETAIL_CARD_WIDTH, height: DETAIL_CARD_HEIGHT }, innerWidth, innerHeight);
}
