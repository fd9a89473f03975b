// Exported notes read back: by a standard YAML reader, as the vault app reads front
// matter, and by our own scan after the user has marked them for import.
import { parseDocument } from 'yaml';
import { describe, expect, it } from 'vitest';
import type { Note } from '../model';
import { note } from '../app/testFixtures.testutil';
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
