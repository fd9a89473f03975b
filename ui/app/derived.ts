// Values the root derives from the notes; App memoises each on the `notes` map.
import type { Note } from '../model';

export function existingTags(notes: Note[]): string[] {
  const tags = new Set<string>();
  for (const note of notes) for (const tag of note.tags ?? []) tags.add(tag);
  // Plain comparison orders by UTF-16 code units: capitals before small letters.
  return [...tags].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function notableField(notes: Note[]): string {
  const counts = new Map<string, number>();
  for (const note of notes) {
    if (note.component !== 'A') continue;
    const topic = note.topic || 'General';
    counts.set(topic, (counts.get(topic) ?? 0) + 1);
  }
  let best = 'Various Subjects';
  let bestCount = 0;
  // Map iteration follows first appearance, so ties go to the topic met first.
  for (const [topic, count] of counts) {
    if (count > bestCount) {
      best = topic;
      bestCount = count;
    }
  }
  return best;
}

/**
 * The lower-cased searchable texts of all notes in one string, built once per change of
 * the notes, so a keystroke costs one native substring scan instead of one per field.
 * Fields are separated by FIELD_GAP and notes by NOTE_GAP, characters no typed query
 * holds, so a match never spans two fields.
 */
export interface SearchIndex {
  text: string;
  starts: number[];
  notes: Note[];
}

const FIELD_GAP = '\u0000';
const NOTE_GAP = '\u0001';

export function buildSearchIndex(notes: Note[]): SearchIndex {
  const parts: string[] = [];
  const starts: number[] = [];
  let offset = 0;
  for (const note of notes) {
    const fields = [note.name, note.description, note.content, ...(note.tags ?? [])].filter(
      (t): t is string => typeof t === 'string' && t !== '',
    );
    const part = fields.join(FIELD_GAP).toLowerCase() + NOTE_GAP;
    starts.push(offset);
    parts.push(part);
    offset += part.length;
  }
  return { text: parts.join(''), starts, notes };
}

/** Index of the note whose text holds the position: the last start at or before it. */
function noteAt(starts: number[], pos: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= pos) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export function searchNotes(index: SearchIndex, query: string): Note[] {
  if (query.trim() === '') return [];
  const needle = query.toLowerCase();
  if (needle.includes(FIELD_GAP) || needle.includes(NOTE_GAP)) return [];
  const hits: Note[] = [];
  let pos = index.text.indexOf(needle);
  while (pos !== -1) {
    const i = noteAt(index.starts, pos);
    hits.push(index.notes[i]);
    if (i + 1 >= index.starts.length) break;
    pos = index.text.indexOf(needle, index.starts[i + 1]);
  }
  return hits;
}
