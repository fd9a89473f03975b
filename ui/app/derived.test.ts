import { describe, expect, it } from 'vitest';
import { buildSearchIndex, existingTags, notableField, searchNotes } from './derived';
import { note } from './testFixtures.testutil';

describe('existingTags', () => {
  it('lists each tag once, capitals before small letters', () => {
    expect(existingTags([note('a', { tags: ['beta', 'Zeta', 'alpha'] }), note('b', { tags: ['alpha', 'Ärger', 'B'] })])).toEqual([
      'B', 'Zeta', 'alpha', 'beta', 'Ärger',
    ]);
  });
});

describe('notableField', () => {
  it.each([
    ['no A note', [note('d', { component: 'D', topic: 'X' })], 'Various Subjects'],
    ['missing and empty topics count as General', [note('a'), note('b', { topic: '' }), note('c', { topic: 'Math' })], 'General'],
    ['a tie goes to the topic met first', [note('a', { topic: 'Math' }), note('b', { topic: 'Art' }), note('c', { topic: 'Art' }), note('d', { topic: 'Math' })], 'Math'],
    ['only A notes count', [note('a', { topic: 'Math' }), note('b', { component: 'B', topic: 'Art' }), note('c', { component: 'B', topic: 'Art' })], 'Math'],
  ])('%s', (_label, notes, expected) => {
    expect(notableField(notes)).toBe(expected);
  });
});

describe('search', () => {
  const notes = [
    note('n1', { name: 'Quantum Field' }),
    note('n2', { description: 'about FIELDS' }),
    note('n3', { content: 'a long body on fields' }),
    note('n4', { tags: ['Physics'] }),
    note('c1', { component: 'C', name: 'Protocol', description: 'statement' }),
  ];
  const index = buildSearchIndex(notes);
  const ids = (q: string) => searchNotes(index, q).map((n) => n.id);

  it.each([
    ['field', ['n1', 'n2', 'n3']],
    ['PHYS', ['n4']],
    ['statement', ['c1']],
    ['   ', []],
    ['', []],
    [' quantum', []], // the text is lower-cased, not trimmed
    ['quantum ', ['n1']],
  ])('%j finds %j in map order', (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });
});

describe('search across field boundaries', () => {
  const index = buildSearchIndex([note('a', { name: 'abc', description: 'def', tags: ['x'] }), note('b', { name: 'cde' }), note('c', { name: 'Σοφία' })]);
  it.each([
    ['cd', ['b']], // "abc" + "def" of one note never join into a match
    ['c', ['a', 'b']],
    ['x', ['a']],
    ['\u0000', []],
    ['σοφία', ['c']],
  ])('%j finds %j', (query, expected) => {
    expect(searchNotes(index, query).map((n) => n.id)).toEqual(expected);
  });
});
