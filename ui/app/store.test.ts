import { describe, expect, it } from 'vitest';
import * as store from './store';
import { note, sheet, stateWith, T0, T1 } from './testFixtures.testutil';

describe('saveNote', () => {
  it('creates a note in the folder, appending the folder once', () => {
    const s = store.saveNote(stateWith([]), { name: 'n', description: 'd', tags: ['x'] }, 'A/Physics', 'new', 'id1', T1);
    expect(s.notes.id1).toEqual({
      id: 'id1', name: 'n', description: 'd', path: 'A/Physics', component: 'A', tags: ['x'],
      nature: 'Foundational', topic: 'General', createdAt: T1, modifiedAt: T1,
    });
    expect(s.folders).toEqual(['A', 'B', 'C', 'D', 'E', 'A/Physics']);
    expect(store.saveNote(s, { name: 'm', description: '', tags: [] }, 'A/Physics', 'new', 'id2', T1).folders).toHaveLength(6);
  });

  it.each([
    ['', 'A'],
    ['B/Sub', 'B'],
  ])('folder %j files the note under component %s', (folder, component) => {
    const s = store.saveNote(stateWith([]), { name: 'n', description: '', tags: [] }, folder, null, 'id', T1);
    expect(s.notes.id.component).toBe(component);
  });

  it('gives a new block empty link lists when the draft has none', () => {
    const s = store.saveNote(stateWith([]), { name: 'b', description: '', tags: [] }, 'B', 'new', 'b1', T1);
    expect(s.notes.b1).toMatchObject({ assetIds: [], subBlockIds: [] });
  });

  it('updates an edited note and keeps its path, component, nature, topic and creation time', () => {
    const before = note('n1', { path: 'B/x', component: 'B', nature: 'Deep', topic: 'Physics', content: 'old', bibliography: 'cite', assetIds: ['a'] });
    const s = store.saveNote(stateWith([before]), { name: 'N', description: 'D', tags: ['t'], content: 'new', subBlockIds: ['s'] }, 'B/x', 'n1', 'unused', T1);
    expect(s.notes.n1).toEqual({
      ...before, name: 'N', description: 'D', tags: ['t'], content: 'new', modifiedAt: T1, assetIds: [], subBlockIds: ['s'],
      bibliography: undefined,
    });
    expect('bibliography' in s.notes.n1).toBe(false);
    expect(s.notes.unused).toBeUndefined();
  });

  it('keeps the content when the draft carries none', () => {
    const s = store.saveNote(stateWith([note('n1', { content: 'body' })]), { name: 'N', description: '', tags: [] }, 'A', 'n1', 'x', T1);
    expect(s.notes.n1.content).toBe('body');
  });

  it('creates a new note when the edited note has gone', () => {
    const s = store.saveNote(stateWith([]), { name: 'N', description: '', tags: [] }, 'A', 'gone', 'fresh', T1);
    expect(Object.keys(s.notes)).toEqual(['fresh']);
  });
});

describe('quick creation', () => {
  it('adds an A note and touches nothing else', () => {
    const other = note('o');
    const s = store.quickCreateAsset(stateWith([other]), 'Atom', 'q1', T1);
    expect(s.notes.o).toBe(other);
    expect(s.notes.q1).toEqual({
      id: 'q1', name: 'Atom', description: '', nature: 'Foundational', topic: 'General', path: 'A', component: 'A', tags: [], createdAt: T1, modifiedAt: T1,
    });
  });

  it('adds a B note with the description handed in and lists "B" once', () => {
    const s = store.quickCreateBlock(stateWith([], { folders: ['A'] }), 'Block', 'Quick-created block', 'q2', T1);
    expect(s.notes.q2).toMatchObject({ path: 'B', component: 'B', description: 'Quick-created block', assetIds: [], subBlockIds: [], nature: 'Foundational', topic: 'General' });
    expect(s.folders).toEqual(['A', 'B']);
  });
});

describe('addAssets', () => {
  it('makes one A note per draft with one timestamp, topic defaulting to General', () => {
    const s = store.addAssets(stateWith([]), [{ name: 'a', description: 'x', nature: 'N', topic: '' }, { name: 'b', description: 'y', topic: 'Math' }], 'A/New', ['i1', 'i2'], T1);
    expect(s.notes.i1).toMatchObject({ topic: 'General', nature: 'N', path: 'A/New', component: 'A', tags: [], createdAt: T1 });
    expect(s.notes.i2).toMatchObject({ topic: 'Math', modifiedAt: T1 });
    expect(s.folders.at(-1)).toBe('A/New');
  });
});

