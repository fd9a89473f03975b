import { describe, expect, it } from 'vitest';
import type { Note } from '../model';
import { roundedPercent, subjectDistribution } from './subjectDistribution';

let seq = 0;
function asset(topic?: string, tags: string[] = [], component: Note['component'] = 'A'): Note {
  seq += 1;
  return {
    id: `n${seq}`,
    name: `note ${seq}`,
    description: '',
    path: component,
    component,
    tags,
    topic,
    createdAt: '2025-01-01T00:00:00.000Z',
    modifiedAt: '2025-01-01T00:00:00.000Z',
  };
}
const many = (n: number, topic: string) => Array.from({ length: n }, () => asset(topic));

describe('subjectDistribution', () => {
  it('is empty without A notes (other components do not count)', () => {
    expect(subjectDistribution([asset('x', [], 'B'), asset('y', [], 'E')])).toEqual([]);
  });

  it('gives one full slice when every A note shares a subject', () => {
    expect(subjectDistribution([asset('Physics'), asset('physics '), asset(' PHYSICS')])).toEqual([
      { label: 'Physics', count: 3, percentage: 100 },
    ]);
  });

  it('keeps six subjects and folds the rest into "Other"', () => {
    const notes = [
      ...many(5, 'a'),
      ...many(4, 'b'),
      ...many(3, 'c'),
      ...many(3, 'd'),
      ...many(2, 'e'),
      ...many(2, 'f'),
      ...many(1, 'g'),
      ...many(1, 'h'),
    ];
    const data = subjectDistribution(notes);
    expect(data.map((d) => [d.label, d.count, roundedPercent(d.percentage)])).toEqual([
      ['A', 5, '24%'],
      ['B', 4, '19%'],
      ['C', 3, '14%'],
      ['D', 3, '14%'],
      ['E', 2, '10%'],
      ['F', 2, '10%'],
      ['Other', 2, '10%'],
    ]);
    expect(data[0].percentage).toBeCloseTo((5 / 21) * 100, 10);
  });

  it('keeps the first-met order among equal counts, in map order', () => {
    const notes = { x: asset('zeta'), y: asset('alpha'), z: asset('alpha'), w: asset('beta') };
    expect(subjectDistribution(notes).map((d) => d.label)).toEqual(['Alpha', 'Zeta', 'Beta']);
  });

  it.each([
    ['empty topic, first tag with a trailing blank', asset('', ['Physics ', 'Maths']), 'Physics'],
    ['absent topic, no tags', asset(undefined, []), 'General'],
    ['topic wins over tags', asset('History', ['Physics']), 'History'],
    ['only the first letter is raised', asset('QUANTUM field'), 'Quantum field'],
    ['a topic of blanks counts as none', asset('   ', ['Art']), 'Art'],
  ])('%s', (_case, note, label) => {
    expect(subjectDistribution([note])[0].label).toBe(label);
  });

  it.each([
    [23, 40, '58%'],
    [29, 200, '15%'],
    [113, 200, '57%'],
    [1, 8, '13%'],
  ])('%d of %d notes shows %s (exact halves round up)', (count, total, text) => {
    const notes = [...many(count, 'shared'), ...Array.from({ length: total - count }, (_, i) => asset(`t${i}`))];
    const shared = subjectDistribution(notes).find((d) => d.label === 'Shared')!;
    expect(roundedPercent(shared.percentage)).toBe(text);
  });

  it.each([
    [0.5, '1%'],
    [2.5, '3%'],
    [49.5, '50%'],
    [9.52, '10%'],
  ])('shows %d as %s (halves up)', (p, text) => {
    expect(roundedPercent(p)).toBe(text);
  });
});
