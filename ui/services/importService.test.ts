import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note } from '../model';
import { note } from '../app/testFixtures.testutil';
import { installFakeHostBridge, type FakeHostBridge } from './fakeHostBridge.testutil';
import {
  markImported,
  parseFrontmatter,
  reconstructCSheet,
  reconstructProject,
  recordsOfLeftFiles,
  rereadChanged,
  scanVault,
  stringifyFrontmatter,
  writeBackMarkers,
  type FrontmatterData,
  type PendingWriteBack,
  type RecordKey,
  type VaultBridge,
} from './importService';

describe('parseFrontmatter', () => {
  it.each<[string, string, FrontmatterData, string]>([
    ['empty brackets give no tags', '---\ntags: []\n---\nbody', { tags: [] }, 'body'],
    ['blank brackets give no tags', '---\ntags: [  ]\n---\n', { tags: [] }, ''],
    ['unbracketed tags with commas give one tag per piece', '---\ntags: a, "b" ,c\n---\n', { tags: ['a', 'b', 'c'] }, ''],
    ['a topic with a comma stays one text', '---\ntopic: Physics, waves\n---\n', { topic: 'Physics, waves' }, ''],
    ['true is the value true', '---\nvado: true\n---\n', { vado: true }, ''],
    ['Yes stays a text', '---\nvado: Yes\n---\n', { vado: 'Yes' }, ''],
    ["'yes' is unquoted", "---\nvado: 'yes'\n---\n", { vado: 'yes' }, ''],
    ['a block list, indented, with quotes', "---\naliases:\n  - plain\n  - 'quoted'\n---\n", { aliases: ['plain', 'quoted'] }, ''],
    ['carriage returns are dropped', '---\r\nvado: yes\r\ntags: [a, b]\r\n---\r\nline1\r\nline2', { vado: 'yes', tags: ['a', 'b'] }, 'line1\r\nline2'],
    ['no front matter', '# Title\nvado: yes\n', {}, '# Title\nvado: yes\n'],
    ['a first line that is not exactly "---"', '--- \nvado: yes\n---\n', {}, '--- \nvado: yes\n---\n'],
    ['nothing between the two lines', '---\n---\nbody', {}, '---\n---\nbody'],
    ['one empty line between them', '---\n\n---\nbody', {}, 'body'],
    ['the closing line at the end of the text', '---\na: 1\n---', { a: '1' }, ''],
    ['comments and lines without a colon are skipped', '---\n# note\nloose line\nk: v\n---\n', { k: 'v' }, ''],
    ['a nested key reads as a top-level key', '---\nouter:\n  inner: x\n---\n', { outer: [], inner: 'x' }, ''],
    ['a single tag text becomes a list', '---\ntags: solo\n---\n', { tags: ['solo'] }, ''],
    ['tags: true becomes the text "true"', '---\ntags: true\n---\n', { tags: ['true'] }, ''],
    ['quotes come off each end by themselves', '---\na: "x\nb: y\'\n---\n', { a: 'x', b: 'y' }, ''],
    ['a value keeps text after its first colon', '---\nurl: http://x.y\n---\n', { url: 'http://x.y' }, ''],
    ['the shortest block counts', '---\na: 1\n---\nb: 2\n---\n', { a: '1' }, 'b: 2\n---\n'],
    ['a dash alone is no list item', '---\ntags:\n  - one\n  - \n  -\n---\n', { tags: ['one'] }, ''],
    [
      'a piece in JSON quotes keeps its commas and has its escapes decoded',
      '---\ntags: ["a, b", "say \\"hi\\"", "back\\\\slash", plain, "x]"]\n---\n',
      { tags: ['a, b', 'say "hi"', 'back\\slash', 'plain', 'x]'] },
      '',
    ],
    ['a value in JSON quotes has its escapes decoded', '---\ntopic: "Say \\"hi\\" \\\\ \\n"\n---\n', { topic: 'Say "hi" \\ \n' }, ''],
    ['a list item in JSON quotes has its escapes decoded', '---\naliases:\n  - "a \\"b\\""\n---\n', { aliases: ['a "b"'] }, ''],
    ['quotes that are no JSON text are only taken off', '---\nfolder: "C:\\Notes\\x"\ntags: ["a\\q", b]\n---\n', { folder: 'C:\\Notes\\x', tags: ['a\\q', 'b'] }, ''],
  ])('%s', (_name, text, data, content) => {
    expect(parseFrontmatter(text)).toEqual({ data, content });
  });

  it('keys such as "__proto__" and "constructor" are ordinary keys', () => {
    const { data } = parseFrontmatter('---\n__proto__: x\nconstructor: y\n---\n');
    expect(Object.keys(data)).toEqual(['__proto__', 'constructor']);
    expect(Object.getPrototypeOf(data)).toBe(Object.prototype);
  });
});

