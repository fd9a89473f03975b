import { describe, expect, it } from 'vitest';
import type { CSheet, MediaType } from '../model';
import { mediaResource, newCSheet, sheetForSave, withName } from './cSheetModel';

const named = (name: string, delivery: string): CSheet => ({ ...newCSheet('id', '2025-01-31T09:05:00.000Z'), name, delivery: { name: delivery } });

describe('newCSheet', () => {
  it('files the protocol under the UTC date and asks the three questions', () => {
    const sheet = newCSheet('p1', '2025-03-01T23:30:00.000Z');
    expect(sheet).toEqual({
      id: 'p1',
      name: '',
      path: 'C/Sheets/2025-03-01',
      intent: {
        statement: '',
        mission: '',
        vision: '',
        questions: [
          { question: 'Why am I doing this task?', answer: '' },
          { question: 'Why do I want that?', answer: '' },
          { question: 'Why is that important?', answer: '' },
        ],
      },
      blocks: [],
      media: [],
      delivery: { name: '' },
    });
  });
});

describe('withName: the delivery name follows the protocol name', () => {
  it.each([
    ['both empty', '', '', 'A', 'A'],
    ['equal before the change', 'Ab', 'Ab', 'Abc', 'Abc'],
    ['a delivery name of its own stays', 'Ab', 'Mine', 'Abc', 'Mine'],
    ['an emptied delivery name follows again', 'Ab', '', 'Abc', 'Abc'],
    ['emptying the name while they were equal', 'Ab', 'Ab', '', ''],
  ])('%s', (_, name, delivery, next, expected) => {
    const sheet = withName(named(name, delivery), next);
    expect(sheet.name).toBe(next);
    expect(sheet.delivery.name).toBe(expected);
  });
});

describe('mediaResource', () => {
  it.each<[string, MediaType, string, string, { path: string; name: string } | null]>([
    ['a path of blanks is not added', 'pdf', '   ', 'x', null],
    ['an empty path is not added', 'pdf', '', '', null],
    ['a pdf without a name', 'pdf', ' /docs/a.pdf ', '  ', { path: '/docs/a.pdf', name: 'PDF Resource' }],
    ['a website with a name', 'website', 'https://example.org', ' Site ', { path: 'https://example.org', name: 'Site' }],
    ['the chosen type is kept whatever the path says', 'youtube', '/local/clip.mp4', '', { path: '/local/clip.mp4', name: 'YOUTUBE Resource' }],
  ])('%s', (_, type, path, name, expected) => {
    const resource = mediaResource({ type, path, name }, () => 'm1');
    expect(resource).toEqual(expected && { id: 'm1', type, ...expected });
  });
});

describe('sheetForSave', () => {
  it.each([
    ['an empty statement names the protocol', ' Bio ', '', 'Protocol for  Bio '],
    ['a statement of blanks counts as empty', 'Bio', '  \n', 'Protocol for Bio'],
    ['a statement is trimmed', 'Bio', '  Learn cells  ', 'Learn cells'],
  ])('%s', (_, name, statement, expected) => {
    const sheet = { ...named(name, ''), intent: { ...named(name, '').intent, statement } };
    const saved = sheetForSave(sheet);
    expect(saved.intent.statement).toBe(expected);
    expect(saved.name).toBe(name);
  });
});
