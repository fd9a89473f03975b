// A library with one delivery project for the production benchmarks: bench/library.ts's notes,
// BLOCKS blocks of 20 of its A notes each, a protocol over them and a project that links and
// assigns every one of those notes.
import { generatedLibrary } from './library';

export function productionBenchLibrary(notes: number, blocks: number) {
  const library = generatedLibrary(notes) as ReturnType<typeof generatedLibrary> & { cSheets: Record<string, unknown> };
  const all = library.notes as Record<string, { id: string; component: string }>;
  const assets = Object.values(all).filter((n) => n.component === 'A').map((n) => n.id);
  if (assets.length < blocks * 20) throw new Error(`only ${assets.length} A notes for ${blocks} blocks`);
  const levels = ['memorized', 'practiced', 'understood'];
  const blockIds: string[] = [];
  const linked: string[] = [];
  for (let b = 0; b < blocks; b++) {
    const id = `bench-block-${b}`;
    const assetIds = assets.slice(b * 20, b * 20 + 20);
    linked.push(...assetIds);
    blockIds.push(id);
    all[id] = { id, name: `Block ${b}`, description: `Block ${b} of the benchmark`, path: 'B', component: 'B', tags: [], createdAt: '2025-01-01T00:00:00.000Z', modifiedAt: '2025-01-01T00:00:00.000Z', assetIds, subBlockIds: [] } as never;
  }
  library.cSheets = {
    'bench-sheet': {
      id: 'bench-sheet',
      name: 'Bench Protocol',
      path: 'C/Sheets/2025-01-01',
      intent: { statement: 'Measure', mission: 'Build fast', vision: 'No waiting', questions: [{ question: 'Why?', answer: 'Because' }] },
      blocks: blockIds,
      media: [],
      delivery: { name: 'Bench Project' },
    },
  };
  all['bench-project'] = {
    id: 'bench-project',
    name: 'Bench Project',
    description: 'Derived from Protocol: Bench Protocol',
    path: 'D',
    component: 'D',
    tags: [],
    createdAt: '2025-01-01T00:00:00.000Z',
    modifiedAt: '2030-01-01T00:00:00.000Z', // the newest project, so the dashboard lists it
    linkedNoteIds: linked,
    assignments: Object.fromEntries(linked.map((id, i) => [id, levels[i % 3]])),
    status: 'active',
  } as never;
  return library;
}
