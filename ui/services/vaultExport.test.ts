import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { CSheet, Note } from '../model';
import { note, sheet } from '../app/testFixtures.testutil';
import {
  atomicToMarkdown,
  blockToMarkdown,
  cleanName,
  cSheetToMarkdown,
  generateVaultStructure,
  generateYAML,
  planVaultStructure,
  projectToMarkdown,
  resolveLink,
} from './vaultExport';

const NOW = '2025-03-01T12:00:00.000Z';
const GOLDEN = join(__dirname, 'testdata', 'vault-export');

/**
 * Compares with the golden file. UPDATE_GOLDEN=1 writes it instead (review the diff before
 * committing); without it a missing golden file fails, so a new case cannot pass unseen.
 */
function golden(name: string, text: string) {
  const file = join(GOLDEN, name);
  if (process.env.UPDATE_GOLDEN === '1') {
    mkdirSync(GOLDEN, { recursive: true });
    writeFileSync(file, text);
  }
  if (!existsSync(file)) throw new Error(`No golden file ${name}: run with UPDATE_GOLDEN=1 to write it, then review it`);
  expect(text).toBe(readFileSync(file, 'utf8'));
}

function mapText(files: Map<string, string>): string {
  return [...files].map(([path, text]) => `>>> ${path}\n${text}\n<<<\n`).join('');
}

function byId(...notes: Note[]): Record<string, Note> {
  return Object.fromEntries(notes.map((n) => [n.id, n]));
}

// A mixed library with every case the writer has to get right.
const why = note('why', { name: 'Why?', description: 'A question mark in the name.', tags: ['physics', 'waves'], topic: 'Physics', modifiedAt: '2025-01-02T00:00:00.000Z' });
const early = note('same1', { name: 'Same', path: 'A/One', description: 'first text' });
const late = note('same2', { name: 'Same', path: 'A/Two', content: '# Same\n\nlater text wins' });
const waves1 = note('waves1', { name: 'Light', path: 'B/Physics/Waves', component: 'B', assetIds: ['why', 'gone'] });
const waves2 = note('waves2', { name: 'Sound', path: 'B/Chemistry/Waves', component: 'B', assetIds: [] });
const bare = note('bare', { name: 'Bare block', path: 'B', component: 'B', description: 'Its text.' });
const linked = note('linked', { name: 'Linked block', path: 'B', component: 'B', assetIds: ['why', 'gone', 'same2'], content: 'Block body.' });
const cNote = note('proto', { name: 'Protocol note', component: 'C' });
const project = note('proj', {
  name: 'Project: one',
  component: 'D',
  description: 'Derived from Protocol: Study',
  assignments: { why: 'memorized', gone: 'practiced', linked: 'understood', same1: 'forgotten' as never, same2: 'memorized' },
});
const archived = note('old', { name: 'Old note', path: 'E/Archive', component: 'E', description: 'archived' });
const stray = note('stray', { name: 'Stray', component: 'X' as never });
const notes = byId(why, early, late, waves1, waves2, bare, linked, cNote, project, archived, stray);

const study: CSheet = sheet('proto', {
  name: 'Study',
  tags: ['plan'],
  intent: {
    statement: 'Learn waves',
    mission: 'Daily',
    vision: 'Fluency',
    questions: [
      { question: 'Why am I doing this task?', answer: 'To pass.' },
      { question: 'Why do I want that?', answer: 'To build.' },
    ],
  },
  blocks: ['linked', 'missing', 'waves2'],
});
const untitled: CSheet = sheet('p2', { name: '', intent: { statement: '', mission: '', vision: '', questions: [] } });
const cSheets = { proto: study, p2: untitled };

describe('the file builders match their golden files', () => {
  it.each([
    ['atomic.md', () => atomicToMarkdown(why, NOW)],
    ['atomic-content.md', () => atomicToMarkdown(late, NOW)],
    ['block.md', () => blockToMarkdown(linked, notes, undefined, NOW)],
    ['block-no-concepts.md', () => blockToMarkdown(bare, notes, undefined, NOW)],
    ['protocol.md', () => cSheetToMarkdown(study, notes, undefined, NOW)],
    ['project.md', () => projectToMarkdown(project, notes, undefined, NOW)],
  ])('%s', (name, build) => golden(name, build()));

  it('a whole library, with folder settings', () => {
    golden('library.txt', mapText(generateVaultStructure(notes, cSheets, undefined, { A: 'Knowledge/Atoms/', B: 'Blocks', C: '', D: 'D' }, NOW)));
  });
});