describe('stringifyFrontmatter', () => {
  it('writes lists as JSON strings, quotes texts holding ":" or "#", leaves an empty text bare', () => {
    const text = stringifyFrontmatter({ vado: 'done', tags: ['a', 'b "c"'], url: 'http://x', t: 'x#y', e: '', f: false }, 'body\r\n');
    expect(text).toBe('---\nvado: done\ntags: ["a", "b \\"c\\""]\nurl: "http://x"\nt: "x#y"\ne: \nf: false\n---\nbody\r\n');
    expect(parseFrontmatter(text).data.e).toEqual([]);
  });
});

describe('markImported', () => {
  const bytes = (text: string) => new TextEncoder().encode(text);
  const marked = (text: string) => {
    const out = markImported(bytes(text));
    return out && new TextDecoder().decode(out);
  };

  it.each([
    ['---\nvado: yes\n---\nbody', '---\nvado: done\n---\nbody'],
    ['---\nvado:\tyes  \n---\n', '---\nvado:\tdone  \n---\n'],
    ['---\nvado:yes\n---\n', '---\nvado: done\n---\n'],
    ["---\r\n# keep me\r\nvado:   'yes'\r\naliases:\r\n  - x\r\n---\r\nbody\r\n", '---\r\n# keep me\r\nvado:   done\r\naliases:\r\n  - x\r\n---\r\nbody\r\n'],
    ['---\n  vado:true\nnested:\n  vado: yes\n---\n', '---\n  vado:true\nnested:\n  vado: done\n---\n'],
    ['---\ntitle: "a: b"\nvado: true\n---\nvado: yes in the body\n', '---\ntitle: "a: b"\nvado: done\n---\nvado: yes in the body\n'],
    ['---\ntitle: Grüße ✓\nvado: yes\u3000\n---\n', '---\ntitle: Grüße ✓\nvado: done\u3000\n---\n'],
  ])('changes only the value of the vado line: %j', (before, after) => {
    expect(marked(before)).toBe(after);
  });

  it.each([
    ['a UTF-8 byte-order mark', [0xef, 0xbb, 0xbf], [], []],
    ['a Latin-1 "é" (0xE9) in the front matter and the body', [], [0x74, 0x3a, 0x20, 0x43, 0x61, 0x66, 0xe9, 0x0a], [0x0a, 0xe9, 0xff]],
    ['a byte-order mark and a carriage return before each line feed', [0xef, 0xbb, 0xbf], [0xe9, 0x3a, 0x20, 0xe9, 0x0d, 0x0a], [0x0a, 0xfe]],
  ])('keeps every other byte: %s', (_name, head, frontMatter, body) => {
    const file = (value: string) => new Uint8Array([...head, ...bytes('---\n'), ...frontMatter, ...bytes(`vado: ${value}\n---`), ...body]);
    expect([...markImported(file('yes'))!]).toEqual([...file('done')]);
  });

  it('gives null without front matter or without a vado key', () => {
    expect(marked('vado: yes')).toBeNull();
    expect(marked('---\na: b\n---\n')).toBeNull();
  });
});

describe('reconstructCSheet', () => {
  it('reads the intent and the questions; the block sections after them belong to no answer', () => {
    const body = [
      '# Protocol: P',
      '',
      '## Intent',
      '**Statement:** Learn\r',
      '**Mission:**  Daily ',
      '## Questions',
      '### Why?',
      'Because.',
      '',
      '### How?',
      'Slowly.',
      '',
      '# Block',
      '- [[A/x|x]]',
    ].join('\n');
    expect(reconstructCSheet('p1', 'P', body, { path: 'C/Sheets' })).toEqual({
      id: 'p1',
      name: 'P',
      path: 'C/Sheets',
      intent: {
        statement: 'Learn',
        mission: 'Daily',
        vision: '',
        questions: [
          { question: 'Why?', answer: 'Because.' },
          { question: 'How?', answer: 'Slowly.' },
        ],
      },
      blocks: [],
    });
    expect(reconstructCSheet('p1', 'P', '', { path: ['x'] }).path).toBe('C');
  });
});

describe('reconstructProject', () => {
  const body = '# Pr\n\n## Memorized\n- [[A/Wave_|Wave?]]\n\n## Practiced\n- [[Knowledge/Atoms/Deep|Deep]]\n\n## Understood\n- [[Bare]]\n\nMy project';

  it('keys links by the note they name, by clean name and component folder', () => {
    const targets: Record<string, string> = { 'A/Wave_': 'id-wave', 'Knowledge/Atoms/Deep': 'id-deep' };
    const project = reconstructProject('d1', 'Pr', body, { tags: ['t'] }, (t) => targets[t], '2025-01-01T00:00:00.000Z');
    expect(project.assignments).toEqual({ 'id-wave': 'memorized', 'id-deep': 'practiced', Bare: 'understood' });
    expect(project).toMatchObject({ id: 'd1', component: 'D', path: 'D', status: 'active', linkedNoteIds: [], tags: ['t'] });
    expect(project.description).toBe('My project');
  });

  it('keeps the text after the first "/" as the key of a link that names no note', () => {
    expect(reconstructProject('d1', 'Pr', body, {}).assignments).toEqual({ Wave_: 'memorized', 'Atoms/Deep': 'practiced', Bare: 'understood' });
  });
});

