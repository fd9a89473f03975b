import { describe, expect, it } from 'vitest';
import type { AppState, Note, OwedMark } from '../model';
import { loadStartState } from './persistence';
import * as store from './store';
import { mergeVaultImport } from './storeVault';
import { syncSummary } from './vaultSummary';
import { memoryStorage, note, sheet, stateWith, T1 } from './testFixtures.testutil';

describe('mergeVaultImport', () => {
  it('adds and replaces records by id and lists new folders once, in order', () => {
    const state = stateWith([note('keep'), note('same', { name: 'old' })], { folders: ['A', 'B', 'A', 'C'] });
    const merged = mergeVaultImport(state, {
      notes: { same: note('same', { name: 'new' }), n2: note('n2', { path: 'A/New Notes' }), d1: note('d1', { component: 'D', path: 'D' }), n3: note('n3', { path: 'A/New Notes' }) },
      cSheets: { p1: sheet('p1') },
    });
    expect(Object.keys(merged.notes)).toEqual(['keep', 'same', 'n2', 'd1', 'n3', 'p1']);
    expect(merged.notes.same.name).toBe('new');
    expect(merged.notes.keep).toBe(state.notes.keep);
    expect(Object.keys(merged.cSheets)).toEqual(['p1']);
    expect(merged.folders).toEqual(['A', 'B', 'C', 'A/New Notes', 'D']);
  });

  it('merges 140,000 notes, each in a folder of its own, in one change', () => {
    const count = 140_000;
    const notes: Record<string, Note> = {};
    for (let i = 0; i < count; i++) notes[`v${i}`] = note(`v${i}`, { path: `A/F${i}` });
    const merged = mergeVaultImport(stateWith([note('n1')]), { notes, cSheets: {} });
    expect(Object.keys(merged.notes)).toHaveLength(count + 1);
    expect(merged.folders).toHaveLength(5 + count);
    expect(merged.folders.at(-1)).toBe(`A/F${count - 1}`);
  });

  it('takes out the records an earlier round dropped, then puts the new ones', () => {
    const state = stateWith([note('keep'), note('minted', { name: 'n' })], { cSheets: { s1: sheet('s1') } });
    const merged = mergeVaultImport(state, {
      notes: { 'added-id': note('added-id', { name: 'n' }), s1: note('s1', { component: 'D', path: 'D' }) },
      cSheets: {},
      dropped: [{ map: 'notes', id: 'minted' }, { map: 'cSheets', id: 's1' }, { map: 'notes', id: 'never-there' }],
    });
    expect(Object.keys(merged.notes)).toEqual(['keep', 'added-id', 's1']);
    expect(merged.cSheets).toEqual({});
  });

  it('keeps edits made to the state while the vault was read', () => {
    const before = stateWith([note('n1')]);
    const edited = store.renameNote(before, 'n1', 'renamed during the scan', T1);
    const merged = mergeVaultImport(edited, { notes: { n2: note('n2') }, cSheets: {} });
    expect(merged.notes.n1.name).toBe('renamed during the scan');
  });

  it.each(['__proto__', 'constructor', 'toString', 'hasOwnProperty'])('an imported id %j is an ordinary record', (id) => {
    const found: Record<string, Note> = {};
    Object.defineProperty(found, id, { value: note(id, { name: 'odd' }), enumerable: true });
    const merged = mergeVaultImport(stateWith([note('n1')]), { notes: found, cSheets: {} });
    expect(Object.keys(merged.notes)).toEqual(['n1', id]);
    expect(Object.getPrototypeOf(merged.notes)).toBe(Object.prototype);
    expect(JSON.parse(JSON.stringify(merged)).notes[id].name).toBe('odd');
  });
});