describe('generateYAML', () => {
  it('writes the four keys, topic in quotes, tags bare', () => {
    expect(generateYAML({ component: 'A', tags: ['x', 'y z'], topic: 'Math', modifiedAt: NOW })).toBe(
      `---\ncomponent: A\ntags: [x, y z]\ntopic: "Math"\nmodifiedAt: ${NOW}\n---\n`,
    );
    expect(generateYAML({}, NOW)).toBe(`---\ncomponent: \ntags: []\ntopic: ""\nmodifiedAt: ${NOW}\n---\n`);
  });

  it.each([
    ['a, b', '"a, b"'],
    ['x]', '"x]"'],
    ['say "hi"', '"say \\"hi\\""'],
    ['key: value', '"key: value"'],
    ['#hash', '"#hash"'],
    ['two\nlines', '"two\\nlines"'],
    ['ok-tag', 'ok-tag'],
    ['C++', 'C++'],
  ])('a tag %j is written as %s', (tag, written) => {
    expect(generateYAML({ tags: [tag] }, NOW).split('\n')[2]).toBe(`tags: [${written}]`);
  });

  it.each([
    ['Physics, waves: light #1', '"Physics, waves: light #1"'],
    ['say "hi"', '"say \\"hi\\""'],
    ['two\nlines', '"two\\nlines"'],
  ])('a topic %j is written as %s', (topic, written) => {
    expect(generateYAML({ topic }, NOW).split('\n')[3]).toBe(`topic: ${written}`);
  });
});

describe('links and folders', () => {
  it.each([
    [undefined, '[[A/Why_|Why?]]'],
    [{ A: 'A/' }, '[[A/Why_|Why?]]'],
    [{ A: '' }, '[[A/Why_|Why?]]'],
    [{ B: 'B' }, '[[A/Why_|Why?]]'],
    [{ A: 'Know/Atoms' }, '[[Know/Atoms/Why_|Why?]]'],
    [{ A: '/' }, '[[Why_]]'],
  ])('componentPaths %j links as %s', (paths, link) => {
    expect(resolveLink('Why?', 'A', paths)).toBe(link);
  });

  it('cleanName replaces exactly the nine refused characters', () => {
    expect(cleanName('a\\b/c:d*e?f"g<h>i|j  k.')).toBe('a_b_c_d_e_f_g_h_i_j  k.');
  });

  it('a folder setting ending in "/" gives the same paths as without it', () => {
    const paths = (a: string) => [...generateVaultStructure(byId(why), {}, undefined, { A: a }, NOW).keys()];
    expect(paths('Notes/')).toEqual(paths('Notes'));
    expect(paths('')).toEqual(['A/Why_.md']);
  });
});

describe('generateVaultStructure', () => {
  it('an empty selection gives no files; no selection writes every record, archived ones included', () => {
    expect(generateVaultStructure(notes, cSheets, new Set(), undefined, NOW).size).toBe(0);
    const all = [...generateVaultStructure(notes, cSheets, undefined, undefined, NOW).keys()];
    expect(all).toContain('E/Old note.md');
    expect(all.some((p) => p.startsWith('C/Protocol note'))).toBe(false);
  });

  it('a protocol without a name is written as "Untitled Protocol.md"', () => {
    expect([...generateVaultStructure({}, { p2: untitled }, undefined, undefined, NOW).keys()]).toEqual(['C/Untitled Protocol.md']);
  });

  it('a path set again keeps its first place', () => {
    const a1 = note('a1', { name: 'One' });
    const a2 = note('a2', { name: 'Two' });
    const a3 = note('a3', { name: 'One', path: 'A/x', description: 'again' });
    const files = generateVaultStructure(byId(a1, a2, a3), {}, undefined, undefined, NOW);
    expect([...files.keys()]).toEqual(['A/One.md', 'A/Two.md']);
    expect(files.get('A/One.md')).toMatch(/again$/);
  });

  it('a selection takes only the chosen records, while links still find unselected notes', () => {
    const files = generateVaultStructure(notes, cSheets, new Set(['linked']), undefined, NOW);
    expect([...files.keys()]).toEqual(['B/Linked block.md']);
    expect(files.get('B/Linked block.md')).toContain('- [[A/Why_|Why?]]');
  });

  it('notes whose ids are names of Object members are ordinary records', () => {
    const odd = note('constructor', { name: 'Odd', assetIds: [] });
    const block = note('b', { name: 'Blk', path: 'B', component: 'B', assetIds: ['toString', 'constructor'] });
    const text = generateVaultStructure({ constructor: odd, b: block } as Record<string, Note>, {}, undefined, undefined, NOW).get('B/Blk.md');
    expect(text).toContain('## Concepts\n- [[A/Odd|Odd]]\n\n');
  });
});