// A small vault, listed and read through the stand-in bridge object.
type Entry = { name: string; isDirectory?: boolean; isSymlink?: boolean };
const ROOT = '/home/u/Vault';

/** `failing.slow`: reads that answer only after the others have. */
/** `failing.editedAfterRead`: a file that an editor saves again right after the write-back has read it. Writes
 * that carry the `unchanged` option are refused, as the host refuses them, once the file holds other bytes. */
function vaultBridge(
  listing: Record<string, Entry[]>,
  files: Record<string, string>,
  failing: { read?: string[]; write?: string[]; slow?: string[]; editedAfterRead?: Record<string, string> } = {},
) {
  const written: [string, string][] = [];
  const fake = installFakeHostBridge({
    fileListDirectory: (args) => {
      const path = (args as { path: string }).path;
      if (!(path in listing)) throw `no such folder: ${path}`;
      return listing[path].map((e) => ({ name: e.name, isDirectory: !!e.isDirectory, isFile: !e.isDirectory && !e.isSymlink, isSymlink: !!e.isSymlink }));
    },
    fileReadText: async (args) => {
      const path = (args as { path: string }).path;
      if (failing.slow?.includes(path)) await new Promise((r) => setTimeout(r, 20));
      if (failing.read?.includes(path) || !(path in files)) throw `cannot read ${path}`;
      return new TextEncoder().encode(files[path]);
    },
    fileReadBytes: (args) => {
      const path = (args as { path: string }).path;
      if (failing.read?.includes(path) || !(path in files)) throw `cannot read ${path}`;
      const bytes = new TextEncoder().encode(files[path]);
      const edit = failing.editedAfterRead?.[path];
      if (edit !== undefined) {
        delete failing.editedAfterRead![path];
        files[path] = edit;
      }
      return bytes;
    },
    fileWriteBytes: (args, headers) => {
      const path = decodeURIComponent(headers!.path);
      if (failing.write?.includes(path)) throw `cannot write ${path}`;
      const unchanged = headers!.options && (JSON.parse(headers!.options) as { unchanged?: string }).unchanged;
      if (unchanged !== undefined && createHash('sha256').update(files[path] ?? '').digest('hex') !== unchanged) {
        throw `the file changed since it was read: ${path}`;
      }
      const text = new TextDecoder().decode(args as Uint8Array);
      written.push([path, text]);
      files[path] = text;
    },
  });
  return { fake, written };
}

const NOW = '2025-05-05T05:05:05.000Z';
let ids: number;
const options = () => ({ now: () => NOW, newId: () => `new-${++ids}` });

