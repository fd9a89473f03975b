import { describe, expect, it } from 'vitest';
import type { Note } from '../model';
import { note as baseNote } from '../app/testFixtures.testutil';
import { buildDraft, initialFields, linkCandidates, noteKind, tagSuggestions, withTag } from './noteEditorModel';

const note = (id: string, extra: Partial<Note> = {}): Note => baseNote(id, { createdAt: '2025-01-01T00:00:00.000Z', modifiedAt: '2025-01-01T00:00:00.000Z', ...extra });

describe('kinds and their texts', () => {
  it.each([
    ['A', 'Atomic Asset'],
    ['B', 'Structure Block'],
    ['C', 'Unit'],
    ['D', 'Delivery Project'],
    ['E', 'Archived Item'],
  ])('%s is %s', (c, label) => {
    expect(noteKind(c).label).toBe(label);
  });

});

describe('initialFields', () => {
  it.each([
    ['the body before the description', note('x', { content: 'full body', description: 'short' }), 'full body'],
    ['the description when the body is empty', note('x', { content: '', description: 'short' }), 'short'],
    ['empty for a new note', undefined, ''],
  ])('takes %s', (_c, n, text) => {
    expect(initialFields(n, 'A').text).toBe(text);
  });

  it('loads links only in the B kind', () => {
    const block = note('b', { component: 'B', assetIds: ['a1'], subBlockIds: ['b2'] });
    expect(initialFields(block, 'B')).toMatchObject({ assetIds: ['a1'], subBlockIds: ['b2'] });
    expect(initialFields(block, 'E')).toMatchObject({ assetIds: [], subBlockIds: [] });
  });
});

describe('buildDraft', () => {
  const fields = { name: '  Spaced  ', text: 'body', tags: ['t'], bibliography: '', assetIds: ['a'], subBlockIds: ['s'] };
  it.each([
    ['a new A note', undefined, 'A', { name: '  Spaced  ', description: 'body', tags: ['t'], bibliography: '' }],
    [
      'a new block',
      undefined,
      'B',
      { name: '  Spaced  ', description: 'body', tags: ['t'], bibliography: '', assetIds: ['a'], subBlockIds: ['s'] },
    ],
    [
      'an imported note with a body',
      note('i', { content: 'old body' }),
      'A',
      { name: '  Spaced  ', description: 'body', content: 'body', tags: ['t'], bibliography: '' },
    ],
    ['a block edited in the E view', note('b', { component: 'B', assetIds: ['x'] }), 'E', { name: '  Spaced  ', description: 'body', tags: ['t'], bibliography: '' }],
  ])('for %s', (_c, initial, kind, expected) => {
    expect(buildDraft(fields, initial, kind)).toStrictEqual(expected);
  });
});

describe('tagSuggestions', () => {
  const twelve = Array.from({ length: 12 }, (_, i) => `topic${String(i).padStart(2, '0')}`);
  it.each([
    ['ph', ['Physics', 'philosophy'], [], ['Physics', 'philosophy']],
    ['  PH ', ['Physics', 'philosophy'], [], ['Physics', 'philosophy']],
    ['ph', ['Physics', 'philosophy'], ['Physics'], ['philosophy']],
    ['ph', ['Physics'], ['physics'], ['Physics']],
    ['topic', twelve, [], twelve.slice(0, 10)],
    ['   ', ['Physics'], [], []],
  ])('%j among %j with %j held', (text, existing, held, expected) => {
    expect(tagSuggestions(text, existing, held)).toEqual(expected);
  });
});

describe('withTag', () => {
  it.each([
    [['Physics'], 'physics', ['Physics', 'physics']],
    [['Physics'], 'Physics', ['Physics']],
    [['Physics'], '  Maths ', ['Physics', 'Maths']],
    [['Physics'], '   ', ['Physics']],
  ])('%j plus %j', (tags, value, expected) => {
    expect(withTag(tags, value)).toEqual(expected);
  });
});

describe('linkCandidates', () => {
  const all = [
    note('a1', { name: 'Light' }),
    note('a2', { name: 'Lightning' }),
    note('b1', { name: 'Light block', component: 'B' }),
    note('self', { name: 'Light self', component: 'B' }),
  ];
  it.each([
    ['A', ' LIGHT ', [], undefined, ['a1', 'a2']],
    ['A', 'light', ['a1'], undefined, ['a2']],
    ['A', 'light', ['a1', 'a2'], undefined, []],
    ['B', 'light', [], 'self', ['b1']],
    ['B', '', [], undefined, []],
  ] as const)('%s column, query %j, linked %j, self %s', (kind, q, linked, self, ids) => {
    expect(linkCandidates(all, kind, q, linked, self).map((n) => n.id)).toEqual(ids);
  });
});
