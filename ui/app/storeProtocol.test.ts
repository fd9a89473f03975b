import { describe, expect, it } from 'vitest';
import { appendGainedLinks } from './storeProtocol';
import { updateMetadata } from './store';
import { note, stateWith, T0, T1 } from './testFixtures.testutil';

describe('appendGainedLinks', () => {
  const block = note('b', { component: 'B', path: 'B/Kept', tags: ['t'], bibliography: 'Bib', subBlockIds: ['s1'], assetIds: ['a1'] });

  it('appends each missing id once and keeps folder, timestamps, tags and other fields', () => {
    const state = stateWith([block]);
    const next = appendGainedLinks(state, [{ blockId: 'b', subBlockIds: ['s1', 's2', 's2'], assetIds: ['a2', 'a1'] }]);
    expect(next.notes.b).toEqual({ ...block, subBlockIds: ['s1', 's2'], assetIds: ['a1', 'a2'] });
    expect(next.notes.b.modifiedAt).toBe(T0);
  });

  it('writes onto the block as it stands, so tags applied before are kept', () => {
    const tagged = updateMetadata(stateWith([block]), [{ id: 'b', tags: ['t', 'new'], bibliography: 'Cite' }], T1);
    const next = appendGainedLinks(tagged, [{ blockId: 'b', subBlockIds: ['s2'], assetIds: [] }]);
    expect(next.notes.b).toMatchObject({ tags: ['t', 'new'], bibliography: 'Cite', modifiedAt: T1, subBlockIds: ['s1', 's2'] });
  });

  it('a block without lists counts as empty; a missing block or nothing new changes nothing', () => {
    const bare = note('bare', { component: 'B' });
    const state = stateWith([block, bare]);
    expect(appendGainedLinks(state, [{ blockId: 'bare', subBlockIds: [], assetIds: ['x'] }]).notes.bare).toMatchObject({ subBlockIds: [], assetIds: ['x'] });
    expect(appendGainedLinks(state, [{ blockId: 'gone', subBlockIds: ['x'], assetIds: [] }])).toBe(state);
    expect(appendGainedLinks(state, [{ blockId: 'b', subBlockIds: ['s1'], assetIds: ['a1'] }])).toBe(state);
  });

  it.each(['constructor', 'toString', '__proto__'])('a block id %s that only Object carries is a missing block: nothing changes', (id) => {
    const state = stateWith([block]);
    expect(appendGainedLinks(state, [{ blockId: id, subBlockIds: ['s9'], assetIds: ['a9'] }])).toBe(state);
  });
});