describe('scanVault over a fixture vault', () => {
  let fake: FakeHostBridge;
  let written: [string, string][];
  let files: Record<string, string>;
  let listing: Record<string, Entry[]>;
  beforeEach(() => {
    ids = 0;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    files = {
      [`${ROOT}/first.md`]: '---\nvado: yes\npath_vado: A/New Notes\n---\nHello\nworld',
      [`${ROOT}/.obsidian/hidden.md`]: '---\nvado: yes\n---\n',
      [`${ROOT}/node_modules/pkg.md`]: '---\nvado: yes\n---\n',
      [`${ROOT}/Upper.MD`]: '---\nvado: yes\n---\n',
      [`${ROOT}/twice.md.md`]: '---\nvado: true\nid: t1\ncomponent: b\n---\nx',
      [`${ROOT}/sub/crlf.md`]: '---\r\n# a comment\r\nvado: yes\r\nid: constructor\r\ntags:\r\n  - "one"\r\n  - two\r\n---\r\nBody\r\nline',
      [`${ROOT}/sub/lower.md`]: '---\nvado: yes\npath_vado: b/x\n---\n',
      [`${ROOT}/sub/unmarked.md`]: '---\nvado: done\n---\n',
      [`${ROOT}/sub/broken.md`]: '',
      [`${ROOT}/sub/nowrite.md`]: '---\nvado: yes\nid: nw\ncomponent: [A]\npath_vado: [x]\n---\n',
      [`${ROOT}/protocol.md`]: '---\nvado: yes\nid: p1\ncomponent: C\n---\n**Statement:** S\n### Q\nA',
      [`${ROOT}/project.md`]: '---\nvado: yes\nid: d1\ncomponent: D\n---\n## Memorized\n- [[A/first|first]]\n- [[A/later|later]]',
      [`${ROOT}/z/later.md`]: '---\nvado: yes\nid: L\n---\n',
    };
    listing = {
      [ROOT]: [
        { name: '.obsidian', isDirectory: true },
        { name: 'node_modules', isDirectory: true },
        { name: 'first.md' },
        { name: 'Upper.MD' },
        { name: 'sub', isDirectory: true },
        { name: 'loop', isSymlink: true, isDirectory: true },
        { name: 'twice.md.md' },
        { name: 'protocol.md' },
        { name: 'project.md' },
        { name: 'z', isDirectory: true },
        { name: 'image.png' },
      ],
      [`${ROOT}/sub`]: [{ name: 'crlf.md' }, { name: 'lower.md' }, { name: 'unmarked.md' }, { name: 'broken.md' }, { name: 'nowrite.md' }],
      [`${ROOT}/z`]: [{ name: 'later.md' }],
    };
    ({ fake, written } = vaultBridge(
      listing,
      files,
      { read: [`${ROOT}/sub/broken.md`], write: [`${ROOT}/sub/nowrite.md`] },
    ));
  });
  afterEach(() => fake.uninstall());

  it('imports the marked notes depth first in listing order, with their ids, names, components and folders', async () => {
    const scan = await scanVault(ROOT, options());
    expect(Object.keys(scan.notes)).toEqual(['new-1', 'constructor', 'new-2', 'nw', 't1', 'd1', 'L']);
    expect(scan.notes['new-1']).toEqual({
      id: 'new-1',
      name: 'first',
      description: 'Hello world...',
      content: 'Hello\nworld',
      path: 'A/New Notes',
      component: 'A',
      tags: [],
      nature: 'Foundational',
      topic: 'General',
      createdAt: NOW,
      modifiedAt: NOW,
    });
    expect(scan.notes.constructor).toMatchObject({ name: 'crlf', tags: ['one', 'two'], content: 'Body\r\nline', path: 'A', component: 'A' });
    expect(scan.notes['new-2']).toMatchObject({ name: 'lower', path: 'B/x', component: 'B' });
    expect(scan.notes.nw).toMatchObject({ path: 'A', component: 'A' });
    expect(scan.notes.t1).toMatchObject({ name: 'twice.md', component: 'B', path: 'B' });
    expect(scan.notes.d1).toMatchObject({ component: 'D', path: 'D', assignments: { 'new-1': 'memorized', L: 'memorized' } });
    expect(Object.keys(scan.cSheets)).toEqual(['p1']);
    expect(scan.cSheets.p1.intent).toEqual({ statement: 'S', mission: '', vision: '', questions: [{ question: 'Q', answer: 'A' }] });
  });

  it('reads only, enters no dot folder, node_modules or symlinked folder, and warns of an unreadable file', async () => {
    const scan = await scanVault(ROOT, options());
    expect([...fake.callsOf('fileWriteText'), ...fake.callsOf('fileWriteBytes')]).toEqual([]);
    expect(fake.callsOf('fileListDirectory').map((c) => (c.args as { path: string }).path)).toEqual([ROOT, `${ROOT}/sub`, `${ROOT}/z`]);
    const read = fake.callsOf('fileReadText').map((c) => (c.args as { path: string }).path);
    expect(read).not.toContain(`${ROOT}/Upper.MD`);
    expect(console.warn).toHaveBeenCalledWith('Skipping cloud/unreadable file: broken.md', `cannot read ${ROOT}/sub/broken.md`);
    expect(scan.writeBacks.map((w) => w.name)).toEqual(['first.md', 'crlf.md', 'lower.md', 'nowrite.md', 'twice.md.md', 'protocol.md', 'project.md', 'later.md']);
  });

  it('gives the same records and logs in the same order whatever the read-ahead', async () => {
    fake.uninstall();
    // The first unreadable file answers last: warnings logged as reads end would come out of order.
    ({ fake } = vaultBridge(listing, files, { read: [`${ROOT}/first.md`, `${ROOT}/sub/broken.md`], slow: [`${ROOT}/first.md`] }));
    const warn = vi.mocked(console.warn);
    const runs = [];
    for (const readAhead of [1, 16]) {
      ids = 0;
      warn.mockClear();
      const scan = await scanVault(ROOT, { ...options(), readAhead });
      runs.push({ scan, warnings: warn.mock.calls.map((call) => call[0]) });
    }
    expect(runs[0].warnings).toEqual(['Skipping cloud/unreadable file: first.md', 'Skipping cloud/unreadable file: broken.md']);
    expect(runs[1]).toEqual(runs[0]);
  });

  it('writeBackMarkers sets each marker to "done" keeping every other byte, logs a failed write, gives its file back and goes on', async () => {
    const before = { ...files };
    const scan = await scanVault(ROOT, options());
    const nowrite = scan.writeBacks.find((w) => w.name === 'nowrite.md')!;
    expect(await writeBackMarkers(scan.writeBacks)).toEqual({
      marked: 7,
      changed: [],
      unmarked: [{ pending: nowrite, text: before[`${ROOT}/sub/nowrite.md`], error: `cannot write ${ROOT}/sub/nowrite.md` }],
    });
    expect(written.map(([p]) => p.slice(ROOT.length + 1))).toEqual(['first.md', 'sub/crlf.md', 'sub/lower.md', 'twice.md.md', 'protocol.md', 'project.md', 'z/later.md']);
    expect(files[`${ROOT}/sub/crlf.md`]).toBe(before[`${ROOT}/sub/crlf.md`].replace('vado: yes', 'vado: done'));
    expect(files[`${ROOT}/twice.md.md`]).toBe('---\nvado: done\nid: t1\ncomponent: b\n---\nx');
    expect(files[`${ROOT}/sub/nowrite.md`]).toBe(before[`${ROOT}/sub/nowrite.md`]);
    expect(console.error).toHaveBeenCalledWith('ImportService: Failed to write back vado:done', `cannot write ${ROOT}/sub/nowrite.md`);
  });

  it('counts each folder it could not list and each file it could not read, with the host\'s reason, and still reads the others', async () => {
    listing[ROOT].push({ name: 'gone', isDirectory: true });
    delete listing[`${ROOT}/z`];
    const scan = await scanVault(ROOT, options());
    expect(scan.unreadableFolders).toEqual([
      { path: `${ROOT}/z`, error: `no such folder: ${ROOT}/z` },
      { path: `${ROOT}/gone`, error: `no such folder: ${ROOT}/gone` },
    ]);
    expect(scan.unreadableFiles).toEqual([{ path: `${ROOT}/sub/broken.md`, error: `cannot read ${ROOT}/sub/broken.md` }]);
    expect(scan.writeBacks.map((w) => w.name)).toEqual(['first.md', 'crlf.md', 'lower.md', 'nowrite.md', 'twice.md.md', 'protocol.md', 'project.md']);
  });

  it('a vault whose own folder cannot be listed gives nothing and names that folder', async () => {
    const scan = await scanVault(`${ROOT}/elsewhere`, options());
    expect(scan.writeBacks).toEqual([]);
    expect(scan.unreadableFolders).toEqual([{ path: `${ROOT}/elsewhere`, error: `no such folder: ${ROOT}/elsewhere` }]);
  });

  it('a file renamed since its scan is not written and comes back unmarked with the text it was imported from', async () => {
    const scan = await scanVault(ROOT, options());
    const text = files[`${ROOT}/first.md`];
    files[`${ROOT}/renamed.md`] = text;
    delete files[`${ROOT}/first.md`];
    const { marked, changed, unmarked } = await writeBackMarkers(scan.writeBacks);
    expect([marked, changed]).toEqual([6, []]);
    expect(unmarked.map((u) => [u.pending.name, u.text])).toEqual([['first.md', text], ['nowrite.md', files[`${ROOT}/sub/nowrite.md`]]]);
    expect(files[`${ROOT}/renamed.md`]).toBe(text);
  });

  it('a file unmarked in the vault since the scan is left as the user made it', async () => {
    const scan = await scanVault(ROOT, options());
    files[`${ROOT}/first.md`] = '---\nvado: no\n---\nedited';
    await writeBackMarkers(scan.writeBacks);
    expect(files[`${ROOT}/first.md`]).toBe('---\nvado: no\n---\nedited');
  });

  it('a file edited since its scan is not written and comes back with the text it holds now', async () => {
    const scan = await scanVault(ROOT, options());
    files[`${ROOT}/first.md`] = '---\nvado: yes\npath_vado: A/New Notes\n---\nHello\nworld, edited';
    const { marked, changed } = await writeBackMarkers(scan.writeBacks);
    expect(marked).toBe(6);
    expect(files[`${ROOT}/first.md`]).toBe('---\nvado: yes\npath_vado: A/New Notes\n---\nHello\nworld, edited');
    expect(changed).toEqual([{ pending: scan.writeBacks[0], text: files[`${ROOT}/first.md`] }]);
  });

  it('a file saved again between the write-back\'s read and its write keeps the edit and comes back with it', async () => {
    const scan = await scanVault(ROOT, options());
    const edit = '---\nvado: yes\npath_vado: A/New Notes\n---\nHello\nworld, saved during the write-back';
    fake.uninstall();
    ({ fake, written } = vaultBridge(listing, files, { write: [`${ROOT}/sub/nowrite.md`], editedAfterRead: { [`${ROOT}/first.md`]: edit } }));
    const { marked, changed } = await writeBackMarkers(scan.writeBacks);
    expect(files[`${ROOT}/first.md`]).toBe(edit);
    expect(marked).toBe(6);
    expect(changed).toEqual([{ pending: scan.writeBacks[0], text: edit }]);
    expect(console.error).not.toHaveBeenCalledWith('ImportService: Failed to write back vado:done', expect.stringContaining('first.md'));
  });

  it('a project link names a library note that was not imported', async () => {
    const known: Record<string, Note> = { k1: note('k1', { name: 'later', path: 'A/old' }), k2: note('k2', { name: 'first' }) };
    const scan = await scanVault(ROOT, { ...options(), knownNotes: known });
    // the imported "first" and "later" are the last with those targets, so they win
    expect(scan.notes.d1.assignments).toEqual({ 'new-1': 'memorized', L: 'memorized' });
    files[`${ROOT}/z/later.md`] = '---\nvado: no\n---\n';
    const again = await scanVault(ROOT, { ...options(), knownNotes: known });
    expect(again.notes.d1.assignments).toMatchObject({ k1: 'memorized' });
  });
});

