import { describe, expect, it } from 'vitest';
import { importHierarchy } from '../app/store';
import type { AppState } from '../model';
import { buildHierarchy, withTopics } from './extractionSync';
import { allKeys, asText, childSections, concepts, renameNode, sectionDescription, sectionTitle, toggleConcept, toggleSection } from './extractionTree';

const note80 = 'n'.repeat(80);

describe('the section reader', () => {
  it.each([
    ['an `id`/`text` object is titled by its text', { id: 'x1', text: 'Short text' }, 'Short text'],
    ['`uuid` and `video` are no titles', { uuid: 'u', video: 'v', concepts: [] }, 'Unnamed Section'],
    ['title names match whole, any case, first in key order', { Summary: 's', HEADING: 'H', title: 'T' }, 'H'],
    ['a name containing a title name is no title key', { subtitle: 'a'.repeat(120), chapterId: 'c' }, 'Unnamed Section'],
    ['Arabic title keys', { 'الوصف': 'd', 'العنوان': 'عنوان' }, 'عنوان'],
    ['a title that is an object is taken unchanged', { name: { en: 'E' } }, { en: 'E' }],
    ['a 100-character text is too long for the fallback', { note: 'x'.repeat(100) }, 'Unnamed Section'],
    ['not an object', 'just text', 'Unnamed Section'],
    ['null', null, 'Unnamed Section'],
  ])('%s', (_name, section, title) => {
    expect(sectionTitle(section)).toStrictEqual(title);
  });

  it('an 80-character `note` is both the title and the description', () => {
    const section = { note: note80, concepts: [] };
    expect(sectionTitle(section)).toBe(note80);
    expect(sectionDescription(section)).toBe(note80);
  });

  it.each([
    ['description names match whole, any case', { DETAILS: 'd', description: 'x' }, 'd'],
    ['Arabic description keys', { 'شرح': 'ش' }, 'ش'],
    ['the fallback is the first text of 50 characters or more', { a: 'short', b: 'y'.repeat(50), c: 'z'.repeat(60) }, 'y'.repeat(50)],
    ['none', { a: 'short' }, ''],
    ['not an object', 7, ''],
  ])('description: %s', (_name, section, description) => {
    expect(sectionDescription(section)).toBe(description);
  });

  it('children come from the first list other than `concepts`; the second list is not read', () => {
    const section = { concepts: [{ name: 'c' }], parts: [{ name: 'p1' }, 3, null, { name: 'p2' }], more: [{ name: 'm' }] };
    expect(childSections(section)).toEqual([[0, { name: 'p1' }], [3, { name: 'p2' }]]);
    expect(concepts({ concepts: [{ name: 'a' }, 'text', { name: 'b' }] })).toEqual([[0, { name: 'a' }], [2, { name: 'b' }]]);
    expect(concepts({ concepts: { name: 'not a list' } })).toEqual([]);
  });

  it.each([
    ['a text', 'abc', 'abc'],
    ['nothing', undefined, ''],
    ['null', null, ''],
    ['a number', 4, '4'],
    ['an object', { a: 1 }, '{"a":1}'],
    ['a list', ['x', 2], '["x",2]'],
  ])('%s shows as %j', (_name, value, text) => {
    expect(asText(value)).toBe(text);
  });
});

const tree = [
  { title: 'Top', concepts: [{ name: 'a', description: 'da' }, { name: 'b', description: 'db' }], sections: [{ name: 'Child', concepts: [{ name: 'c' }] }] },
  'not a section',
  { id: 'x', text: 'Second', concepts: [] },
];

describe('node keys and selection', () => {
  it('every node of a new tree is selected, by position, skipping entries that are not objects', () => {
    expect([...allKeys(tree)]).toEqual(['r0', 'r0.s0', 'r0.s0.c0', 'r0.c0', 'r0.c1', 'r2']);
  });

  it('a section toggle sets its whole subtree to the opposite of its own state', () => {
    const all = allKeys(tree);
    const off = toggleSection(all, tree[0] as Record<string, unknown>, 'r0');
    expect([...off]).toEqual(['r2']);
    const conceptBack = toggleConcept(off, 'r0.s0.c0');
    expect([...conceptBack]).toEqual(['r2', 'r0.s0.c0']);
    expect([...toggleSection(conceptBack, tree[0] as Record<string, unknown>, 'r0')].sort()).toEqual([...all].sort());
  });
});

