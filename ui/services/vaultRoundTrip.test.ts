// Exported notes read back: by a standard YAML reader, as the vault app reads front
// matter, and by our own scan after the user has marked them for import.
import { parseDocument } from 'yaml';
import { describe, expect, it } from 'vitest';
import type { AppState, Note } from '../model';
import { freshState } from '../app/persistence';
import { saveCSheet } from '../app/store';
import { mergeVaultImport } from '../app/storeVault';
import { note, sheet, stateWith } from '../app/testFixtures.testutil';
import { scanVault, type VaultBridge } from './importService';
import { generateVaultStructure } from './vaultExport';

const NOW = '2025-03-01T12:00:00.000Z';
const ROOT = '/vault';

/** A vault in memory holding the exported files under ROOT, each marked for import as the user would. */
function markedVault(files: Map<string, string>): VaultBridge {
  const texts = new Map([...files].map(([path, text]) => [`${ROOT}/${path}`, text.replace(/^---\n/, '---\nvado: yes\n')]));
  return {
    listDirectory: async (folder) => {
      const names = new Set<string>();
      for (const path of texts.keys()) if (path.startsWith(`${folder}/`)) names.add(path.slice(folder.length + 1).split('/')[0]);
      return [...names].map((name) => {
        const isDirectory = !texts.has(`${folder}/${name}`);
        return { name, isDirectory, isFile: !isDirectory, isSymlink: false };
      });
    },
    readText: async (path) => texts.get(path)!,
    readBytes: async (path) => new TextEncoder().encode(texts.get(path)!),
    writeBinary: async () => {},
  };
}

function frontMatter(text: string): string {
  return text.slice(4, text.indexOf('\n---\n', 3));
}

// Each tag alone once broke a YAML reader's reading of `tags: [TAG, ok]`, or is one the writer quotes.
const ODD_TAGS = [
  ['- dash', '@at', '`tick`', '|pipe', '>gt', '%pct', '!bang', '*star', '&amp', '?q', '?'],
  ['yes', 'Yes', 'no', 'y', 'N', 'on', 'OFF', 'true', 'False', 'null', 'Null', '~', '=', '<<'],
  ['123', '-7', '+1', '0x1F', '0o17', '017', '0b101', '1_000', '10:30', '1.5', '.5', '1.', '1e3', '.', '.inf', '-.Inf', '.NaN'],
  ['2024-01-02', '2024-1-2', '2001-12-14t21:59:43.10-05:00', '2001-12-14 21:59:43.10 -5'],
  ['a, b', 'x]', '[x', '{x}', 'say "hi"', 'back\\slash', 'key: value', 'key:', ':x', '#hash', 'a #b', "'quoted'", "it's'", ' edge ', ''],
  ['two\nlines', 'cr\rhere', 'tab\there', 'del\u007f', 'nel\u0085', 'ls\u2028', '\ufeffbom'],
].flat();

describe('exported tags', () => {
  const files = (tags: string[]) => generateVaultStructure({ n: note('n', { name: 'N', tags, topic: 'T' }) }, {}, undefined, undefined, NOW);

  it.each(ODD_TAGS.map((tag) => [tag]))('%j reads in YAML 1.1 and 1.2 and in our scan as written', async (tag) => {
    const exported = files([tag, 'ok']);
    for (const version of ['1.1', '1.2'] as const) {
      const doc = parseDocument(frontMatter(exported.get('A/N.md')!), { version });
      expect([...doc.errors, ...doc.warnings].map((e) => e.message)).toEqual([]);
      expect(doc.toJS()).toMatchObject({ component: 'A', tags: [tag, 'ok'], topic: 'T' });
    }
    const scan = await scanVault(ROOT, { bridge: markedVault(exported) });
    expect(Object.values(scan.notes).map((n) => n.tags)).toEqual([[tag, 'ok']]);
  });

  it('ordinary tags are written bare', () => {
    expect(files(['physics', 'optics', 'C++', 'ok-tag', '3D', 'x-1', 'a:b', 'e=mc2', 'naïve', '日本']).get('A/N.md')!.split('\n')[2]).toBe(
      'tags: [physics, optics, C++, ok-tag, 3D, x-1, a:b, e=mc2, naïve, 日本]',
    );
  });
});

