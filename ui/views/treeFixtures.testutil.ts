// Libraries for tests of the protocol viewer's tree.
import type { Note } from '../model';
import { note } from '../app/testFixtures.testutil';

/** A note of the tree: a block unless the test names another component. */
export const treeNote = (id: string, over: Partial<Note> = {}): Note => note(id, { component: 'B', ...over });

/** Forty levels of two blocks that both list the two blocks of the next level: 2^40 paths. */
export function doublingLevels(levels = 40): Note[] {
  const notes: Note[] = [];
  for (let i = 0; i < levels; i++) {
    const next = i + 1 < levels ? [`x${i + 1}`, `y${i + 1}`] : [];
    notes.push(treeNote(`x${i}`, { subBlockIds: next, assetIds: ['a'] }), treeNote(`y${i}`, { subBlockIds: next }));
  }
  return [...notes, note('a', { component: 'A' })];
}
