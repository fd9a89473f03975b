// Lists that grow with the library: a block of an imported structure may link a hundred
// thousand concepts, and a project may assign as many. The files are built in loops.
import { describe, expect, it } from 'vitest';
import type { MasteryLevel, Note } from '../model';
import { note, sheet } from '../app/testFixtures.testutil';
import { cSheetToMarkdown, projectToMarkdown } from './vaultExport';

const COUNT = 200_000;

function concepts(): Record<string, Note> {
  const notes: Record<string, Note> = {};
  for (let i = 0; i < COUNT; i++) notes[`a${i}`] = note(`a${i}`, { name: `c${i}` });
  return notes;
}

describe('files over lists longer than a call takes arguments', () => {
  it('a protocol whose block links 200,000 concepts lists every link', () => {
    const notes = concepts();
    notes.b1 = note('b1', { component: 'B', name: 'Big', assetIds: Object.keys(notes) });
    const lines = cSheetToMarkdown(sheet('p1', { blocks: ['b1'] }), notes, undefined, 'T').split('\n');
    expect(lines.filter((l) => l.startsWith('- [[A/c'))).toHaveLength(COUNT);
    expect(lines.at(-1)).toBe(`- [[A/c${COUNT - 1}|c${COUNT - 1}]]`);
  });

  it('a project that assigns 200,000 concepts lists every one under its level', () => {
    const notes = concepts();
    const assignments: Record<string, MasteryLevel> = {};
    for (const id of Object.keys(notes)) assignments[id] = 'practiced';
    const text = projectToMarkdown(note('d1', { component: 'D', name: 'P', assignments }), notes, undefined, 'T');
    const practiced = text.split('## Practiced\n')[1].split('\n\n## Understood')[0].split('\n');
    expect(practiced).toHaveLength(COUNT);
    expect(practiced[0]).toBe('- [[A/c0|c0]]');
  });
});