describe('files edited between their scan and their write-back', () => {
  const scanned = (text: string, record: RecordKey, name = 'n.md'): PendingWriteBack => ({ path: `${ROOT}/${name}`, name, text, record });
  const minted: RecordKey = { map: 'notes', id: 'scan-id' };
  const before = scanned('---\nvado: yes\n---\nBody', minted);

  it.each<[string, string, PendingWriteBack[], RecordKey, RecordKey[]]>([
    ['the body: the record keeps the id the scan gave it', '---\nvado: yes\n---\nBody, edited', [], minted, []],
    ['an id added: the record moves to it', '---\nvado: yes\nid: added-id\n---\nBody', [], { map: 'notes', id: 'added-id' }, [minted]],
    ['another component: the record moves to its map', '---\nvado: yes\ncomponent: C\n---\nBody', [], { map: 'cSheets', id: 'scan-id' }, [minted]],
    ['an id added while another file names the old one', '---\nvado: yes\nid: added-id\n---\nBody', [scanned('', minted, 'twin.md')], { map: 'notes', id: 'added-id' }, []],
  ])('%s', (_edit, text, others, record, dropped) => {
    const again = rereadChanged([{ pending: before, text }], [before, ...others], options());
    expect(again.writeBacks).toEqual([{ ...before, text, record }]);
    expect(Object.keys(record.map === 'notes' ? again.notes : again.cSheets)).toEqual([record.id]);
    expect(again.dropped).toEqual(dropped);
  });

  it.each<[string, string, PendingWriteBack[], RecordKey[]]>([
    ['still without an id: the next import gives it a new one, so its record goes', '---\nvado: yes\n---\nBody 2', [], [minted]],
    ['naming the id of its record: the next import replaces it', '---\nvado: yes\nid: scan-id\n---\nBody 2', [], []],
    ['another file of the import names the record', '---\nvado: yes\n---\nBody 2', [scanned('', minted, 'twin.md')], []],
  ])('a file left at "yes", %s', (_case, text, others, dropped) => {
    expect(recordsOfLeftFiles([{ pending: before, text }], [before, ...others])).toEqual(dropped);
  });
});