describe('blocks merged into a file with an own file', () => {
  const merged = note('m', { name: 'Light', path: 'B/Physics/Waves', component: 'B', assetIds: ['why'] });
  const ownFile = note('o', { name: 'Waves', path: 'B', component: 'B', assetIds: ['why'], description: 'Own text.' });
  const later = note('m2', { name: 'Sound', path: 'B/Chemistry/Waves', component: 'B' });
  const file = (...order: Note[]) => generateVaultStructure(byId(why, ...order), {}, undefined, undefined, NOW).get('B/Waves.md');
  // the file holds merged blocks, so its front matter names them
  const ownFrontMatter = (...merged: string[]) => generateYAML(ownFile, NOW).replace(/---\n$/, `merged_blocks: [${merged.join(', ')}]\n---\n`);

  it('an own file after merged blocks keeps them, in the order they came, under its front matter', () => {
    expect(file(merged, ownFile, later)).toBe(
      ownFrontMatter('m', 'm2') +
        '# Waves\n' +
        '\n## Light\n### Concepts\n- [[A/Why_|Why?]]\n' +
        '\n# Waves\n\n## Concepts\n- [[A/Why_|Why?]]\n\nOwn text.' +
        '\n## Sound\n',
    );
  });

  it('an own file before merged blocks is followed by them', () => {
    expect(file(ownFile, merged)).toBe(`${ownFrontMatter('m')}\n# Waves\n\n## Concepts\n- [[A/Why_|Why?]]\n\nOwn text.\n## Light\n### Concepts\n- [[A/Why_|Why?]]\n`);
  });

  it("a second own file takes the first one's place and keeps the merged blocks", () => {
    const second = note('o2', { name: 'Waves', path: 'B', component: 'B', description: 'Second text.' });
    const text = file(merged, ownFile, second)!;
    expect(text).toContain('## Light');
    expect(text).toContain('Second text.');
    expect(text).not.toContain('Own text.');
  });
});

describe('records that map to one file', () => {
  const record = (id: string, name: string, type: 'Note' | 'Protocol' = 'Note') => ({ id, name, type });

  it.each<[string, Record<string, Note>, Record<string, CSheet>, Record<string, string> | undefined, string, string[], string]>([
    ['two A notes whose names clean alike', byId(note('s', { name: 'a/b' }), note('u', { name: 'a_b' })), {}, undefined, 'A/a_b.md', ['s'], 'u'],
    ['an unnamed protocol and one named "Untitled Protocol"', {}, { p1: sheet('p1', { name: '' }), p2: sheet('p2', { name: 'Untitled Protocol' }) }, undefined, 'C/Untitled Protocol.md', ['p1'], 'p2'],
    ['an A and an E note in one folder', byId(note('a', { name: 'X' }), note('e', { name: 'X', path: 'E/Archive', component: 'E' })), {}, { A: 'Notes', E: 'Notes/' }, 'Notes/X.md', ['a'], 'e'],
    ['two spellings of one folder', byId(note('a', { name: 'X' }), note('e', { name: 'X', path: 'E', component: 'E' })), {}, { A: 'Notes', E: './Notes//' }, 'Notes/X.md', ['a'], 'e'],
    ['three own files', byId(note('1', { name: 'X' }), note('2', { name: 'X' }), note('3', { name: 'X' })), {}, undefined, 'A/X.md', ['1', '2'], '3'],
  ])('%s: one file, and the records it does not hold are named', (_name, notes, sheets, paths, path, dropped, kept) => {
    const plan = planVaultStructure(notes, sheets, undefined, paths, NOW);
    expect([...plan.files.keys()]).toEqual([path]);
    const name = (id: string) => (notes[id] ?? sheets[id]).name;
    const type = (id: string) => (notes[id] ? 'Note' : 'Protocol');
    expect(plan.shared).toEqual([{ path, kept: record(kept, name(kept), type(kept)), dropped: dropped.map((id) => record(id, name(id), type(id))) }]);
  });

  it('blocks merged into one file, with or without an own file, share it by design and are not named', () => {
    const blocks = byId(
      note('m1', { name: 'Light', path: 'B/Physics/Waves', component: 'B' }),
      note('o', { name: 'Waves', path: 'B', component: 'B' }),
      note('m2', { name: 'Sound', path: 'B/Chemistry/Waves', component: 'B' }),
    );
    expect(planVaultStructure(blocks, {}, undefined, undefined, NOW).shared).toEqual([]);
    expect(planVaultStructure(notes, cSheets, undefined, undefined, NOW).shared.map((s) => s.path)).toEqual(['A/Same.md']);
  });
});