describe('exported and imported again', () => {
  // The reader used to keep the writer's escapes, so each trip added backslashes.
  it.each([
    ['quotes and backslashes', ['Say "hi"', 'back\\slash', '\\"'], 'Say "hi" \\ "\\"'],
    ['line breaks, which stay escaped so a topic never writes a vado line', ['a\nvado: yes'], 'x\nvado: yes\r\ny'],
  ])('%s: tags and topic stay the same after three trips', async (_name, tags, topic) => {
    let current: Note = note('n', { name: 'N', tags, topic });
    for (let trip = 0; trip < 3; trip++) {
      const exported = generateVaultStructure({ n: current }, {}, undefined, undefined, NOW);
      expect(exported.get('A/N.md')!.split('\n').filter((l) => l.startsWith('vado'))).toEqual([]);
      const scan = await scanVault(ROOT, { bridge: markedVault(exported), newId: () => 'n' });
      current = scan.notes.n;
      expect({ tags: current.tags, topic: current.topic }).toEqual({ tags, topic });
    }
  });
});

describe('a library taken out to the vault and back in', () => {
  // A note, a block that links it, a protocol with two questions that draws on the block, its
  // C note and its derived project, and a block filed in a sub-folder (gathered into a merged file).
  const photon = note('photon', { name: 'Photon', path: 'A/Physics', content: 'A quantum of light.\n\nIt has no mass.', topic: 'Physics', tags: ['light'] });
  const optics = note('optics', { name: 'Optics', path: 'B', component: 'B', assetIds: ['photon'], description: 'How light travels.' });
  const waves = note('waves', { name: 'Light waves', path: 'B/Physics/Waves', component: 'B', assetIds: ['photon'] });
  const protocol = sheet('proto', {
    name: 'Study light',
    blocks: ['optics'],
    intent: {
      statement: 'Understand light',
      mission: 'Daily',
      vision: 'Clarity',
      questions: [
        { question: 'Why am I doing this task?', answer: 'To pass.' },
        { question: 'Why do I want that?', answer: 'To build lenses.\nGood ones.' },
      ],
    },
  });
  const derived = saveCSheet(stateWith([photon, optics, waves]), protocol, 'project', NOW);
  const withProgress: AppState = {
    ...derived,
    notes: { ...derived.notes, project: { ...derived.notes.project, assignments: { photon: 'understood' } } },
  };

  /** Every exported file, marked for import as the user would mark it. */
  const exported = (library: AppState) => generateVaultStructure(library.notes, library.cSheets, undefined, undefined, NOW);
  let fresh = 0;
  async function importInto(library: AppState, files: Map<string, string>): Promise<AppState> {
    const scan = await scanVault(ROOT, {
      bridge: markedVault(files),
      knownNotes: library.notes,
      knownSheets: library.cSheets,
      now: () => NOW,
      newId: () => `fresh-${++fresh}`,
    });
    return mergeVaultImport(library, scan, NOW);
  }
  const texts = (library: AppState) => ({
    photon: library.notes.photon?.content,
    optics: library.notes.optics?.content,
    answers: library.cSheets.proto?.intent.questions,
    project: library.notes.project?.description,
  });
  const names = (library: AppState) => Object.values(library.notes).map((n) => `${n.component} ${n.name}`).sort();

  it('into an empty library: each record once, under its id, with the text it went out with', async () => {
    const back = await importInto(freshState(false), exported(withProgress));
    expect(names(back)).toEqual(['A Photon', 'B Optics', 'C Study light', 'D Study light']);
    expect(Object.keys(back.cSheets)).toEqual(['proto']);
    expect(texts(back)).toEqual({
      photon: 'A quantum of light.\n\nIt has no mass.',
      optics: 'How light travels.',
      answers: protocol.intent.questions,
      project: 'Derived from Protocol: Study light',
    });
    expect(back.notes.project.assignments).toEqual({ photon: 'understood' });
  });

  it.each([
    ['an empty library', () => freshState(false)],
    ['the library it came from', () => withProgress],
  ])('into %s, twice: no record is added again and no text grows', async (_into, start) => {
    const once = await importInto(start(), exported(withProgress));
    const twice = await importInto(once, exported(once));
    expect(names(twice)).toEqual(names(once));
    expect(texts(twice)).toEqual(texts(once));
    expect(exported(twice)).toEqual(exported(once));
  });

  it('into the library it came from: what the files do not carry stays, and the next export writes the same files', async () => {
    const back = await importInto(withProgress, exported(withProgress));
    expect(back.notes.optics.assetIds).toEqual(['photon']);
    expect(back.cSheets.proto).toEqual(protocol);
    expect(back.notes.project.linkedNoteIds).toEqual(['photon']);
    // the description is the text's beginning, as for every imported note
    expect(back.notes.photon).toEqual({ ...photon, description: 'A quantum of light.  It has no mass....' });
    expect(exported(back)).toEqual(exported(withProgress));
  });

  it('an edit made in the vault replaces the note: the library holds it once, with the edit', async () => {
    const files = exported(withProgress);
    files.set('A/Photon.md', files.get('A/Photon.md')!.replace('It has no mass.', 'It has no rest mass.'));
    const back = await importInto(withProgress, files);
    expect(Object.values(back.notes).filter((n) => n.name === 'Photon')).toEqual([
      expect.objectContaining({ id: 'photon', content: 'A quantum of light.\n\nIt has no rest mass.' }),
    ]);
  });

  it('a merged block file names its blocks and is left alone: no note comes of it and it is never marked', async () => {
    const files = exported(withProgress);
    expect(files.get('B/Waves.md')).toBe('---\ncomponent: B\nmerged_blocks: [waves]\n---\n# Waves\n\n## Light waves\n### Concepts\n- [[A/Photon|Photon]]\n');
    const scan = await scanVault(ROOT, { bridge: markedVault(new Map([['B/Waves.md', files.get('B/Waves.md')!]])) });
    expect(scan).toEqual({ notes: {}, cSheets: {}, writeBacks: [], unreadableFolders: [], unreadableFiles: [] });
  });

  it('a block file that merged blocks share is left alone too, so their sections never join its text', async () => {
    const own = note('own', { name: 'Waves', path: 'B', component: 'B', description: 'Own text.' });
    const library = stateWith([photon, waves, own]);
    const files = exported(library);
    expect(files.get('B/Waves.md')).toContain('id: own\nmerged_blocks: [waves]\n---\n');
    const back = await importInto(library, files);
    expect(back.notes.own).toBe(library.notes.own);
    expect(exported(back).get('B/Waves.md')).toBe(files.get('B/Waves.md'));
  });

  it.each(['__proto__', 'yes', '123', 'a: b', '#tag', '"quoted"', "it's", '[x]', ' padded ', 'two\nlines'])(
    'an id %j is written so that YAML and our scan read it back as it is',
    async (id) => {
      const files = generateVaultStructure({ [id]: note(id, { name: 'N' }) }, {}, undefined, undefined, NOW);
      for (const version of ['1.1', '1.2'] as const) {
        const doc = parseDocument(frontMatter(files.get('A/N.md')!), { version });
        expect([...doc.errors, ...doc.warnings].map((e) => e.message)).toEqual([]);
        expect(doc.toJS().id).toBe(id);
      }
      const scan = await scanVault(ROOT, { bridge: markedVault(files) });
      expect(Object.keys(scan.notes)).toEqual([id]);
    },
  );
});