describe('collectBlockAssets', () => {
  const notes = stateWith([
    note('root', { component: 'B', assetIds: ['a1'], subBlockIds: ['child', 'root', 'missing'] }),
    note('child', { component: 'B', assetIds: ['a2', 'a1'], subBlockIds: ['root'] }),
  ]).notes;

  it.each([
    ['missing', []],
    ['root', ['a1', 'a2', 'a1']],
    ['child', ['a2', 'a1', 'a1']],
  ])('%s gives %j, never looping on a block that lists itself or an ancestor', (id, expected) => {
    expect(store.collectBlockAssets(id, notes)).toEqual(expected);
  });
});

describe('saveCSheet', () => {
  const base = stateWith([note('blk', { component: 'B', assetIds: ['a1', 'a2'], subBlockIds: ['blk'] })]);

  it('stores the sheet, its C note and a derived project, then shows the dashboard', () => {
    const cs = sheet('s1', { name: 'Learn', blocks: ['blk', 'blk'], tags: ['t'], bibliography: 'b' });
    const s = store.saveCSheet({ ...base, activeView: 'C' }, cs, 'p1', T1);
    expect(s.cSheets.s1).toBe(cs);
    expect(s.notes.s1).toEqual({
      id: 's1', name: 'Learn', description: 'Intent', path: 'C', component: 'C', tags: ['t'], bibliography: 'b', media: [], createdAt: T1, modifiedAt: T1,
    });
    expect(s.notes.p1).toEqual({
      id: 'p1', name: 'Learn', description: 'Derived from Protocol: Learn', path: 'D', component: 'D', tags: [], createdAt: T1, modifiedAt: T1,
      linkedNoteIds: ['a1', 'a2'], assignments: {}, status: 'active',
    });
    expect(s.activeView).toBe('DASHBOARD');
  });

  it.each([
    ['Deliver', 'Learn', 'Deliver', 'Learn'],
    ['', 'Learn', 'Learn', 'Learn'],
    ['', '', 'Project Delivery', 'Untitled Protocol'],
  ])('delivery %j and name %j give project %j and C note %j', (delivery, name, project, cName) => {
    const s = store.saveCSheet(base, sheet('s1', { name, delivery: { name: delivery } }), 'p1', T1);
    expect(s.notes.p1.name).toBe(project);
    expect(s.notes.p1.description).toBe('Derived from Protocol: ' + name);
    expect(s.notes.s1.name).toBe(cName);
  });

  it.each([
    ['a chain of 20,000 nested sections', 20_000, 1],
    ['a section below the root holding 150,000 concepts', 2, 150_000],
  ])('an imported structure with %s saves with every concept once, in order', (_, depth, width) => {
    // Section i holds the concept a<i>; the deepest holds `width` concepts.
    const chain = Array.from({ length: depth }, (_, i) =>
      note('s' + i, {
        component: 'B',
        assetIds: i + 1 < depth ? ['a' + i] : Array.from({ length: width }, (_, j) => 'a' + (i + j)),
        subBlockIds: i + 1 < depth ? ['s' + (i + 1)] : [],
      }),
    );
    const imported = store.importHierarchy(stateWith([]), { assets: [], blocks: chain }, 'A', 'B', T1);
    const linked = store.saveCSheet(imported, sheet('deep', { blocks: ['s0'] }), 'p1', T1).notes.p1.linkedNoteIds!;
    const count = depth - 1 + width;
    expect(linked).toHaveLength(count);
    expect([linked[0], linked[depth - 1], linked[count - 1]]).toEqual(['a0', 'a' + (depth - 1), 'a' + (count - 1)]);
  });

  it('saving two protocols with the same name adds two of everything', () => {
    let s = store.saveCSheet(base, sheet('s1'), 'p1', T1);
    s = store.saveCSheet(s, sheet('s2'), 'p2', T1);
    expect(Object.keys(s.cSheets)).toEqual(['s1', 's2']);
    expect(Object.values(s.notes).filter((n) => n.component === 'C')).toHaveLength(2);
    expect(Object.values(s.notes).filter((n) => n.component === 'D')).toHaveLength(2);
  });
});

describe('importHierarchy', () => {
  it('replaces a record with the same id whole and resets its times', () => {
    const old = note('a1', { name: 'old', topic: 'Physics', createdAt: '2020-01-01T00:00:00.000Z' });
    const s = store.importHierarchy(
      stateWith([old], { folders: ['A', 'A', 'B'] }),
      { assets: [note('a1', { name: 'new' })], blocks: [note('b1', { component: 'B', path: 'x' })] },
      'A/Imp',
      'B/Imp',
      T1,
    );
    expect(s.notes.a1).toEqual({ ...note('a1', { name: 'new' }), path: 'A/Imp', createdAt: T1, modifiedAt: T1 });
    expect(s.notes.b1.path).toBe('B/Imp');
    expect(s.folders).toEqual(['A', 'B', 'A/Imp', 'B/Imp']);
  });
});

