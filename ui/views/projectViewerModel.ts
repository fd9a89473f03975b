// What the project workspace computes from a project and the notes map: its source atomics,
// the notes of each mastery bucket, the assignment changes of a drop or a removal, and the
// topic distribution with its notable field.
import type { MasteryLevel, Note } from '../model';
import { besidePointer } from './pointerCard';
import type { ChartDatum } from './subjectDistribution';

/** A name or topic that is not text (a damaged saved state) counts as the empty text. */
export const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');

const has = (notes: Record<string, Note>, id: string): boolean => Object.hasOwn(notes, id);

export function linkedIds(project: Note): string[] {
  return Array.isArray(project.linkedNoteIds) ? project.linkedNoteIds.filter((id): id is string => typeof id === 'string') : [];
}

export function assignmentsOf(project: Note): Record<string, MasteryLevel> {
  const a = project.assignments;
  return a && typeof a === 'object' && !Array.isArray(a) ? a : {};
}

// The locale's string comparison, as localeCompare makes it, built once rather than per pair.
const byLocale = new Intl.Collator();

/** The project's linked A notes sorted by name, each with its name in lower case, for a search to filter. */
export interface SourceIndex {
  notes: Note[];
  lowerNames: string[];
}

/** Built once per change of the links or the notes, so a keystroke only filters. A note linked twice is listed once. */
export function sourceIndex(project: Note, notes: Record<string, Note>): SourceIndex {
  const seen = new Set<string>();
  const found: Note[] = [];
  for (const id of linkedIds(project)) {
    if (seen.has(id) || !has(notes, id)) continue;
    seen.add(id);
    if (notes[id].component === 'A') found.push(notes[id]);
  }
  found.sort((a, b) => byLocale.compare(textOf(a.name), textOf(b.name)));
  return { notes: found, lowerNames: found.map((n) => textOf(n.name).toLowerCase()) };
}

/** The indexed notes whose name holds the search text (any case), in the index's order; the empty search keeps the list itself. */
export function searchSource(index: SourceIndex, search: string): Note[] {
  if (search === '') return index.notes;
  const needle = search.toLowerCase();
  return index.notes.filter((_, i) => index.lowerNames[i].includes(needle));
}

/** The project's linked A notes whose name holds the search text (any case), sorted by name. */
export function sourceAtomics(project: Note, notes: Record<string, Note>, search: string): Note[] {
  return searchSource(sourceIndex(project, notes), search);
}

/** Every existing note assigned to the level, in the map's entry order; no filter at all. */
export function bucketNotes(project: Note, notes: Record<string, Note>, level: MasteryLevel): Note[] {
  return Object.entries(assignmentsOf(project))
    .filter(([id, value]) => value === level && has(notes, id))
    .map(([id]) => notes[id]);
}

/** The project with the note set to the level; a key already present keeps its place. */
export function assigned(project: Note, noteId: string, level: MasteryLevel): Note {
  return { ...project, assignments: { ...assignmentsOf(project), [noteId]: level } };
}

export function unassigned(project: Note, noteId: string): Note {
  const assignments = { ...assignmentsOf(project) };
  delete assignments[noteId];
  return { ...project, assignments };
}

export const NO_TOPIC_FIELD = 'General Subjects';

export interface TopicDistribution {
  /** Highest count first; equal counts keep the order in which their topics first appeared. */
  data: ChartDatum[];
  notableField: string;
}

export function topicDistribution(source: readonly Note[]): TopicDistribution {
  const counts = new Map<string, number>();
  for (const note of source) {
    const topic = textOf(note.topic) || 'General';
    counts.set(topic, (counts.get(topic) ?? 0) + 1);
  }
  const total = source.length || 1;
  const data = [...counts.entries()]
    .map(([label, count]) => ({ label, count, percentage: (count / total) * 100 }))
    .sort((a, b) => b.count - a.count);
  return { data, notableField: data[0]?.label ?? NO_TOPIC_FIELD };
}

export const HOVER_CARD_WIDTH = 288;
export const HOVER_CARD_HEIGHT = 200;

/** Right and below the pointer, flipped to the other side where the window ends. */
export function hoverCardPosition(x: number, y: number, innerWidth: number, innerHeight: number): { left: number; top: number } {
  return besidePointer(x, y, { width: HOVER_CARD_WIDTH, height: HOVER_CARD_HEIGHT }, innerWidth, innerHeight);
}