describe('store lookups see only stored records', () => {
  const empty = () => stateWith([note('n1')]);
  it.each(['constructor', 'toString', '__proto__'])('operations naming %j, which is no record, change nothing', (id) => {
    const s = empty();
    expect(store.archiveNote(s, id, T1)).toBe(s);
    expect(store.deleteNote(s, id)).toBe(s);
    expect(store.moveNote(s, id, 'A/x', T1)).toBe(s);
    expect(store.renameNote(s, id, 'x', T1)).toBe(s);
    expect(store.updateMetadata(s, [{ id, tags: [] }], T1)).toBe(s);
    expect(store.collectBlockAssets(id, s.notes)).toEqual([]);
    expect(Object.keys(store.saveNote(s, { name: 'x', description: '', tags: [] }, 'A', id, 'fresh', T1).notes)).toEqual(['n1', 'fresh']);
  });

  it('records with such ids are kept by every operation that writes entries', () => {
    const odd = note('__proto__', { name: 'odd', path: 'A/x' });
    const s: AppState = store.importHierarchy(stateWith([]), { assets: [odd], blocks: [] }, 'A/x', 'B', T1);
    expect(Object.keys(s.notes)).toEqual(['__proto__']);
    const renamed = store.renameFolder(s, 'A/x', 'A/y', T1);
    expect(Object.keys(renamed.notes)).toEqual(['__proto__']);
    expect(renamed.notes['__proto__'].path).toBe('A/y');
    const assets = store.addAssets(stateWith([]), [{ name: 'a', description: '' }], 'A', ['constructor'], T1);
    expect(assets.notes.constructor.name).toBe('a');
    expect(store.archiveNote(renamed, '__proto__', T1).notes['__proto__'].component).toBe('E');
  });
});