describe('what a scan gives each marked file', () => {
  /** A vault of files in one folder, listed in the order given. */
  const flatVault = (files: [string, string][]): VaultBridge => {
    const texts = new Map(files.map(([name, text]) => [`${ROOT}/${name}`, text]));
    return {
      listDirectory: async () => files.map(([name]) => ({ name, isDirectory: false, isFile: true, isSymlink: false })),
      readText: async (path) => texts.get(path)!,
      readBytes: async (path) => new TextEncoder().encode(texts.get(path)!),
      writeBinary: async () => {},
    };
  };
  const scanOf = (files: [string, string][]) => {
    ids = 0;
    return scanVault(ROOT, { ...options(), bridge: flatVault(files) });
  };

  // A note copied in the vault app keeps its front matter, id included.
  it.each<[string, [string, string][], Record<string, string>, string[]]>([
    ['two copies of one note', [['Photon.md', '---\nvado: yes\nid: p\n---\nfirst'], ['Photon 1.md', '---\nvado: yes\nid: p\n---\nsecond']], { p: 'first', 'new-1': 'second' }, []],
    ['three copies', [['a.md', '---\nvado: yes\nid: p\n---\n1'], ['b.md', '---\nvado: yes\nid: p\n---\n2'], ['c.md', '---\nvado: yes\nid: p\n---\n3']], { p: '1', 'new-1': '2', 'new-2': '3' }, []],
    ['a note and a protocol with one id', [['n.md', '---\nvado: yes\nid: p\n---\nnote'], ['P.md', '---\nvado: yes\nid: p\ncomponent: C\n---\n### Q\nA']], { p: 'note' }, ['new-1']],
    ['a protocol and a project with one id', [['P.md', '---\nvado: yes\nid: p\ncomponent: C\n---\n'], ['D.md', '---\nvado: yes\nid: p\ncomponent: D\n---\nx']], { 'new-1': 'x' }, ['p']],
  ])('%s: every file gets a record of its own, and its write-back names it', async (_case, files, noteTexts, sheetIds) => {
    const scan = await scanOf(files);
    expect(Object.fromEntries(Object.values(scan.notes).map((n) => [n.id, n.content ?? n.description]))).toEqual(noteTexts);
    expect(Object.keys(scan.cSheets)).toEqual(sheetIds);
    const records = scan.writeBacks.map((w) => `${w.record.map} ${w.record.id}`);
    expect(new Set(records).size).toBe(files.length);
    expect(scan.writeBacks.map((w) => w.name)).toEqual(files.map(([name]) => name));
  });

  it('a changed copy read again keeps the id of its own record, not the one its text names', () => {
    const first: PendingWriteBack = { path: `${ROOT}/a.md`, name: 'a.md', text: '---\nvado: yes\nid: p\n---\n1', record: { map: 'notes', id: 'p' } };
    const copy: PendingWriteBack = { path: `${ROOT}/b.md`, name: 'b.md', text: '---\nvado: yes\nid: p\n---\n2', record: { map: 'notes', id: 'own' } };
    const again = rereadChanged([{ pending: copy, text: '---\nvado: yes\nid: p\n---\n2, edited' }], [first, copy], options());
    expect(Object.keys(again.notes)).toEqual(['own']);
    expect(again.notes.own.content).toBe('2, edited');
    expect(again.dropped).toEqual([]);
  });

  // A component view shows the notes of its component filed in its own tree.
  it.each([
    ['component B, no path_vado', 'component: B', 'B', 'B'],
    ['component E, no path_vado', 'component: E', 'E', 'E'],
    ['path_vado outside every tree', 'path_vado: New Notes', 'A', 'A/New Notes'],
    ['path_vado of the component in lower case', 'path_vado: b/Optics', 'B', 'B/Optics'],
    ['path_vado of another component', 'component: E\npath_vado: A/Old', 'E', 'E/A/Old'],
    ['component in lower case, path_vado of its own tree', 'component: b\npath_vado: B/x', 'B', 'B/x'],
    ['empty segments in path_vado', 'path_vado: /A//Deep/', 'A', 'A/Deep'],
    ['path_vado of slashes only', 'path_vado: /', 'A', 'A'],
    ['a letter that no view shows', 'component: X', 'A', 'A'],
    ['a letter that no view shows, with path_vado', 'component: q\npath_vado: b/x', 'B', 'B/x'],
  ])('%s: filed in its component\'s tree', async (_case, keys, component, path) => {
    const scan = await scanOf([['n.md', `---\nvado: yes\n${keys}\n---\ntext`]]);
    expect(Object.values(scan.notes).map((n) => [n.component, n.path])).toEqual([[component, path]]);
  });

  // What the writer puts before a note's text is not part of it.
  it.each([
    ['an A file as exported', 'Photon.md', 'component: A', '\n# Photon\n\nA quantum.', 'A quantum.'],
    ['an A file whose text began with the heading', 'Photon.md', 'component: A', '\n# Photon\n\n# Photon\n\nA quantum.', '# Photon\n\nA quantum.'],
    ['an E file without text', 'Old.md', 'component: E', '\n# Old\n\n', ''],
    ['a cleaned name', 'Why_.md', 'component: A', '\n# Why?\n\nBecause.', 'Because.'],
    ['carriage returns', 'Photon.md', 'component: A', '\r\n# Photon\r\n\r\nA quantum.', 'A quantum.'],
    ['a B file as exported', 'Optics.md', 'component: B', '\n# Optics\n\n## Concepts\n- [[A/Photon|Photon]]\n- [[A/Lens|Lens]]\n\nHow light travels.', 'How light travels.'],
    ['a B file without links', 'Optics.md', 'component: B', '\n# Optics\n\n## Concepts\n\nText.', 'Text.'],
    ['a heading of another name', 'Photon.md', 'component: A', '\n# Light\n\nText.', '\n# Light\n\nText.'],
    ['an A file with "## Concepts" of its own', 'Photon.md', 'component: A', '\n# Photon\n\n## Concepts\n- [[A/x|x]]', '## Concepts\n- [[A/x|x]]'],
    ['a file of the user\'s without heading', 'Photon.md', 'component: A', 'Just text.', 'Just text.'],
  ])('%s: the text after it is the content and the description', async (_case, name, keys, body, content) => {
    const scan = await scanOf([[name, `---\nvado: yes\n${keys}\n---\n${body}`]]);
    const [imported] = Object.values(scan.notes);
    expect(imported.content).toBe(content);
    expect(imported.description).toBe(content.slice(0, 300).replace(/\n/g, ' ') + '...');
  });
});