describe('renaming', () => {
  it.each([
    ['a section under its title key', 'r0', (t: any) => t[0].title, undefined],
    ['a child section', 'r0.s0', (t: any) => t[0].sections[0].name, undefined],
    ['a concept, only its name', 'r0.c1', (t: any) => t[0].concepts[1].name, (t: any) => t[0].concepts[1].description],
    ['a fallback-titled section gets a `name`', 'r2', (t: any) => t[2].name, (t: any) => t[2].text],
  ])('%s', (_name, key, read, untouched) => {
    const before = structuredClone(tree);
    const next = renameNode(tree, key, 'New');
    expect(read(next)).toBe('New');
    if (untouched) expect(untouched(next)).toBe(untouched(tree));
    expect(tree).toStrictEqual(before);
    expect(next).not.toBe(tree);
  });

  it('after renaming a fallback-titled section, its title reads from the new name', () => {
    const next = renameNode(tree, 'r2', 'Renamed');
    expect(sectionTitle(next[2])).toBe('Renamed');
    expect(Object.keys(next[2] as object)).toEqual(['id', 'text', 'concepts', 'name']);
  });

  it('shares the subtrees it did not touch', () => {
    const next = renameNode(tree, 'r0.c0', 'x') as any[];
    expect(next[2]).toBe(tree[2]);
    expect(next[0].sections).toBe((tree[0] as any).sections);
  });

  it.each(['r1', 'r9', 'r0.s5', 'r0.c0.c0', 'bogus'])('a key naming no node (%s) changes nothing', (key) => {
    expect(renameNode(tree, key, 'x')).toStrictEqual(tree);
  });
});

describe('the sync records', () => {
  let n = 0;
  const input = (over: Partial<Parameters<typeof buildHierarchy>[0]> = {}) => ({
    tree,
    selection: allKeys(tree),
    metadata: {},
    citation: '',
    newId: () => `id${++n}`,
    now: '2026-01-01T00:00:00.000Z',
    ...over,
  });

  it('assets top-down, blocks children first, linked by id; no path, blocks without nature or topic', () => {
    n = 0;
    const { assets, blocks } = buildHierarchy(input({ citation: 'Cite.' , metadata: { 'r0.c0': { tags: ['t'], bibliography: 'Own.' }, r0: { tags: ['s'] } } }));
    expect(assets.map((a) => [a.name, a.topic, a.bibliography, a.tags])).toEqual([
      ['a', 'Top', 'Own.', ['t']],
      ['b', 'Top', 'Cite.', []],
      ['c', 'Child', 'Cite.', []],
    ]);
    expect(blocks.map((b) => b.name)).toEqual(['Child', 'Top', 'Second']);
    const [child, top] = blocks;
    expect(top.subBlockIds).toEqual([child.id]);
    expect(top.assetIds).toEqual([assets[0].id, assets[1].id]);
    expect(top.tags).toEqual(['s']);
    for (const record of [...assets, ...blocks]) expect(record).not.toHaveProperty('path');
    expect(blocks[0]).not.toHaveProperty('nature');
    expect(blocks[0]).not.toHaveProperty('topic');
    expect(assets[0]).toMatchObject({ component: 'A', nature: 'Foundational', createdAt: '2026-01-01T00:00:00.000Z' });
  });

  it('a concept without name or description gets the empty text, not "undefined"', () => {
    const { assets } = buildHierarchy(input({ tree: [{ title: 'T', concepts: [{}] }], selection: new Set(['r0', 'r0.c0']) }));
    expect(assets[0]).toMatchObject({ name: '', description: '' });
  });

  it('an object as a title becomes its JSON text', () => {
    const { blocks, assets } = buildHierarchy(input({ tree: [{ name: { en: 'E' }, concepts: [{ name: ['x'] }] }], selection: new Set(['r0', 'r0.c0']) }));
    expect(blocks[0].name).toBe('{"en":"E"}');
    expect(assets[0]).toMatchObject({ name: '["x"]', topic: '{"en":"E"}' });
  });

  it('a deselected section drops everything under it, even a selected concept', () => {
    const selection = toggleConcept(toggleSection(allKeys(tree), tree[0] as Record<string, unknown>, 'r0'), 'r0.c0');
    const { assets, blocks } = buildHierarchy(input({ selection }));
    expect(assets).toEqual([]);
    expect(blocks.map((b) => b.name)).toEqual(['Second']);
  });

  it('classified topics by exact name; unmatched keep the section title; null changes nothing', () => {
    const { assets } = buildHierarchy(input());
    const topics = withTopics(assets, { classifications: [{ name: 'A', topic: 'No' }, { name: 'a', topic: 'Physics' }, { name: 'a', topic: 'Later' }] });
    expect(topics.map((a) => a.topic)).toEqual(['Physics', 'Top', 'Child']);
    expect(withTopics(assets, null)).toEqual(assets);
  });

  it('the store files path-less records under the chosen folders', () => {
    const { assets, blocks } = buildHierarchy(input());
    const state = { notes: {}, cSheets: {}, folders: ['A', 'B'], activeView: 'DASHBOARD', dashboardLogoUrl: null, settings: { useDirectSync: false, componentPaths: {}, enableAI: true } } as AppState;
    const next = importHierarchy(state, { assets, blocks }, 'A/Physics', 'B', '2026-02-02T00:00:00.000Z');
    expect(next.notes[assets[0].id]).toMatchObject({ path: 'A/Physics', name: 'a' });
    expect(next.notes[blocks[0].id]).toMatchObject({ path: 'B', name: 'Child' });
    expect(next.folders).toEqual(['A', 'B', 'A/Physics']);
  });
});
