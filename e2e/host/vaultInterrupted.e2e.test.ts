// An import killed inside the real host after the library was saved and before its last mark:
// the host started again on the same home, and a second import. The page's marks are held back
// after the first few (the test build hands its HostBridge to scripts), the saved library is
// waited for on disk, and the host is killed with SIGKILL.
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { dialogAnswers } from './dialogAnswers';
import { APP_ORIGIN, hostProcess, openApp, tempHome, type Session } from './webdriver';

let app: Session | undefined;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

/** Every file below `folder`, with its modification time. */
function filesBelow(folder: string): Map<string, number> {
  const found = new Map<string, number>();
  for (const entry of readdirSync(folder, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile()) continue;
    const path = join(entry.parentPath, entry.name);
    found.set(path, statSync(path).mtimeMs);
  }
  return found;
}

const until = async (test: () => boolean | Promise<boolean>, what: string, ms = 60_000) => {
  for (const end = Date.now() + ms; !(await test()); await new Promise((ok) => setTimeout(ok, 100)))
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
};

describe('an import killed between its save and its last mark', () => {
  it('the next import, after a restart, adds each note once and marks every file, the marker its one change', async () => {
    const NOTES = 300;
    const MARKED_BEFORE_KILL = 40;
    const home = tempHome();
    const vault = join(home, 'Vault');
    mkdirSync(vault);
    // No `id`: such a file gets a fresh one at each scan.
    const text = (i: number) => `---\nvado: yes\ntags: [kill]\n---\nNote ${i}, written in the vault.\n`;
    const names = Array.from({ length: NOTES }, (_, i) => `note ${i}`);
    names.forEach((name, i) => writeFileSync(join(vault, `${name}.md`), text(i)));
    const answers = join(home, 'dialog-answers');
    writeFileSync(answers, '');
    const { answer, asked, waitUntil } = dialogAnswers(() => answers);
    const env = { KELVADO_TEST_DIALOG_ANSWERS: answers };
    const state = { notes: {}, cSheets: {}, folders: ['A', 'B', 'C', 'D', 'E'], activeView: 'DASHBOARD', dashboardLogoUrl: null,
      settings: { useDirectSync: true, obsidianVaultPath: vault, componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: false } };
    const savedState = (s: Session) => s.exec<{ notes: Record<string, { name: string; content: string }>; owedMarks?: unknown[] }>('return JSON.parse(localStorage.getItem("zyx_ai_state"))');
    const doneFiles = () => names.filter((name) => readFileSync(join(vault, `${name}.md`), 'utf8').includes('vado: done'));
    const importNow = async (s: Session) => {
      answer(true);
      await s.exec('[...document.querySelectorAll("button")].find((b) => b.title === "Settings").click()');
      await s.waitFor<boolean>('return [...document.querySelectorAll("button")].some((b) => b.textContent.includes("Import from Obsidian"))', (v) => v);
      await s.exec('[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Import from Obsidian")).click()');
    };

    app = await openApp(home, env);
    await app.exec('localStorage.setItem("zyx_ai_state", arguments[0]); return 1', JSON.stringify(state));
    await app.navigate(`${APP_ORIGIN}/index.html`);
    await app.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
    // The web view's storage before the import, to see when the saved library reaches the disk.
    const storage = join(home, '.local/share/app.kelvado.desktop/webview');
    const before = filesBelow(storage);
    // Every mark after the first few waits for good, as marks do in a host that dies.
    await app.exec(
      `const bridge = window.__KELVADO_HOSTTEST__.HostBridge;
       const write = bridge.writeBinary;
       let left = arguments[0];
       bridge.writeBinary = function (...args) { return left-- > 0 ? write.apply(this, args) : new Promise(() => {}); };
       return 1`,
      MARKED_BEFORE_KILL,
    );
    await importNow(app);
    await until(() => doneFiles().length === MARKED_BEFORE_KILL, `${MARKED_BEFORE_KILL} marks`);
    expect((await savedState(app)).owedMarks).toHaveLength(NOTES);
    // WebKit writes local storage to disk a moment after the page's write; the kill waits for it.
    // The owed marks name the vault's files, which the library saved before did not.
    const owedPath = `${vault}/note `;
    const onDisk = (path: string) => {
      const bytes = readFileSync(path);
      return bytes.includes(owedPath) || bytes.includes(Buffer.from(owedPath, 'utf16le'));
    };
    await until(() => [...filesBelow(storage)].some(([path, time]) => before.get(path) !== time && onDisk(path)), 'the library on disk', 30_000);
    process.kill(hostProcess(app.driverPid), 'SIGKILL');
    await app.close();
    app = undefined;
    expect(doneFiles()).toHaveLength(MARKED_BEFORE_KILL);

    app = await openApp(home, env);
    const restarted = await savedState(app);
    expect(Object.keys(restarted.notes)).toHaveLength(NOTES);
    writeFileSync(answers + '.log', '');
    await importNow(app);
    await waitUntil(() => asked().includes('message Import Complete!'), 'the second import', 90_000);
    expect(asked()).toContain(
      `message Import Complete! \n\nDirectly ingested 0 notes and 0 protocols from your vault. ${NOTES - MARKED_BEFORE_KILL} notes that an earlier import took in without finishing were marked as imported.`,
    );

    const after = await savedState(app);
    expect(Object.values(after.notes).map((n) => n.name).sort()).toEqual([...names].sort());
    expect(after.owedMarks).toBeUndefined();
    names.forEach((name, i) => expect(readFileSync(join(vault, `${name}.md`), 'utf8'), name).toBe(text(i).replace('vado: yes', 'vado: done')));
  });
});