describe('what the reader takes from the sections the writer adds', () => {
  it.each([
    ['block sections after the last answer', '### Q1\nA1\n\n### Q2\nA2\n\n\n# Optics\n## Concepts\n- [[A/Photon|Photon]]\n\n# Empty block', ['A1', 'A2']],
    ['a block without concepts', '### Q1\nA1\n\n\n# Optics', ['A1']],
    ['a last answer of several lines', '### Q1\nOne\nTwo\n\n\n# Optics', ['One\nTwo']],
  ])('a protocol: %s stay out of the answers', (_case, questions, answers) => {
    const sheet = reconstructCSheet('p', 'P', `\n# Protocol: P\n\n## Intent\n**Statement:** S\n\n## Questions\n${questions}`, {});
    expect(sheet.intent.questions.map((q) => q.answer)).toEqual(answers);
  });

  it.each([
    ['after the levels', '## Memorized\n- [[A/a|a]]\n\n## Practiced\n\n## Understood\n- [[A/b|b]]\n- [[A/c|c]]\n\nDerived from Protocol: P', 'Derived from Protocol: P'],
    ['of several lines', '## Memorized\n\n## Practiced\n\n## Understood\n- [[A/b|b]]\n\nOne\nTwo\nThree\nFour\nFive\nSix', 'One\nTwo\nThree\nFour\nFive\nSix'],
    ['none', '## Memorized\n\n## Practiced\n\n## Understood\n- [[A/b|b]]\n', ''],
    ['in a file without level headings', 'a\nb\nc\nd\ne\nf', 'b\nc\nd\ne\nf'],
  ])('a project: the description %s comes back alone', (_case, levels, description) => {
    expect(reconstructProject('d', 'D', `\n# D\n\n${levels}`, {}).description).toBe(description);
  });
});

