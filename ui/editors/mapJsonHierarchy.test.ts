import { describe, expect, it } from 'vitest';
import type { Note } from '../model';
import { note } from '../app/testFixtures.testutil';
import { jsonText } from './jsonNodeFields';
import { mapJsonHierarchy, type MapperDeps } from './mapJsonHierarchy';

const NOW = '2025-03-01T12:00:00.000Z';

function counterDeps(): MapperDeps {
  let n = 0;
  return { newId: () => `new-${++n}`, now: () => NOW };
}

const map = (value: unknown, library: Note[] = []) => mapJsonHierarchy(value, library, counterDeps());
const parsed = (text: string, library: Note[] = []) => map(JSON.parse(text), library);
const names = (notes: Note[]) => notes.map((n) => n.name);

describe('mapJsonHierarchy', () => {
  it.each([
    ['an object', { name: 'x', children: [{ name: 'y' }] }],
    ['a text', 'hello'],
    ['a number', 42],
    ['null', null],
    ['true', true],
    ['a list of texts', ['a', 'b']],
    ['a list of numbers and null', [1, null, 2]],
  ])('%s at the top level gives nothing', (_, value) => {
    expect(map(value)).toEqual({ hierarchy: { blocks: [], assets: [] }, gainedLinks: [] });
  });

  it('a section with one concept gives a block linking a concept, with the fields in their order', () => {
    const { hierarchy } = map([{ name: 'Biology', children: [{ name: 'Cell', description: 'Unit of life' }] }]);
    expect(hierarchy.blocks).toEqual([
      {
        id: 'new-1',
        name: 'Biology',
        description: 'Structure: Biology',
        path: '',
        component: 'B',
        tags: [],
        createdAt: NOW,
        modifiedAt: NOW,
        subBlockIds: [],
        assetIds: ['new-2'],
      },
    ]);
    expect(hierarchy.assets).toEqual([
      { id: 'new-2', name: 'Cell', description: 'Unit of life', path: '', component: 'A', tags: [], topic: '', createdAt: NOW, modifiedAt: NOW },
    ]);
    expect(Object.keys(hierarchy.blocks[0])).toEqual(['id', 'name', 'description', 'path', 'component', 'tags', 'createdAt', 'modifiedAt', 'subBlockIds', 'assetIds']);
    expect(hierarchy.assets[0]).not.toHaveProperty('nature');
    expect(hierarchy.blocks[0]).not.toHaveProperty('topic');
  });

  describe('the title of a node', () => {
    const long = 'x'.repeat(60);
    it.each([
      ['"Title" in capitals', '{"other": "O", "Title": "T"}', 'T'],
      ['"TITLE"', '{"other": "O", "TITLE": "T"}', 'T'],
      ['"title " with a blank is no title key', '{"other": "O", "title ": "T"}', 'O'],
      ['a short text under "id" loses to "label"', '{"id": "abc", "label": "L"}', 'L'],
      ['only an "id" text', '{"id": "abc"}', 'Untitled Node'],
      ['keys holding id, uuid or key are passed over', '{"video": "v", "width": "w", "Keyword": "k", "UUID": "u", "plain": "p"}', 'p'],
      ['a text of 100 characters is not short', `{"a": "${'y'.repeat(100)}"}`, 'Untitled Node'],
      ['null under a title key', '{"name": null}', 'null'],
      ['42 under a title key', '{"name": 42}', '42'],
      ['2.5 under a title key', '{"name": 2.5}', '2.5'],
      ['true under a title key', '{"name": true}', 'true'],
      ['a list under a title key', '{"name": [1, null, 2]}', '1,,2'],
      ['nested lists under a title key', '{"name": [1, [2, [null, 3]], 4]}', '1,2,,3,4'],
      ['an object holding "toString"', '{"name": {"toString": "x", "valueOf": "y"}}', '[object Object]'],
      ['an object holding "toString" inside a list', '{"name": [1, {"toString": "x"}]}', '1,[object Object]'],
      ['an empty title key gives an empty title', '{"name": "", "other": "O"}', ''],
      ['the first title key in key order', '{"label": "L", "name": "N"}', 'L'],
      ['integer keys come first, ascending', '{"z": "Z", "10": "ten", "2": "two"}', 'two'],
      ['a repeated key keeps its first place and its last value', '{"name": "first", "label": "L", "name": "last"}', 'last'],
      ['the Arabic word for the title', '{"x": "X", "\u0627\u0644\u0639\u0646\u0648\u0627\u0646": "\u0639"}', '\u0639'],
      ['the Arabic word for the subject', '{"x": "X", "\u0627\u0644\u0645\u0648\u0636\u0648\u0639": "S"}', 'S'],
      ['"__proto__" is an ordinary key', '{"__proto__": "P"}', 'P'],
      ['a 50-character text under a plain key is the title', `{"plain": "${'z'.repeat(50)}"}`, 'z'.repeat(50)],
      ['a long text is no title', `{"a": "${long}${long}"}`, 'Untitled Node'],
    ])('%s', (_, text, title) => {
      expect(names(parsed(`[${text}]`).hierarchy.assets)).toEqual([title]);
    });
  });

  describe('the description of a node', () => {
    it.each([
      ['"Desc" in any case', '{"name": "n", "DESC": "d"}', 'd'],
      ['the Arabic word for explanation', '{"name": "n", "\u0634\u0631\u062D": "e"}', 'e'],
      ['the first text of 50 characters under any key', `{"name": "n", "a": "short", "id": "${'i'.repeat(50)}"}`, 'i'.repeat(50)],
      ['none', '{"name": "n", "a": "short"}', ''],
      ['a number under a description key', '{"name": "n", "summary": 7}', '7'],
    ])('%s', (_, text, description) => {
      expect(parsed(`[${text}]`).hierarchy.assets[0].description).toBe(description);
    });

    it('a 50 to 99 character text under a plain key is both title and description', () => {
      const text = 'w'.repeat(70);
      expect(map([{ plain: text }]).hierarchy.assets[0]).toMatchObject({ name: text, description: text });
    });

    it('a block with a description keeps it', () => {
      expect(map([{ name: 'B', summary: 'About B', items: [{ name: 'c' }] }]).hierarchy.blocks[0].description).toBe('About B');
    });
  });

  describe('child lists', () => {
    it.each([
      ['a list of texts', { name: 'n', tags: ['a', 'b'] }],
      ['an empty list', { name: 'n', items: [] }],
      ['a list of numbers', { name: 'n', items: [1, 2] }],
    ])('an object whose only list is %s is a concept', (_, node) => {
      const { hierarchy } = map([node]);
      expect(hierarchy.blocks).toEqual([]);
      expect(names(hierarchy.assets)).toEqual(['n']);
    });

    it('a list whose first element is an object maps the objects and skips the texts', () => {
      const { hierarchy } = map([{ name: 'B', items: [{ name: 'c1' }, 'text', 3, { name: 'c2' }] }]);
      expect(names(hierarchy.assets)).toEqual(['c1', 'c2']);
      expect(hierarchy.blocks[0].assetIds).toEqual(['new-2', 'new-3']);
    });

    it('a null first element makes a child list whose nulls give nothing', () => {
      const { hierarchy } = map([{ name: 'B', items: [null, { name: 'c' }] }]);
      expect(names(hierarchy.blocks)).toEqual(['B']);
      expect(hierarchy.blocks[0].assetIds).toEqual(['new-2']);
    });

    it('a list met as a node counts as an object keyed by its indices', () => {
      const { hierarchy } = map([[{ name: 'inner' }, 'Label']]);
      expect(hierarchy.blocks).toEqual([]);
      expect(names(hierarchy.assets)).toEqual(['Label']);
      const nested = map([['Outer', [{ name: 'inner' }]]]).hierarchy;
      expect(names(nested.blocks)).toEqual(['Outer']);
      expect(names(nested.assets)).toEqual(['inner']);
    });

    it('every block comes before the blocks below it, children in key order', () => {
      const { hierarchy } = map([
        { name: 'Root', later: [{ name: 'L', parts: [{ name: 'l1' }] }], first: [{ name: 'F', parts: [{ name: 'f1' }] }] },
      ]);
      expect(names(hierarchy.blocks)).toEqual(['Root', 'L', 'F']);
      expect(names(hierarchy.assets)).toEqual(['l1', 'f1']);
      expect(hierarchy.blocks[0].subBlockIds).toEqual(['new-2', 'new-4']);
    });

    it('two sections of one file with the same title give two blocks', () => {
      const { hierarchy } = map([
        { name: 'Same', items: [{ name: 'a' }] },
        { name: 'Same', items: [{ name: 'b' }] },
      ]);
      expect(names(hierarchy.blocks)).toEqual(['Same', 'Same']);
    });

    it('nesting 100,000 deep maps without exhausting the stack', () => {
      const depth = 100_000;
      const text = '[' + '{"name":"n","c":['.repeat(depth) + '{"name":"leaf"}' + ']}'.repeat(depth) + ']';
      const { hierarchy } = map(JSON.parse(text));
      expect(hierarchy.blocks).toHaveLength(depth);
      expect(names(hierarchy.assets)).toEqual(['leaf']);
      const deepTitle = JSON.parse('[{"name":[0,' + '['.repeat(depth) + '1' + ']'.repeat(depth) + ']}]');
      expect(names(map(deepTitle).hierarchy.assets)).toEqual(['0,1']);
    });
  });

  describe('reuse of library records', () => {
    const library = [
      note('cell', { component: 'A', name: 'Cell' }),
      note('bio', { component: 'B', name: 'Biology', subBlockIds: ['old-sub'], assetIds: ['cell'] }),
      note('bio-2', { component: 'B', name: 'biology' }),
      note('c-note', { component: 'C', name: 'Topic' }),
      note('proto', { component: 'A', name: '__proto__' }),
      note('straße', { component: 'A', name: 'STRASSE' }),
      note('eszett', { component: 'A', name: 'ÉCOLE' }),
    ];

    it('a concept titled with blanks around a library name reuses that A note', () => {
      const { hierarchy } = map([{ name: 'Parent', items: [{ name: '  cell \n' }] }], library);
      expect(hierarchy.assets).toEqual([]);
      expect(hierarchy.blocks[0].assetIds).toEqual(['cell']);
    });

    it.each([
      ['NEL (U+0085) around the title is white space', '\u0085cell\u0085', ['cell'], []],
      ['line and paragraph separators are white space', '\u2028Cell\u2029', ['cell'], []],
      ['a byte-order mark (U+FEFF) is not', '\uFEFFcell', ['new-2'], ['\uFEFFcell']],
    ])('%s', (_, title, assetIds, made) => {
      const { hierarchy } = map([{ name: 'Parent', items: [{ name: title }] }], library);
      expect(hierarchy.blocks[0].assetIds).toEqual(assetIds);
      expect(names(hierarchy.assets)).toEqual(made);
    });

    it('a non-ASCII title matches in any case', () => {
      const { hierarchy } = map([{ name: 'P', items: [{ name: 'école' }] }], library);
      expect(hierarchy.blocks[0].assetIds).toEqual(['eszett']);
    });

    it('"__proto__" is an ordinary title', () => {
      const { hierarchy } = map([{ name: 'P', items: [{ name: '__proto__' }, { name: 'constructor' }] }], library);
      expect(hierarchy.blocks[0].assetIds).toEqual(['proto', 'new-2']);
      expect(names(hierarchy.assets)).toEqual(['constructor']);
    });

    it('a section naming a library block reuses the first one and hands back what it gains', () => {
      const { hierarchy, gainedLinks } = map(
        [{ name: 'Top', items: [{ name: ' BIOLOGY', items: [{ name: 'Cell' }, { name: 'New concept' }, { name: 'Sub', items: [{ name: 'x' }] }] }] }],
        library,
      );
      expect(names(hierarchy.blocks)).toEqual(['Top', 'Sub']);
      expect(hierarchy.blocks[0].subBlockIds).toEqual(['bio']);
      // "Cell" is linked already: only the new ids are gained.
      expect(gainedLinks).toEqual([{ blockId: 'bio', subBlockIds: ['new-3'], assetIds: ['new-2'] }]);
      expect(library[1]).toMatchObject({ subBlockIds: ['old-sub'], assetIds: ['cell'] });
    });

    it('a reused block named twice gains each id once, and a block without lists counts as empty', () => {
      const { gainedLinks } = map(
        [
          { name: 'biology', items: [{ name: 'Cell' }] },
          { name: 'Biology', items: [{ name: 'cell' }, { name: 'Membrane' }] },
        ],
        [note('b', { component: 'B', name: 'Biology' }), library[0]],
      );
      expect(gainedLinks).toEqual([{ blockId: 'b', subBlockIds: [], assetIds: ['cell', 'new-1'] }]);
    });

    it('the same library concept twice under one block is linked once', () => {
      const { hierarchy } = map([{ name: 'P', items: [{ name: 'Cell' }, { name: 'cell' }] }], library);
      expect(hierarchy.blocks[0].assetIds).toEqual(['cell']);
    });

    it('a title naming a library block on a node without child lists makes a concept', () => {
      const { hierarchy } = map([{ name: 'Biology' }], library);
      expect(names(hierarchy.assets)).toEqual(['Biology']);
    });

    it('only A and B notes are matched, and an empty title never is', () => {
      const { hierarchy } = map([{ name: 'Topic' }, { name: '' }, { name: '  ' }], [...library, note('blank', { component: 'A', name: '' })]);
      expect(names(hierarchy.assets)).toEqual(['Topic', '', '  ']);
    });

    it('records made earlier in the same mapping are not reused', () => {
      const { hierarchy } = map([{ name: 'n' }, { name: 'n' }]);
      expect(names(hierarchy.assets)).toEqual(['n', 'n']);
    });
  });
});

describe('jsonText', () => {
  it.each([
    ['text', 'abc', 'abc'],
    ['3', 3, '3'],
    ['2.5', 2.5, '2.5'],
    ['false', false, 'false'],
    ['null', null, 'null'],
    ['a list with null', [1, null, 2], '1,,2'],
    ['an empty list', [], ''],
    ['an object', { toString: 'x' }, '[object Object]'],
  ])('%s', (_, value, text) => {
    expect(jsonText(value)).toBe(text);
  });
});
