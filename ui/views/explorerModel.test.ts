import { describe, expect, it } from 'vitest';
import type { Note } from '../model';
import { breadcrumb, detailCardPosition, parentPath, renamedFolderPath, shownNotes, subFolders } from './explorerModel';

const note = (id: string, component: Note['component'], path: string): Note => ({
  id,
  name: id,
  description: '',
  path,
  component,
  tags: [],
  createdAt: '2025-01-01T00:00:00.000Z',
  modifiedAt: '2025-01-01T00:00:00.000Z',
});

describe('shownNotes', () => {
  const notes = [note('z', 'A', 'A/x'), note('b', 'B', 'A/x'), note('a', 'A', 'A/x'), note('deep', 'A', 'A/x/y'), note('top', 'A', 'A')];
  it('keeps the component, the exact path and map order', () => {
    expect(shownNotes(notes, 'A', 'A/x').map((n) => n.id)).toEqual(['z', 'a']);
  });
});

describe('subFolders', () => {
  it.each([
    ['sorted by code units, capitals first', ['A', 'A/alpha', 'A/Zeta', 'A/beta'], 'A', ['A/Zeta', 'A/alpha', 'A/beta']],
    ['a deeper entry implies its parent', ['A', 'A/x/y'], 'A', ['A/x']],
    ['and shows below it', ['A', 'A/x/y'], 'A/x', ['A/x/y']],
    ['a repeated entry is one folder', ['B', 'B/s', 'B/s', 'B/s/t'], 'B', ['B/s']],
    ['a name sharing a prefix is no sub-folder', ['A/x', 'A/xz/q'], 'A/x', []],
    ['other components stay out', ['A', 'B/x', 'AB/y'], 'A', []],
  ])('%s', (_c, folders, current, expected) => {
    expect(subFolders(folders, current)).toEqual(expected);
  });
});

describe('breadcrumb and parent', () => {
  it.each([
    ['A', 'A', [['ROOT', 'A']]],
    ['A/A', 'A', [['ROOT', 'A'], ['ROOT', 'A/A']]],
    ['D/Projects/2024', 'D', [['ROOT', 'D'], ['Projects', 'D/Projects'], ['2024', 'D/Projects/2024']]],
    ['E/Archive', 'E', [['ROOT', 'E'], ['Archive', 'E/Archive']]],
  ] as const)('%s in %s', (path, component, crumbs) => {
    expect(breadcrumb(path, component).map((c) => [c.label, c.path])).toEqual(crumbs);
  });

  it.each([
    ['A', null],
    ['A/x', 'A'],
    ['D/Projects/2024', 'D/Projects'],
  ])('parent of %s is %s', (path, parent) => {
    expect(parentPath(path)).toBe(parent);
  });
});

describe('renamedFolderPath', () => {
  it.each([
    ['A/Math/Old', 'New', 'A/Math/New'],
    ['A/Math/Old', '  New  ', 'A/Math/New'],
    ['A/Math/Old', 'x/y', 'A/Math/x/y'],
  ])('%s renamed to %j is %s', (old, name, next) => {
    expect(renamedFolderPath(old, name)).toBe(next);
  });
});

describe('detailCardPosition', () => {
  it.each([
    ['room on both sides', 100, 100, 1200, 800, 120, 120],
    ['too close to the right edge', 1000, 100, 1200, 800, 660, 120],
    ['too close to the bottom', 100, 700, 1200, 800, 120, 440],
    ['exactly fitting stays', 860, 540, 1200, 800, 880, 560],
  ])('%s', (_c, x, y, w, h, left, top) => {
    expect(detailCardPosition(x, y, w, h)).toEqual({ left, top });
  });
});
