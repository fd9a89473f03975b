import { describe, expect, it } from 'vitest';
import type { CSheet, Note } from '../model';
import { planVaultStructure } from '../services/vaultExport';
import { note, sheet } from './testFixtures.testutil';
import { SHARED_ZIP_HEADING, sharedFilesNotice } from './vaultSummary';

const NOW = '2025-03-01T12:00:00.000Z';
const byId = <T extends { id: string }>(...records: T[]) => Object.fromEntries(records.map((r) => [r.id, r]));

function notice(notes: Record<string, Note>, cSheets: Record<string, CSheet> = {}): string {
  const { shared } = planVaultStructure(notes, cSheets, undefined, undefined, NOW);
  return sharedFilesNotice(SHARED_ZIP_HEADING, shared, { notes, cSheets });
}

describe('the question names each record left out with what tells it from the one kept', () => {
  const sixtyOne = 'Notas de la versión 1.0.2 con los cambios de esta edición del';
  it.each<[string, Partial<Note>, Partial<Note>, string]>([
    ['same folder, no text: the name alone', {}, {}, '"v1.0.2"'],
    ['its folder when the two differ', { path: 'A/es' }, { path: 'A/en' }, '"v1.0.2" (in A/es)'],
    ['the folder and its description', { path: 'A/es', description: 'Notas' }, {}, '"v1.0.2" (in A/es, "Notas")'],
    ['its description before its content', { description: 'Short', content: 'Long body' }, {}, '"v1.0.2" ("Short")'],
    ['its content when the description is blank, line breaks as blanks', { description: ' \n', content: '# v1.0.2\n\nFixes' }, {}, '"v1.0.2" ("# v1.0.2 Fixes")'],
    ['whole words up to 60 characters, then "…"', { description: sixtyOne }, {}, '"v1.0.2" ("Notas de la versión 1.0.2 con los cambios de esta edición…")'],
    ['a word longer than 60 characters cut at 60', { description: 'x'.repeat(70) }, {}, `"v1.0.2" ("${'x'.repeat(60)}…")`],
    ['exactly 60 characters whole', { description: 'y'.repeat(60) }, {}, `"v1.0.2" ("${'y'.repeat(60)}")`],
  ])('%s', (_name, dropped, kept, label) => {
    const text = notice(byId(note('1', { name: 'v1.0.2', ...dropped }), note('2', { name: 'v1.0.2', ...kept })));
    expect(text).toBe(`${SHARED_ZIP_HEADING}\n- ${label}: A/v1.0.2.md holds "v1.0.2" instead`);
  });

  it('a protocol is told apart by its folder and its statement', () => {
    const sheets = byId(sheet('p1', { name: 'Plan', path: 'C/Old', intent: { statement: 'Reach the summit', mission: '', vision: '', questions: [] } }), sheet('p2', { name: 'Plan' }));
    expect(notice({}, sheets)).toBe(`${SHARED_ZIP_HEADING}\n- "Plan" (in C/Old, "Reach the summit"): C/Plan.md holds "Plan" instead`);
  });

  it.each([
    [20, ''],
    [21, '\n… and 1 more'],
    [606, '\n… and 586 more'],
  ])('%i records left out: at most 20 lines, then how many more', (dropped, rest) => {
    const shown = Math.min(dropped, 20);
    const notes = byId(...Array.from({ length: dropped + 1 }, (_, i) => note(`n${i}`, { name: 'Same', description: `Text ${i}` })));
    const text = notice(notes);
    const lines = text.split('\n').slice(1);
    expect(lines.filter((l) => l.startsWith('- '))).toHaveLength(shown);
    expect(lines[0]).toBe('- "Same" ("Text 0"): A/Same.md holds "Same" instead');
    expect(text.endsWith(`- "Same" ("Text ${shown - 1}"): A/Same.md holds "Same" instead${rest}`)).toBe(true);
  });
});
