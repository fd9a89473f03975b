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

/** Lower-cased searchable texts of each note, built once per change of the notes. */
export interface SearchEntry {
  note: Note;
  texts: string[];
}

export function buildSearchIndex(notes: Note[]): SearchEntry[] {
  return notes.map((note) => ({
    note,
    texts: [note.name, note.description, note.content, ...(note.tags ?? [])]
      .filter((t): t is string => typeof t === 'string' && t !== '')
      .map((t) => t.toLowerCase()),
  }));
}

export function searchNotes(index: SearchEntry[], query: string): Note[] {
  if (query.trim() === '') return [];
  const needle = query.toLowerCase();
  const hits: Note[] = [];
  for (const entry of index) if (entry.texts.some((t) => t.includes(needle))) hits.push(entry.note);
  return hits;
}