describe('syncSummary', () => {
  const settings = (componentPaths: Record<string, string>) => ({
    useDirectSync: true,
    obsidianVaultPath: '/home/u/Vault',
    componentPaths,
    enableAI: false,
  });
  const defaults = { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' };

  it.each([
    [
      'three A notes and a protocol',
      [note('a1'), note('a2'), note('a3'), note('p1', { component: 'C' })],
      { p1: sheet('p1') },
      defaults,
      ['p1', 'a1', 'a2', 'a3'],
      'Ready to Sync:\n- 3 items to [A]\n- 1 items to [C]\n\nTarget Vault: /home/u/Vault',
    ],
    ['a folder typed with "/"', [note('a1')], {}, { ...defaults, A: 'Knowledge/Atoms/' }, ['a1'], 'Ready to Sync:\n- 1 items to [Knowledge/Atoms/]\n\nTarget Vault: /home/u/Vault'],
    ['an empty folder shows the letter', [note('b1', { component: 'B' })], {}, { ...defaults, B: '' }, ['b1'], 'Ready to Sync:\n- 1 items to [B]\n\nTarget Vault: /home/u/Vault'],
    ['an imported protocol without a note', [], { p1: sheet('p1') }, defaults, ['p1'], 'Ready to Sync:\n- 1 items to [C]\n\nTarget Vault: /home/u/Vault'],
    [
      'a note with a stray component, and an id naming nothing',
      [note('x1', { component: 'X' as never }), note('d1', { component: 'D' })],
      {},
      defaults,
      ['x1', 'gone', 'd1', 'constructor'],
      'Ready to Sync:\n- 1 items to [D]\n- 1 items to [X]\n\nTarget Vault: /home/u/Vault',
    ],
  ])('%s', (_name, notes, cSheets, componentPaths, selection, text) => {
    const state = stateWith(notes, { cSheets, settings: settings(componentPaths) });
    expect(syncSummary(state, new Set(selection))).toBe(text);
  });
});

describe('mergeVaultImport: what the views find of an import', () => {
  const imported = sheet('p9', { name: 'Imported', path: 'C', intent: { statement: 'Its aim', mission: '', vision: '', questions: [] } });
  const threeSaved = ['p1', 'p2', 'p3'].reduce((s, id) => store.saveCSheet(s, sheet(id), `d-${id}`, T1), stateWith([]));

  it.each<[string, ReturnType<typeof stateWith>, Partial<Note>]>([
    ['a library of three saved protocols', threeSaved, {}],
    ['a library whose note bears the id', stateWith([note('p9', { name: 'Other', component: 'A', path: 'A' })]), {}],
    ['an empty library', stateWith([]), {}],
  ])('into %s, an imported protocol gets the C note a saved one has', (_case, state) => {
    const merged = mergeVaultImport(state, { notes: {}, cSheets: { p9: imported } }, T1);
    expect(merged.notes.p9).toEqual(store.saveCSheet(stateWith([]), imported, 'd', T1).notes.p9);
    expect(merged.notes.p9).toMatchObject({ component: 'C', path: 'C', name: 'Imported', description: 'Its aim' });
    expect(merged.folders).toContain('C');
  });

  it('an unnamed imported protocol shows as "Untitled Protocol"', () => {
    expect(mergeVaultImport(stateWith([]), { notes: {}, cSheets: { p9: { ...imported, name: '' } } }, T1).notes.p9.name).toBe('Untitled Protocol');
  });

  it('a protocol an earlier round dropped goes with its C note; a note of another component under that id stays', () => {
    const state = mergeVaultImport(stateWith([]), { notes: {}, cSheets: { p9: imported } }, T1);
    expect(Object.keys(state.notes)).toEqual(['p9']);
    expect(Object.keys(mergeVaultImport(state, { notes: {}, cSheets: {}, dropped: [{ map: 'cSheets', id: 'p9' }] }, T1).notes)).toEqual([]);
    const moved = mergeVaultImport(state, { notes: { p9: note('p9', { component: 'D', path: 'D' }) }, cSheets: {}, dropped: [{ map: 'cSheets', id: 'p9' }] }, T1);
    expect(moved.notes.p9.component).toBe('D');
    expect(moved.cSheets).toEqual({});
  });

  it('the folders list holds the folder of every imported note and C note, so the explorer lists it', () => {
    const merged = mergeVaultImport(stateWith([], { folders: ['A', 'B', 'D', 'E'] }), {
      notes: { a: note('a', { path: 'A/New Notes' }), b: note('b', { component: 'B', path: 'B/Optics' }), e: note('e', { component: 'E', path: 'E/A/Old' }) },
      cSheets: { p9: imported },
    });
    expect(merged.folders).toEqual(['A', 'B', 'D', 'E', 'A/New Notes', 'B/Optics', 'E/A/Old', 'C']);
  });
});

describe('the marks an import owes, in the saved library', () => {
  const mark = (path: string, id = path, digest = `d-${path}`): OwedMark => ({ path, map: 'notes', id, digest });

  it.each<[string, unknown, OwedMark[] | undefined]>([
    ['a library saved before imports owed marks', undefined, undefined],
    ['well-formed marks', [mark('/v/a.md'), { ...mark('/v/p.md'), map: 'cSheets' }], [mark('/v/a.md'), { ...mark('/v/p.md'), map: 'cSheets' }]],
    ['an empty list', [], undefined],
    ['no list', { path: '/v/a.md' }, undefined],
    ['marks missing a part or of another map, beside a good one', [{ ...mark('/v/a.md'), digest: '' }, { ...mark('/v/b.md'), map: 'x' }, null, 'x', mark('/v/c.md')], [mark('/v/c.md')]],
  ])('%s: the start state has %j', (_case, owedMarks, expected) => {
    const saved = { ...stateWith([note('n')]), ...(owedMarks === undefined ? {} : { owedMarks }) };
    const { state } = loadStartState({ storage: memoryStorage(JSON.stringify(saved)).storage, isNativeHost: true });
    expect(state.owedMarks).toEqual(expected);
    expect(Object.keys(state)).toEqual([...Object.keys(stateWith([])), ...(expected ? ['owedMarks'] : [])]);
    expect(state.notes).toEqual(saved.notes);
  });

  it('the merge owes new marks in place of old ones for the same file, and once every one is settled the key is gone', () => {
    const state = stateWith([note('n')], { owedMarks: [mark('/v/a.md'), mark('/v/b.md')] });
    const owing = mergeVaultImport(state, { notes: { b2: note('b2') }, cSheets: {}, owe: [mark('/v/b.md', 'b2', 'new'), mark('/v/c.md')] });
    expect(owing.owedMarks).toEqual([mark('/v/a.md'), mark('/v/b.md', 'b2', 'new'), mark('/v/c.md')]);
    const settled = mergeVaultImport(owing, { notes: {}, cSheets: {}, settled: ['/v/a.md', '/v/b.md', '/v/c.md'] });
    expect('owedMarks' in settled).toBe(false);
    // nothing but marks changed: the maps the views derive from stay as they were
    expect(settled.notes).toBe(owing.notes);
    expect(settled.folders).toBe(owing.folders);
  });
});
