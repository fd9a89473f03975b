import { describe, expect, it } from 'vitest';
import { note } from '../app/testFixtures.testutil';
import type { TopicClassification } from '../services/aiService';
import type { Sandbox } from './sourcesModel';
import { cleanJsonText, linkedStructureUpdates, parseTags, rootBlocks, stagedImport, tagTextFor, topicsByName, withTags } from './sourcesModel';

describe('protocol tags', () => {
  it.each([
    ['science, biology', ['science', 'biology']],
    ['a,, a ,b', ['a', 'a', 'b']],
    [' , ', []],
    ['', []],
  ])('%j gives %j', (text, tags) => {
    expect(parseTags(text)).toEqual(tags);
  });

  it.each([
    ['kept while it gives the tags', ['a', 'b'], 'a ,b,', 'a ,b,'],
    ['rewritten when the tags differ', ['a', 'b'], 'a', 'a, b'],
    ['no tags and an empty text', undefined, '', ''],
  ])('the tag text is %s', (_, tags, text, expected) => {
    expect(tagTextFor(tags, text)).toBe(expected);
  });

  it('records get each tag once', () => {
    expect(withTags(['x', 'a'], ['a', 'b', 'b'])).toEqual(['x', 'a', 'b']);
  });
});

describe('topicsByName', () => {
  it.each<[string, unknown, [string, string][]]>([
    ['the first classification of a name wins', { classifications: [{ name: 'Cell', topic: 'Biology' }, { name: 'Cell', topic: 'Other' }] }, [['Cell', 'Biology']]],
    ['no answer', null, []],
    ['no list', { classifications: 'Biology' }, []],
    ['entries without text name or topic', { classifications: [{ name: 'Cell', topic: 5 }, { topic: 'X' }, null, 'Cell', { name: 'Atom', topic: 'Physics' }] }, [['Atom', 'Physics']]],
  ])('%s', (_, answer, topics) => {
    expect([...topicsByName(answer as TopicClassification)]).toEqual(topics);
  });
});

describe('cleanJsonText', () => {
  it('drops a leading byte-order mark and surrounding blanks', () => {
    expect(cleanJsonText('\uFEFF \n[1]\n ')).toBe('[1]');
  });
});

function sandbox(blocks: ReturnType<typeof note>[], assets: ReturnType<typeof note>[] = [], gainedLinks: Sandbox['gainedLinks'] = []): Sandbox {
  return { hierarchy: { blocks, assets }, gainedLinks };
}

describe('the confirm step', () => {
  it('gives records their topic by exact name, the protocol tags once and its bibliography', () => {
    const box = sandbox([note('b', { component: 'B', tags: [] })], [note('c1', { name: 'Cell', topic: '' }), note('c2', { name: 'cell', topic: '', bibliography: 'own' })]);
    const staged = stagedImport(box, ['t', 't', 'u'], undefined, new Map([['Cell', 'Biology']]), 'A/x', 'B/y');
    expect(staged.data.assets.map((a) => [a.topic, a.tags])).toEqual([
      ['Biology', ['t', 'u']],
      ['', ['t', 'u']],
    ]);
    expect(staged.data.assets[1]).not.toHaveProperty('bibliography');
    expect(stagedImport(box, [], 'Cite', new Map(), 'A', 'B').data.blocks[0].bibliography).toBe('Cite');
    expect(staged).toMatchObject({ aPath: 'A/x', bPath: 'B/y' });
  });

  it('takes as root blocks only new blocks that no sandbox, known or gained link lists', () => {
    const box = sandbox(
      [
        note('top', { component: 'B', subBlockIds: ['child'] }),
        note('child', { component: 'B' }),
        note('known-lists-me', { component: 'B' }),
        note('gained-here', { component: 'B' }),
        note('gained-staged', { component: 'B' }),
        note('free', { component: 'B' }),
      ],
      [],
      [{ blockId: 'lib', subBlockIds: ['gained-here'], assetIds: [] }],
    );
    const known = [note('lib', { component: 'B', subBlockIds: ['known-lists-me'] }), note('a', { component: 'A', subBlockIds: ['free'] })];
    const staged = [{ data: { blocks: [], assets: [] }, aPath: 'A', bPath: 'B', gainedLinks: [{ blockId: 'lib', subBlockIds: ['gained-staged'], assetIds: [] }] }];
    expect(rootBlocks(box, known, staged)).toEqual(['top', 'free']);
  });
});

describe('linkedStructureUpdates', () => {
  const library = [
    note('b1', { component: 'B', subBlockIds: ['b2', 'b1'], assetIds: ['a1'], tags: ['own'] }),
    note('b2', { component: 'B', subBlockIds: ['gone'], assetIds: ['a2', 'a1'], bibliography: 'B2 cite' }),
    note('a1', { component: 'A', tags: ['x', 'own'] }),
    note('a2', { component: 'A' }),
    note('b3', { component: 'B', assetIds: ['a2'] }),
  ];

  it('walks depth first, sub-blocks before assets, every note once', () => {
    expect(linkedStructureUpdates(['b1', 'b3', 'b1'], library, ['own', 'new'], 'Cite').map((u) => u.id)).toEqual(['b1', 'b2', 'a2', 'a1', 'b3']);
  });

  it('appends the protocol tags once and sets its bibliography', () => {
    const [b1, b2] = linkedStructureUpdates(['b1'], library, ['own', 'new'], 'Cite');
    expect(b1).toEqual({ id: 'b1', tags: ['own', 'new'], bibliography: 'Cite' });
    expect(b2.bibliography).toBe('Cite');
  });

  it('without a protocol bibliography each note keeps its own', () => {
    const updates = linkedStructureUpdates(['b1'], library, [], undefined);
    expect(updates.find((u) => u.id === 'b2')).toEqual({ id: 'b2', tags: [], bibliography: 'B2 cite' });
    expect(updates.find((u) => u.id === 'b1')).not.toHaveProperty('bibliography');
  });

  it('skips ids that are not in the library and walks chains of any depth', () => {
    expect(linkedStructureUpdates(['staged', 'gone'], library, [], undefined)).toEqual([]);
    const chain = Array.from({ length: 50_000 }, (_, i) => note('n' + i, { component: 'B', subBlockIds: i + 1 < 50_000 ? ['n' + (i + 1)] : [] }));
    expect(linkedStructureUpdates(['n0'], chain, [], undefined)).toHaveLength(50_000);
  });
});