describe('updateMetadata and updateProject', () => {
  it('sets tags and bibliography of named notes, skipping the rest', () => {
    const s = store.updateMetadata(stateWith([note('n')]), [{ id: 'n', tags: ['x'], bibliography: 'b' }, { id: 'none', tags: [] }], T1);
    expect(s.notes.n).toMatchObject({ tags: ['x'], bibliography: 'b', modifiedAt: T1 });
    expect(s.notes.none).toBeUndefined();
  });

  it('stores a project as handed, without touching its time', () => {
    const p = note('p', { component: 'D', assignments: { a: 'memorized' } });
    expect(store.updateProject(stateWith([]), p).notes.p).toBe(p);
  });
});

describe('archive, delete and move', () => {
  it('archives into E/Archive and lists both folders once', () => {
    const s = store.archiveNote(stateWith([note('n', { path: 'A/x' })], { folders: ['A', 'E', 'A'] }), 'n', T1);
    expect(s.notes.n).toMatchObject({ component: 'E', path: 'E/Archive', modifiedAt: T1 });
    expect(s.folders).toEqual(['A', 'E', 'E/Archive']);
    expect(store.archiveNote(s, 'n', T1).folders).toEqual(['A', 'E', 'E/Archive']);
  });

  it.each(['archiveNote', 'moveNote', 'renameNote', 'deleteNote'] as const)('%s of a missing note changes nothing', (op) => {
    const s = stateWith([note('n')]);
    const call = { archiveNote: () => store.archiveNote(s, 'x', T1), moveNote: () => store.moveNote(s, 'x', 'B', T1), renameNote: () => store.renameNote(s, 'x', 'y', T1), deleteNote: () => store.deleteNote(s, 'x') };
    expect(call[op]()).toBe(s);
  });

  it('deleting a protocol note leaves the protocol and the links to it', () => {
    const s = store.deleteNote(stateWith([note('c', { component: 'C' }), note('b', { component: 'B', assetIds: ['c'] })], { cSheets: { c: sheet('c') } }), 'c');
    expect(s.notes.c).toBeUndefined();
    expect(s.cSheets.c).toBeDefined();
    expect(s.notes.b.assetIds).toEqual(['c']);
  });

  it('moving an A note into a B folder keeps its component and the folder list', () => {
    const s0 = stateWith([note('n')]);
    const s = store.moveNote(s0, 'n', 'B/x', T1);
    expect(s.notes.n).toMatchObject({ path: 'B/x', component: 'A', modifiedAt: T1 });
    expect(s.folders).toBe(s0.folders);
  });
});

describe('folders', () => {
  it('addFolder appends without testing for duplicates', () => {
    expect(store.addFolder(stateWith([]), 'A').folders).toEqual(['A', 'B', 'C', 'D', 'E', 'A']);
  });

  it.each([
    ['A/x', 'A/y', 'A/x', 'A/y'],
    ['A/x', 'A/y', 'A/x/z', 'A/y/z'],
    ['A/x', 'A/y', 'A/xz', 'A/xz'], // a prefix of a name is not a parent folder
    ['A/x', 'A/y', 'B/x', 'B/x'],
  ])('renameFolder %s → %s moves %s to %s', (from, to, before, after) => {
    const s = store.renameFolder(stateWith([note('n', { path: before })], { folders: [before] }), from, to, T1);
    expect(s.notes.n.path).toBe(after);
    expect(s.folders).toEqual([after]);
    expect(s.notes.n.modifiedAt).toBe(before === after ? T0 : T1);
  });

  it('renameFolder keeps duplicates it creates', () => {
    expect(store.renameFolder(stateWith([], { folders: ['A/x', 'A/y'] }), 'A/x', 'A/y', T1).folders).toEqual(['A/y', 'A/y']);
  });
});

describe('renameNote', () => {
  it('renames a protocol together with its C note', () => {
    const s = store.renameNote(stateWith([note('c', { component: 'C' })], { cSheets: { c: sheet('c') } }), 'c', 'New', T1);
    expect(s.notes.c).toMatchObject({ name: 'New', modifiedAt: T1 });
    expect(s.cSheets.c.name).toBe('New');
  });

  it('leaves a protocol alone when the renamed note is not its C note', () => {
    const s0 = stateWith([note('c', { component: 'A' })], { cSheets: { c: sheet('c') } });
    expect(store.renameNote(s0, 'c', 'New', T1).cSheets).toBe(s0.cSheets);
  });
});

it('updateLogo sets the picture address', () => {
  expect(store.updateLogo(stateWith([]), 'data:image/png;base64,AA').dashboardLogoUrl).toBe('data:image/png;base64,AA');
});
