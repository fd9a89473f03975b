// The library the layout runs open and what each view and dialog must show whole in it, shared
// by the chromium runs and the host runs.
import type { LayoutChecks } from './layoutProbe';
import { saveTroubleText } from '../ui/app/saveWatch';

const T = '2025-01-31T09:05:00.000Z';
export const PROJECT_NAME = 'Thermodynamics Foundations';

/** A saved note as the page keeps it, named after its id unless `over` says otherwise. */
export const note = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  name: id,
  description: '',
  path: 'A',
  component: 'A',
  tags: [],
  createdAt: T,
  modifiedAt: T,
  ...over,
});

const atomics = [
  ['a1', 'Entropy', 'Physics'],
  ['a2', 'Enthalpy', 'Physics'],
  ['a3', 'Heat capacity', 'Physics'],
  ['a4', 'Carnot cycle', 'Engineering'],
  ['a5', 'Free energy', 'Chemistry'],
  ['a6', 'Equilibrium constant', 'Chemistry'],
  ['a7', 'Ideal gas law', 'Physics'],
].map(([id, name, topic]) => note(id, { name, topic, description: `What ${name} means and how it is measured.`, tags: ['thermo'] }));

export const LAYOUT_LIBRARY = {
  notes: Object.fromEntries(
    [
      ...atomics,
      note('b1', { name: 'Laws of thermodynamics', component: 'B', path: 'B', assetIds: ['a1', 'a2'], subBlockIds: [] }),
      note('c1', { name: 'Heat protocol', component: 'C', path: 'C' }),
      note('p1', {
        name: PROJECT_NAME,
        component: 'D',
        path: 'D',
        linkedNoteIds: atomics.map((a) => a.id),
        assignments: { a1: 'memorized', a4: 'practiced', a6: 'understood' },
        status: 'active',
      }),
      note('e1', { name: 'Caloric theory', component: 'E', path: 'E' }),
    ].map((n) => [n.id, n]),
  ),
  cSheets: {
    c1: {
      id: 'c1',
      name: 'Heat protocol',
      path: 'C/Sheets/2025-01-31',
      intent: { statement: 'Master heat and work', mission: 'Learn the laws', vision: 'Explain an engine', questions: [{ question: 'Why?', answer: 'Exam' }] },
      blocks: ['b1'],
      media: [{ id: 'm1', type: 'website', path: 'https://example.com/heat', name: 'Lecture page' }],
      delivery: { name: PROJECT_NAME },
    },
  },
  folders: ['A', 'B', 'C', 'D', 'E', 'A/Physics'],
  activeView: 'DASHBOARD',
  dashboardLogoUrl: null,
  settings: { useDirectSync: true, obsidianVaultPath: 'MyVault', componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: true, apiKey: 'layout-key' },
};

/** The extraction answer of the results dialog: enough rows to fill it. */
export const LAYOUT_TREE = [
  {
    chapter: 'Thermodynamics',
    summary: 'Heat and work',
    concepts: [
      { name: 'Entropy', description: 'A measure of disorder' },
      { name: 'Enthalpy', description: 'Heat content' },
      { name: 'Free energy', description: 'Work a system can do' },
    ],
    sections: [{ title: 'Kinetics', concepts: [{ name: 'Rate law', description: 'Speed of reaction' }] }],
  },
];

const SEARCH = 'Search imported notes...';

/** The header as every view shows it. */
const header = (title: string): LayoutChecks => ({
  read: [title, 'AI Extraction'],
  fields: [[SEARCH, 160]],
  apart: [
    [SEARCH, 'Settings'],
    [SEARCH, 'AI Extraction'],
  ],
});

const withHeader = (title: string, own: LayoutChecks): LayoutChecks => {
  const h = header(title);
  return {
    ...own,
    read: [...(h.read ?? []), ...(own.read ?? [])],
    fields: [...(h.fields ?? []), ...(own.fields ?? [])],
    apart: [...(h.apart ?? []), ...(own.apart ?? [])],
  };
};

export const VIEW_SPECS = {
  dashboard: withHeader('Control Dashboard', { read: ['Activate Your Knowledge', 'Protocols (C)', 'Deliveries (D)'] }),
  explorer: (title: string) => withHeader(title, {}),
  /** A view with the bar that says the library's changes are not being saved. */
  saveBar: withHeader('Knowledge Atomics', { read: [saveTroubleText({ kind: 'refused' })], rows: [['[data-testid=save-bar]', 1]] }),
  noteEditor: { scope: '[aria-labelledby=note-editor-title]', read: ['Tags & Metadata'] } as LayoutChecks,
  protocolEditor: withHeader('Build Protocol', { read: ['Control Protocol'] }),
  protocolViewer: withHeader('Protocol View', { read: ['Heat protocol'], rows: [['[data-testid=body] h2', 1]] }),
  project: withHeader('Project Workspace', {
    read: [PROJECT_NAME, 'D - Project Delivery Node', 'Source Atomics', 'Memorized', 'Practiced', 'Understood', 'Data & Evidence', 'Behavior', 'Known & Concept', 'Test Intelligence', 'Intelligence', 'Memorize with AI', 'Practice with AI', 'Understand with AI', 'Carnot cycle'],
    oneLine: [PROJECT_NAME, 'D - Project Delivery Node'],
    fields: [['Search atomics...', 120]],
    apart: [
      ['Intelligence', 'Search atomics...'],
      ['Test Intelligence', 'Intelligence'],
    ],
    rows: [
      ['[data-testid=source-list] [data-side=source]', 2],
      // opened from the foot of the dashboard, the workspace shows from its top
      ['[data-testid=body] h2', 1],
    ],
  }),
  extractionForm: { scope: '[role=dialog]', read: ['AI Extraction', 'Populate Library (A & B Only)', 'Start Extraction'] } as LayoutChecks,
  extractionResults: {
    scope: '[role=dialog]',
    read: ['Visual Sandbox', 'Bibliography Source', 'Bulk Metadata', 'Atomics (A) Path:', 'Blocks (B) Path:', 'Sync to Library', 'Export JSON', 'Cancel', 'Generate'],
    fields: [
      ['10.1038/... or https://...', 160],
      ['Tags (comma separated)... e.g. Quantum, Physics', 160],
    ],
    apart: [
      ['Generate', 'Tags (comma separated)... e.g. Quantum, Physics'],
      ['Generate', '10.1038/... or https://...'],
    ],
    rows: [['[data-testid=extraction-concept]', 3]],
  } as LayoutChecks,
  sync: { scope: '[role=dialog]', read: ['Sync Selection'] } as LayoutChecks,
  settings: { scope: '[role=dialog]', read: ['System Settings', 'Save Changes', 'Cancel'] } as LayoutChecks,
  vaultBrowser: { scope: '[aria-label="Vault Browser"]', read: ['Vault Browser'] } as LayoutChecks,
  production: { scope: '[aria-labelledby=production-studio-title]', read: ['Build Delivery'] } as LayoutChecks,
  audit: { scope: '[role=dialog]', read: [] } as LayoutChecks,
};
