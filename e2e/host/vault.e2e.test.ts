// The vault both ways inside the real host, the vault under the temporary HOME: the direct
// sync, its refusal, the ZIP through the save dialog, and the import of a prepared vault with a
// symlink loop. Dialogs are answered through the test build's scripted answers and their log.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, opendirSync, readFileSync, readdirSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { readZipEntries } from '../../ui/services/zipEntries.testutil';
import { dialogAnswers } from './dialogAnswers';
import { APP_ORIGIN, openApp, tempHome, type Session } from './webdriver';

let home: string;
let vault: string;
let answers: string;
let app: Session;

function note(id: string, over: Record<string, unknown> = {}) {
  return { id, name: id, description: `About ${id}`, path: 'A', component: 'A', tags: [], createdAt: '2025-01-01T00:00:00.000Z', modifiedAt: '2025-01-01T00:00:00.000Z', ...over };
}

const library = () => ({
  notes: Object.fromEntries(
    [note('a1', { name: 'Grüße ✓' }), note('a2', { name: 'What?' }), note('b1', { name: 'Waves', component: 'B', path: 'B/Physics/Waves', assetIds: ['a1'] })].map((n) => [n.id, n]),
  ),
  cSheets: {},
  folders: ['A', 'B', 'C', 'D', 'E'],
  activeView: 'DASHBOARD',
  dashboardLogoUrl: null,
  settings: { useDirectSync: true, obsidianVaultPath: '', componentPaths: { A: 'Atoms', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: false },
});

/** Replaces the saved state and reloads the page on it. */
async function startWith(state: ReturnType<typeof library>) {
  await app.exec('localStorage.setItem("zyx_ai_state", arguments[0]); return 1', JSON.stringify(state));
  await app.navigate(`${APP_ORIGIN}/index.html`);
  await app.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
}

const { answer, asked, waitUntil } = dialogAnswers(() => answers);

/** Clicks the enabled button of that text or title, waiting for it as a dialog loaded on first use shows it. */
async function click(text: string) {
  const found = await app.waitFor<boolean>(
    `const b = [...document.querySelectorAll('button')].find((b) => (b.textContent.trim().includes(${JSON.stringify(text)}) || b.title === ${JSON.stringify(text)}) && !b.disabled);
     if (b) b.click(); return !!b;`,
    (clicked) => clicked,
  );
  if (!found) throw new Error(`no enabled button "${text}"`);
}

const savedState = () => app.exec<{ notes: Record<string, { name: string; path: string; component: string }>; folders: string[] }>(
  'return JSON.parse(localStorage.getItem("zyx_ai_state"))',
);

beforeAll(async () => {
  home = tempHome();
  answers = join(home, 'dialog-answers');
  writeFileSync(answers, '');
  app = await openApp(home, { KELVADO_TEST_DIALOG_ANSWERS: answers });
});
afterAll(() => app?.close());

let run = 0;
beforeEach(() => {
  vault = join(home, `Vault ${++run}`);
  mkdirSync(vault);
  writeFileSync(answers + '.log', '');
});

describe('the direct sync inside the host', () => {
  it('writes the selected records as a tree under the vault folder after the confirmation', async () => {
    await startWith({ ...library(), settings: { ...library().settings, obsidianVaultPath: vault } });
    answer(true);
    await click('Sync to Obsidian');
    await click('Export to Obsidian');
    await waitUntil(() => asked().includes('message Deep Sync Complete: Vault updated directly.'), 'the sync');
    expect(asked()).toContain(`confirm Ready to Sync:\n- 2 items to [Atoms]\n- 1 items to [B]\n\nTarget Vault: ${vault}`);
    expect(readdirSync(join(vault, 'Atoms')).sort()).toEqual(['Grüße ✓.md', 'What_.md']);
    expect(readFileSync(join(vault, 'Atoms', 'What_.md'), 'utf8')).toBe(
      '---\ncomponent: A\ntags: []\ntopic: ""\nmodifiedAt: 2025-01-01T00:00:00.000Z\nid: a2\n---\n\n# What?\n\nAbout a2',
    );
    expect(readFileSync(join(vault, 'B', 'Waves.md'), 'utf8')).toBe('---\ncomponent: B\nmerged_blocks: [b1]\n---\n# Waves\n\n## Waves\n### Concepts\n- [[Atoms/Grüße ✓|Grüße ✓]]\n');
  });

  it('writes nothing when the confirmation is answered no, and the dialog stays', async () => {
    await startWith({ ...library(), settings: { ...library().settings, obsidianVaultPath: vault } });
    answer(false);
    await click('Sync to Obsidian');
    await click('Export to Obsidian');
    await waitUntil(() => asked().includes('confirm Ready to Sync:'), 'the confirmation');
    await app.waitFor<boolean>('return [...document.querySelectorAll("button")].some((b) => b.textContent.includes("Export to Obsidian") && !b.disabled)', (v) => v);
    expect(readdirSync(vault)).toEqual([]);
    expect(await app.exec('return !!document.querySelector("[aria-label=\'Sync Selection\']")')).toBe(true);
  });

  it('saves the ZIP where the save dialog says, and it unpacks', async () => {
    await startWith({ ...library(), settings: { ...library().settings, obsidianVaultPath: vault } });
    const target = join(home, `export ${run}.zip`);
    answer(target);
    await click('Sync to Obsidian');
    await click('Download ZIP');
    await waitUntil(() => asked().includes('message Export Complete: Vault saved as ZIP.'), 'the ZIP');
    expect(asked()).toContain('save Save Production Build');
    const entries = readZipEntries(readFileSync(target));
    expect(entries.map((e) => e.name)).toEqual(['Atoms/', 'Atoms/Grüße ✓.md', 'Atoms/What_.md', 'B/', 'B/Waves.md']);
    expect(entries.every((e) => e.method === 0)).toBe(true);
    expect(new TextDecoder().decode(entries[2].data)).toContain('# What?\n\nAbout a2');
  });
});

describe('the vault import inside the host', () => {
  it('imports the marked notes, skips a symlink loop, and marks only the values of their vado lines', async () => {
    const files: Record<string, string> = {
      'plain.md': '---\nvado: yes\n---\nA plain note',
      'New/filed.md': '---\r\n# my comment\r\nvado: "yes"\r\npath_vado: A/New Notes\r\ntags:\r\n  - "one"\r\n  - two\r\nnested:\r\n  key: v\r\n---\r\nBody\r\n',
      'New/left.md': '---\nvado: no\n---\nnot marked',
      'Sheets/plan.md': "---\nvado: true\nid: p-1\ncomponent: c\n---\n**Statement:** Learn\n### Why?\nBecause",
      '.obsidian/cfg.md': '---\nvado: yes\n---\n',
    };
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(join(vault, path, '..'), { recursive: true });
      writeFileSync(join(vault, path), text);
    }
    // a byte-order mark and a Latin-1 "é" (0xE9), which the write-back must leave as they are
    const latin1 = (value: string) => Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(`---\nvado: ${value}\ntitle: Caf`), Buffer.from([0xe9]), Buffer.from('\n---\nCaf'), Buffer.from([0xe9])]);
    writeFileSync(join(vault, 'latin.md'), latin1('yes'));
    symlinkSync(vault, join(vault, 'New', 'Loop'));
    await startWith({ ...library(), settings: { ...library().settings, obsidianVaultPath: vault } });
    answer(true);
    await click('Settings');
    await click('Import from Obsidian');
    await waitUntil(() => asked().includes('message Import Complete!'), 'the import');
    expect(asked()).toContain('message Import Complete! \n\nDirectly ingested 3 notes and 1 protocols from your vault.');

    const state = await savedState();
    const imported = Object.values(state.notes).filter((n) => !['a1', 'a2', 'b1'].includes((n as { id?: string }).id ?? ''));
    expect(imported.map((n) => [n.name, n.path, n.component]).sort()).toEqual([
      ['filed', 'A/New Notes', 'A'],
      ['latin', 'A', 'A'],
      ['plain', 'A', 'A'],
      // the protocol's C note
      ['plan', 'C', 'C'],
    ]);
    expect(state.folders).toEqual(['A', 'B', 'C', 'D', 'E', 'A/New Notes']);
    const read = (p: string) => readFileSync(join(vault, p), 'utf8');
    expect(read('plain.md')).toBe('---\nvado: done\n---\nA plain note');
    expect(read('New/filed.md')).toBe(files['New/filed.md'].replace('vado: "yes"', 'vado: done'));
    expect(read('Sheets/plan.md')).toBe(files['Sheets/plan.md'].replace('vado: true', 'vado: done'));
    expect(read('New/left.md')).toBe(files['New/left.md']);
    expect(read('.obsidian/cfg.md')).toBe(files['.obsidian/cfg.md']);
    expect(readFileSync(join(vault, 'latin.md'))).toEqual(latin1('done'));
  });

  it('a note edited in the editor after its scan keeps the edit, is imported with it once and ends "done"', async () => {
    // The files are marked in the order the folder lists them, after the library is saved: the
    // edit is saved once the first file is marked, to a file far down that order, as an editor
    // would save it (a new file renamed over the old one).
    const folder = join(vault, 'Notes');
    mkdirSync(folder);
    const count = 1500;
    for (let i = 0; i < count; i++) writeFileSync(join(folder, `f${i}.md`), `---\nvado: yes\nid: f${i}\n---\nfiller`);
    const order: string[] = [];
    const dir = opendirSync(folder);
    for (let entry = dir.readSync(); entry; entry = dir.readSync()) order.push(entry.name);
    dir.closeSync();
    const target = order[Math.floor(count * 0.85)];
    const scanned = '---\nvado: yes\n---\nFirst text';
    const edited = '---\nvado: yes\n---\nFirst text\n\nA paragraph added in the editor.';
    writeFileSync(join(folder, target), scanned);
    await startWith({ ...library(), settings: { ...library().settings, obsidianVaultPath: vault } });
    answer(true);
    await click('Settings');
    await click('Import from Obsidian');
    const first = join(folder, order[0] === target ? order[1] : order[0]);
    const until = Date.now() + 60_000;
    while (!readFileSync(first, 'utf8').includes('vado: done')) {
      if (Date.now() > until) throw new Error(`no file was marked; dialog log:\n${asked()}`);
      await new Promise((r) => setTimeout(r, 5));
    }
    expect(readFileSync(join(folder, target), 'utf8')).toBe(scanned);
    writeFileSync(join(home, 'edit.tmp'), edited);
    renameSync(join(home, 'edit.tmp'), join(folder, target));
    await waitUntil(() => asked().includes('message Import Complete!'), 'the import', 60_000);
    expect(asked()).toContain(`message Import Complete! \n\nDirectly ingested ${count} notes and 0 protocols from your vault.`);
    expect(asked()).not.toContain('left for the next import');

    expect(readFileSync(join(folder, target), 'utf8')).toBe(edited.replace('vado: yes', 'vado: done'));
    const state = await app.exec<{ notes: Record<string, { name: string; content?: string }> }>('return JSON.parse(localStorage.getItem("zyx_ai_state"))');
    const named = Object.values(state.notes).filter((n) => n.name === target.slice(0, -3));
    expect(named.map((n) => n.content)).toEqual([edited.slice(edited.indexOf('First'))]);
    expect(Object.keys(state.notes)).toHaveLength(3 + count);
  });

  it('a marked file the host may not write stays at "yes", the alert says it was left, and after two imports the library holds it once', async () => {
    writeFileSync(join(vault, 'plain.md'), '---\nvado: yes\nid: p1\n---\nPlain');
    mkdirSync(join(vault, 'Locked'));
    const locked = join(vault, 'Locked', 'kept.md');
    const text = '---\nvado: yes\nid: ro1\n---\nA note the host may not write';
    writeFileSync(locked, text);
    // The runs are root's, whom no file mode stops: an immutable file is refused to root as a
    // read-only one is to its user.
    const root = process.getuid?.() === 0;
    execFileSync(root ? 'chattr' : 'chmod', [root ? '+i' : '444', locked]);
    try {
      await startWith({ ...library(), settings: { ...library().settings, obsidianVaultPath: vault } });
      answer(true, true);
      await click('Settings');
      const said: string[] = [];
      for (const run of [1, 2]) {
        writeFileSync(answers + '.log', '');
        await click('Import from Obsidian');
        await waitUntil(() => asked().includes('message Import Complete!'), `import ${run}`);
        said.push(asked().slice(asked().indexOf('message ')));
        const named = Object.values((await savedState()).notes).filter((n) => n.name === 'kept');
        expect(named, `import ${run}`).toHaveLength(1);
      }
      for (const [run, notes] of [[0, 2], [1, 1]]) {
        expect(said[run]).toMatch(
          new RegExp(String.raw`^message Import Complete! \n\nDirectly ingested ${notes} notes and 0 protocols from your vault\. 1 files could not be marked as imported and were left for the next import: Locked/kept\.md \(.+\)\.\n$`),
        );
      }
      expect(readFileSync(locked, 'utf8')).toBe(text);
      expect(readFileSync(join(vault, 'plain.md'), 'utf8')).toBe('---\nvado: done\nid: p1\n---\nPlain');
    } finally {
      if (root) execFileSync('chattr', ['-i', locked]);
    }
  });

  it('a vault outside the readable folders: the alert counts the folders it could not read, with the host\'s reason', async () => {
    // Outside the home folder the picked vault is admitted with its direct entries only: its
    // sub-folders list, but their files cannot be read and their own sub-folders not listed.
    const outside = mkdtempSync(join(tmpdir(), 'kelvado-outside-'));
    writeFileSync(join(outside, 'top.md'), '---\nvado: yes\nid: t1\n---\nTop');
    for (const folder of ['Physics/Optics', 'Daily/2025']) {
      mkdirSync(join(outside, folder), { recursive: true });
      writeFileSync(join(outside, folder, 'deeper.md'), '---\nvado: yes\n---\nDeeper');
    }
    writeFileSync(join(outside, 'Physics', 'deep.md'), '---\nvado: yes\n---\nDeep');
    try {
      await startWith(library());
      answer(outside, true);
      await click('Settings');
      await click('Select Vault');
      await app.waitFor<string>('return document.querySelector("[aria-label=\'Vault Root Location\']").value', (v) => v === outside);
      await click('Import from Obsidian');
      await waitUntil(() => asked().includes('message Import'), 'the import');
      const said = asked().slice(asked().indexOf('message Import'));
      expect(said).toMatch(/^message Import Incomplete! \n\nDirectly ingested 1 notes and 0 protocols from your vault\. 2 folders of your vault could not be read, so the notes in them were not imported: /);
      for (const folder of ['Physics/Optics', 'Daily/2025']) expect(said).toContain(`${folder} (forbidden path: ${join(outside, folder)}`);
      expect(said).toContain(`1 files of your vault could not be read and were not imported: Physics/deep.md (forbidden path: ${join(outside, 'Physics', 'deep.md')}`);
      expect(readFileSync(join(outside, 'top.md'), 'utf8')).toBe('---\nvado: done\nid: t1\n---\nTop');
      expect(Object.values((await savedState()).notes).map((n) => n.name)).toContain('top');
    } finally {
      rmSync(outside, { recursive: true, force: true });
    }
  });

  it('notes exported with names a file name cannot hold come back under their names; a file renamed in the vault renames its note', async () => {
    const named = { ...library().notes, h1: note('h1', { name: 'Heat: Q/T ratio?' }), w1: note('w1', { name: 'Work: W/Q?' }) };
    await startWith({ ...library(), notes: named, settings: { ...library().settings, obsidianVaultPath: vault } });
    answer(true);
    await click('Sync to Obsidian');
    await click('Export to Obsidian');
    await waitUntil(() => asked().includes('message Deep Sync Complete: Vault updated directly.'), 'the sync');
    const heat = join(vault, 'Atoms', 'Heat_ Q_T ratio_.md');
    const work = join(vault, 'Atoms', 'Work done.md');
    expect(readFileSync(heat, 'utf8')).toContain('\nid: h1\n---\n\n# Heat: Q/T ratio?\n');
    // marked outside the program, as the user would in the vault app; one renamed there too
    const mark = (path: string) => readFileSync(path, 'utf8').replace(/^---\n/, '---\nvado: yes\n');
    writeFileSync(heat, mark(heat));
    writeFileSync(work, mark(join(vault, 'Atoms', 'Work_ W_Q_.md')));
    rmSync(join(vault, 'Atoms', 'Work_ W_Q_.md'));
    const marked = readFileSync(heat, 'utf8');
    writeFileSync(answers + '.log', '');
    answer(true);
    await click('Settings');
    await click('Import from Obsidian');
    await waitUntil(() => asked().includes('message Import Complete!'), 'the import');
    expect(asked()).toContain('message Import Complete! \n\nDirectly ingested 2 notes and 0 protocols from your vault.');
    const state = await savedState();
    expect(Object.keys(state.notes).sort()).toEqual(Object.keys(named).sort());
    expect([state.notes.h1.name, state.notes.w1.name]).toEqual(['Heat: Q/T ratio?', 'Work done']);
    expect(readFileSync(heat, 'utf8')).toBe(marked.replace('vado: yes', 'vado: done'));
  });

  it('"Select Vault" stores the folder picked in the native dialog', async () => {
    await startWith(library());
    answer(vault);
    await click('Settings');
    await click('Select Vault');
    await app.waitFor<string>('return document.querySelector("[aria-label=\'Vault Root Location\']").value', (v) => v === vault);
    expect(asked()).toContain('open Select Obsidian Vault Folder');
  });
});
