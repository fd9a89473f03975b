// A library with one delivery project for the typing benchmarks and runs: bench/library.ts's
// notes and a project that links every A note among them and puts every seventh in a bucket.
// Below 50 notes every generated note is an A note, so a small library still fills the workspace.
import { generatedLibrary } from './library';

export const TYPING_PROJECT = 'Typing Project';

type BenchNote = { id: string; name: string; component: string; description?: string; content?: string; tags?: string[] };

export function typingLibrary(count: number) {
  const library = generatedLibrary(count - 1);
  const notes = library.notes as Record<string, BenchNote>;
  if (count < 50) for (const note of Object.values(notes)) note.component = 'A';
  const linked = Object.values(notes).filter((n) => n.component === 'A').map((n) => n.id);
  const levels = ['memorized', 'practiced', 'understood'];
  const assignments = Object.fromEntries(linked.filter((_, i) => i % 7 === 0).map((id, i) => [id, levels[i % 3]]));
  notes['typing-project'] = {
    id: 'typing-project',
    name: TYPING_PROJECT,
    description: 'Derived from Protocol: Typing',
    path: 'D',
    component: 'D',
    tags: [],
    createdAt: '2025-01-01T00:00:00.000Z',
    modifiedAt: '2030-01-01T00:00:00.000Z', // the newest project, so the dashboard lists it
    linkedNoteIds: linked,
    assignments,
    status: 'active',
  } as BenchNote;
  return library;
}

/** The workspace's source list for a search text: the linked A notes whose name holds it, by name. */
export function expectedSource(library: ReturnType<typeof typingLibrary>, search: string): string[] {
  const notes = library.notes as Record<string, BenchNote>;
  const project = notes['typing-project'] as BenchNote & { linkedNoteIds: string[] };
  const needle = search.toLowerCase();
  const collator = new Intl.Collator();
  return project.linkedNoteIds
    .map((id) => notes[id])
    .filter((n) => n.component === 'A' && n.name.toLowerCase().includes(needle))
    .sort((a, b) => collator.compare(a.name, b.name))
    .map((n) => n.id);
}

/** The header search's results for a text: the names of the matching notes, in the map's order. */
export function expectedHits(library: ReturnType<typeof typingLibrary>, query: string): string[] {
  if (query.trim() === '') return [];
  const needle = query.toLowerCase();
  return Object.values(library.notes as Record<string, BenchNote>)
    .filter((n) => [n.name, n.description, n.content, ...(n.tags ?? [])].some((t) => typeof t === 'string' && t.toLowerCase().includes(needle)))
    .map((n) => n.name);
}
