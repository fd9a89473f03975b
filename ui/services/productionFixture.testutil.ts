// One library for the production package's golden files, its unit tests and its browser run.
import type { AppState, CSheet, Note } from '../model';

export const GOLDEN_TIME = '2026-12-14T09:30:00.000Z';

const t = '2026-12-01T08:00:00.000Z';
const base = { tags: [], createdAt: t, modifiedAt: t };
const asset = (id: string, name: string, description: string, extra: Partial<Note> = {}): Note => ({ id, name, description, path: 'A', component: 'A', ...base, ...extra });
const block = (id: string, name: string, description: string, assetIds: string[], subBlockIds: string[] = []): Note => ({
  id,
  name,
  description,
  path: 'B',
  component: 'B',
  ...base,
  assetIds,
  subBlockIds,
});

export const physicsSheet: CSheet = {
  id: 's-physics',
  name: 'Physics 101',
  path: 'C/Sheets/2026-12-01',
  intent: {
    statement: 'Understand motion and light',
    mission: 'Teach the first-year course',
    vision: 'Students who "reason" from first principles',
    questions: [
      { question: 'Why am I doing this task?', answer: 'To pass on the basics' },
      { question: 'Why do I want that?', answer: '' },
    ],
  },
  blocks: ['b-mechanics', 'b-missing', 'b-optics'],
  media: [],
  delivery: { name: 'Physics 101' },
};

export const productionNotes: Record<string, Note> = Object.fromEntries(
  [
    asset('a-newton', 'Newton\u2019s laws', 'Force equals mass times acceleration'),
    asset('a-inertia', 'Inertia', 'Bodies keep their motion'),
    asset('a-energy', 'Energy', ''),
    asset('a-lens', 'Lens', 'Bends light to a focus'),
    asset('a-deep', 'Deep asset', 'Only in a sub-block'),
    asset('a-imported', 'Imported note', 'Short description', { content: '# Imported\n\nThe whole body, with a <tag> & a "quote".' }),
    block('b-mechanics', 'Mechanics', 'Motion and its causes', ['a-newton', 'a-inertia', 'a-energy'], ['b-sub']),
    block('b-sub', 'Sub-block', 'Nested', ['a-deep']),
    block('b-optics', 'Optics', '', ['a-lens', 'a-removed', 'a-imported']),
    {
      id: 'p-physics',
      name: 'Physics 101',
      description: 'Derived from Protocol: Physics 101',
      path: 'D',
      component: 'D',
      ...base,
      linkedNoteIds: ['a-newton', 'a-inertia', 'a-energy', 'a-lens', 'a-imported'],
      assignments: { 'a-inertia': 'practiced', 'a-gone': 'memorized', 'a-imported': 'understood', 'a-lens': 'understood' },
      status: 'active',
    },
    {
      id: 'p-renamed',
      name: 'Optics Lab',
      description: 'Derived from Protocol: Optics Basics',
      path: 'D',
      component: 'D',
      ...base,
      linkedNoteIds: ['a-lens'],
      status: 'active',
    },
  ].map((n) => [n.id, n as Note]),
);

/** The renamed protocol: the second project names it by its old name. */
export const renamedSheet: CSheet = { ...physicsSheet, id: 's-renamed', name: 'Optics Fundamentals', blocks: ['b-optics'] };

export const productionCSheets: Record<string, CSheet> = { [physicsSheet.id]: physicsSheet, [renamedSheet.id]: renamedSheet };

export const productionLibrary = (over: Partial<AppState> = {}): AppState => ({
  notes: productionNotes,
  cSheets: productionCSheets,
  folders: ['A', 'B', 'C', 'D', 'E'],
  activeView: 'DASHBOARD',
  dashboardLogoUrl: null,
  settings: { useDirectSync: false, obsidianVaultPath: null, componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: false },
  ...over,
});

/** The golden files: project, template, language, file. */
export const GOLDEN_PACKAGES = [
  ['p-physics', 'academic', 'English', 'academic-english.json'],
  ['p-physics', 'script', 'German', 'script-german.json'],
  ['p-renamed', 'book', 'French', 'book-french-renamed.json'],
] as const;