describe('a file that updates a library record', () => {
  const known = note('n', { name: 'Old', component: 'B', path: 'B/Optics', assetIds: ['a'], subBlockIds: ['s'], bibliography: 'Book', nature: 'Derived', topic: 'Optics', createdAt: '2020-01-01T00:00:00.000Z' });
  const scanWith = async (text: string, knownNotes: Record<string, Note>, knownSheets = {}) => {
    const bridge: VaultBridge = {
      listDirectory: async () => [{ name: 'n.md', isDirectory: false, isFile: true, isSymlink: false }],
      readText: async () => text,
      readBytes: async () => new TextEncoder().encode(text),
      writeBinary: async () => {},
    };
    return scanVault(ROOT, { ...options(), bridge, knownNotes, knownSheets });
  };

  it.each<[string, string, Partial<Note>]>([
    ['of its component: keeps what the file does not carry', 'component: B', { path: 'B/Optics', assetIds: ['a'], subBlockIds: ['s'], bibliography: 'Book', nature: 'Derived', topic: 'Optics', createdAt: '2020-01-01T00:00:00.000Z' }],
    ['stating its folder: takes the file\'s', 'component: B\npath_vado: B/Lenses', { path: 'B/Lenses', assetIds: ['a'] }],
    ['stating topic, nature and creation: takes the file\'s', 'component: B\ntopic: Waves\nnature: Applied\ncreatedAt: 2024-01-01T00:00:00.000Z', { assetIds: ['a'], topic: 'Waves', nature: 'Applied', createdAt: '2024-01-01T00:00:00.000Z' }],
  ])('%s', async (_case, keys, expected) => {
    const scan = await scanWith(`---\nvado: yes\nid: n\n${keys}\n---\nNew text`, { n: known });
    expect(scan.notes.n).toMatchObject({ name: 'n', content: 'New text', ...expected });
  });

  it('of another component: only what the file gives', async () => {
    const scan = await scanWith('---\nvado: yes\nid: n\ncomponent: A\n---\nNew text', { n: known });
    expect(Object.keys(scan.notes.n).some((k) => k === 'assetIds' || k === 'bibliography')).toBe(false);
    expect(scan.notes.n).toMatchObject({ component: 'A', nature: 'Foundational', topic: 'General' });
  });

  it('a protocol keeps its blocks, media, delivery and path; its intent is the file\'s', async () => {
    const saved = { id: 'n', name: 'P', path: 'C/Sheets/2025-01-31', intent: { statement: 'Old', mission: '', vision: '', questions: [] }, blocks: ['b1'], media: [], delivery: { name: 'Pd' }, tags: ['t'] };
    const scan = await scanWith('---\nvado: yes\nid: n\ncomponent: C\n---\n**Statement:** New\n### Q\nA', {}, { n: saved });
    expect(scan.cSheets.n).toEqual({ ...saved, name: 'n', intent: { statement: 'New', mission: '', vision: '', questions: [{ question: 'Q', answer: 'A' }] } });
  });
});