describe('names that the disks a vault lives on take for one file', () => {
  const [nfc, nfd] = ['Caf\u00e9', 'Cafe\u0301'];
  const bodyOf = (text: string | undefined) => text?.slice(text.lastIndexOf('\n') + 1);

  it.each<[string, Note, Note, Record<string, string> | undefined, string]>([
    ['letter case', note('1', { name: 'Quantum Field' }), note('2', { name: 'quantum field' }), undefined, 'A/Quantum Field.md'],
    ['NFC and NFD', note('1', { name: nfc }), note('2', { name: nfd }), undefined, `A/${nfc}.md`],
    ['case and normal form at once', note('1', { name: nfd.toUpperCase() }), note('2', { name: nfc }), undefined, `A/${nfd.toUpperCase()}.md`],
    ['a sharp s and "SS"', note('1', { name: 'Straße' }), note('2', { name: 'STRASSE' }), undefined, 'A/Straße.md'],
    ['a capital and a small sharp s', note('1', { name: 'STRA\u1e9eE' }), note('2', { name: 'straße' }), undefined, 'A/STRA\u1e9eE.md'],
    ['a final and a medial sigma', note('1', { name: 'ΛΟΓΟΣ' }), note('2', { name: 'λογος' }), undefined, 'A/ΛΟΓΟΣ.md'],
    ['folder segments in another case', note('1', { name: 'X' }), note('2', { name: 'X', path: 'E', component: 'E' }), { A: 'Notes/Sub', E: 'notes/SUB' }, 'Notes/Sub/X.md'],
  ])('%s: one file under the first spelling, with the later text, and the earlier record named', (_name, first, later, paths, path) => {
    const plan = planVaultStructure(byId({ ...first, content: 'first' }, { ...later, content: 'later' }), {}, undefined, paths, NOW);
    expect([...plan.files.keys()]).toEqual([path]);
    expect(bodyOf(plan.files.get(path))).toBe('later');
    expect(plan.shared).toEqual([{ path, kept: { id: '2', name: later.name, type: 'Note' }, dropped: [{ id: '1', name: first.name, type: 'Note' }] }]);
  });

  it.each([
    ['Cafe', nfc],
    ['x²', 'x2'],
    ['½', '1⁄2'],
    ['Quantum Field', 'Quantum Fields'],
  ])('"%s" and "%s" stay two files', (a, b) => {
    const plan = planVaultStructure(byId(note('1', { name: a }), note('2', { name: b })), {}, undefined, undefined, NOW);
    expect([...plan.files.keys()]).toEqual([`A/${a}.md`, `A/${b}.md`]);
    expect(plan.shared).toEqual([]);
  });

  it('blocks gathered under "Waves" and "waves" share one file, each with its section', () => {
    const blocks = byId(note('m1', { name: 'Light', path: 'B/Physics/Waves', component: 'B' }), note('m2', { name: 'Sound', path: 'B/Chemistry/waves', component: 'B' }));
    const plan = planVaultStructure(blocks, {}, undefined, undefined, NOW);
    expect([...plan.files]).toEqual([['B/Waves.md', '---\ncomponent: B\nmerged_blocks: [m1, m2]\n---\n# Waves\n\n## Light\n\n## Sound\n']]);
    expect(plan.shared).toEqual([]);
  });
});
