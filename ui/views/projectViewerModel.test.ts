import { describe, expect, it } from 'vitest';
import type { MasteryLevel, Note } from '../model';
import { note } from '../app/testFixtures.testutil';
import { slicePaths } from './InterestMapChartGeometry';
import {
  assigned,
  bucketNotes,
  hoverCardPosition,
  NO_TOPIC_FIELD,
  sourceAtomics,
  topicDistribution,
  unassigned,
} from './projectViewerModel';

const project = (over: Partial<Note> = {}): Note => note('p', { component: 'D', path: 'D', ...over });
const map = (...notes: Note[]) => Object.fromEntries(notes.map((n) => [n.id, n]));
const names = (notes: Note[]) => notes.map((n) => n.name);

describe('source atomics', () => {
  const library = map(
    note('a1', { name: 'Zeta' }),
    note('a2', { name: 'alpha' }),
    note('a3', { name: 'Beta' }),
    note('b1', { name: 'Block', component: 'B' }),
    note('e1', { name: 'Archived', component: 'E' }),
  );

  it.each<[string, Partial<Note>, string, string[]]>([
    ['existing A notes only, sorted by name', { linkedNoteIds: ['a1', 'b1', 'gone', 'a2', 'a3', 'e1'] }, '', ['alpha', 'Beta', 'Zeta']],
    ['a note linked twice is listed once', { linkedNoteIds: ['a1', 'a1', 'a2'] }, '', ['alpha', 'Zeta']],
    ['the search is lower-case containment', { linkedNoteIds: ['a1', 'a2', 'a3'] }, 'ETA', ['Beta', 'Zeta']],
    ['a search matching nothing lists nothing', { linkedNoteIds: ['a1', 'a2'] }, 'xyz', []],
    ['a project without linked ids lists nothing', { linkedNoteIds: undefined }, '', []],
  ])('%s', (_, over, search, expected) => {
    expect(names(sourceAtomics(project(over), library, search))).toEqual(expected);
  });

  it('a name that is not text counts as the empty text: it sorts first and matches only an empty search', () => {
    const odd = note('x', { name: 42 as unknown as string });
    const lib = map(odd, note('a', { name: 'Atom' }));
    expect(sourceAtomics(project({ linkedNoteIds: ['a', 'x'] }), lib, '').map((n) => n.id)).toEqual(['x', 'a']);
    expect(sourceAtomics(project({ linkedNoteIds: ['a', 'x'] }), lib, '4').map((n) => n.id)).toEqual([]);
  });

  it('a linked id "__proto__" names no note', () => {
    expect(sourceAtomics(project({ linkedNoteIds: ['__proto__', 'constructor'] }), map(note('a')), '')).toEqual([]);
  });
});

describe('buckets', () => {
  const library = map(note('a'), note('b'), note('c', { component: 'E' }));

  it('show every existing assigned note in entry order, unfiltered by component or links', () => {
    const p = project({ linkedNoteIds: [], assignments: { b: 'practiced', gone: 'practiced', a: 'memorized', c: 'practiced' } });
    expect(bucketNotes(p, library, 'practiced').map((n) => n.id)).toEqual(['b', 'c']);
    expect(bucketNotes(p, library, 'memorized').map((n) => n.id)).toEqual(['a']);
    expect(bucketNotes(project(), library, 'understood')).toEqual([]);
  });

  it.each<[string, Record<string, MasteryLevel> | undefined, string, MasteryLevel, [string, MasteryLevel][]]>([
    ['a first drop creates the map', undefined, 'a', 'practiced', [['a', 'practiced']]],
    ['a new key goes last', { b: 'memorized' }, 'a', 'practiced', [['b', 'memorized'], ['a', 'practiced']]],
    ['a moved key keeps its place', { a: 'practiced', b: 'memorized' }, 'a', 'understood', [['a', 'understood'], ['b', 'memorized']]],
    ['a drop on its own bucket stores the same value', { a: 'practiced' }, 'a', 'practiced', [['a', 'practiced']]],
  ])('%s', (_, before, id, level, after) => {
    const p = project({ assignments: before, linkedNoteIds: ['a'] });
    const next = assigned(p, id, level);
    expect(Object.entries(next.assignments!)).toEqual(after);
    expect(next.linkedNoteIds).toBe(p.linkedNoteIds);
    expect(next.modifiedAt).toBe(p.modifiedAt);
  });

  it('removing takes the key out and nothing else', () => {
    const p = project({ assignments: { a: 'practiced', b: 'memorized' } });
    expect(unassigned(p, 'a').assignments).toEqual({ b: 'memorized' });
    expect(p.assignments).toEqual({ a: 'practiced', b: 'memorized' });
  });
});

describe('topic distribution', () => {
  const topics = (...ts: (string | undefined)[]) => ts.map((topic, i) => note(`n${i}`, { name: `n${i}`, topic }));

  it.each<[string, Note[], [string, number, number][], string]>([
    ['Physics ×3 and one without topic', topics('Physics', undefined, 'Physics', 'Physics'), [['Physics', 3, 75], ['General', 1, 25]], 'Physics'],
    ['a single topic', topics('Chemistry', 'Chemistry'), [['Chemistry', 2, 100]], 'Chemistry'],
    ['no source atomics', [], [], NO_TOPIC_FIELD],
    ['equal counts keep the first-met topic first', topics('Math', 'Art', 'Art', 'Math'), [['Math', 2, 50], ['Art', 2, 50]], 'Math'],
    ['an empty topic counts as General', topics(''), [['General', 1, 100]], 'General'],
    ['a topic that is not text counts as General', [note('x', { topic: 7 as unknown as string })], [['General', 1, 100]], 'General'],
  ])('%s', (_, source, expected, field) => {
    const { data, notableField } = topicDistribution(source);
    expect(data.map((d) => [d.label, d.count, d.percentage])).toEqual(expected);
    expect(notableField).toBe(field);
  });

  it('the larger slice of Physics 75 % runs from the start with the large-arc flag set', () => {
    const [physics, general] = slicePaths(topicDistribution(topics('Physics', 'Physics', 'Physics', undefined)).data, 100, 80);
    expect(physics.d).toMatch(/^M 100 100 L 180 100 A 80 80 0 1 1 /);
    expect(general.d).toMatch(/ A 80 80 0 0 1 180 (100|99\.9+\d*) Z$/);
  });
});

describe('hover card placement', () => {
  it.each([
    [100, 100, 1280, 800, { left: 120, top: 120 }],
    [1200, 100, 1280, 800, { left: 892, top: 120 }],
    [100, 700, 1280, 800, { left: 120, top: 480 }],
    [1200, 700, 1280, 800, { left: 892, top: 480 }],
  ])('pointer at (%i, %i) in %i×%i puts the card at %o', (x, y, w, h, expected) => {
    expect(hoverCardPosition(x, y, w, h)).toEqual(expected);
  });
});
