// The web view's storage folder on a full disk, inside the real host: WebKit's storage takes each
// save, and writes it to disk later in another process whose failure never reaches the page.
// The page must say so while the disk has no room, and an import must mark no file then.
//
// The folder is a small tmpfs mounted in a private mount namespace, held by one process for the
// run; WebKitWebDriver (and so the host) is started inside it, and the test reaches the folder
// through /proc/<holder>/root. Nothing is mounted where the rest of the machine sees it, and the
// namespace goes with its holder. Mounting needs root (or CAP_SYS_ADMIN): elsewhere the run is
// skipped and says why.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statfsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { dialogAnswers } from './dialogAnswers';
import { present, typeText } from './pageInput';
import { APP_ORIGIN, openApp, tempHome, type Session } from './webdriver';

/** Why this machine cannot mount a tmpfs in a private namespace, or null when it can. */
function mountRefusal(): string | null {
  const at = mkdtempSync(join(tmpdir(), 'kelvado-mount-probe-'));
  try {
    execFileSync('unshare', ['-m', '--propagation', 'private', 'mount', '-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', at], { stdio: 'pipe' });
    return null;
  } catch (error) {
    return String((error as { stderr?: Buffer }).stderr ?? error).trim() || String(error);
  } finally {
    rmSync(at, { recursive: true, force: true });
  }
}
const CANNOT_MOUNT = mountRefusal();

/** A tmpfs of `size` on `folder`, in a mount namespace of its own for as long as the holder runs. */
async function privateTmpfs(folder: string, size: string) {
  mkdirSync(folder, { recursive: true });
  const holder: ChildProcess = spawn('unshare', ['-m', '--propagation', 'private', 'sh', '-c', `mount -t tmpfs -o size=${size} tmpfs "$0" && echo mounted && read _`, folder], {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  await new Promise<void>((ok, fail) => {
    holder.stdout!.once('data', () => ok());
    holder.once('exit', (code) => fail(new Error(`the mount's holder ended (${code})`)));
  });
  const inside = `/proc/${holder.pid}/root${folder}`;
  const filler = join(inside, 'filler');
  // WebKitWebDriver found first on the PATH: the real one, started inside the namespace.
  const bin = mkdtempSync(join(tmpdir(), 'kelvado-ns-bin-'));
  writeFileSync(join(bin, 'WebKitWebDriver'), `#!/bin/sh\nexec nsenter -t ${holder.pid} -m -- ${execFileSync('sh', ['-c', 'command -v WebKitWebDriver']).toString().trim()} "$@"\n`);
  chmodSync(join(bin, 'WebKitWebDriver'), 0o755);
  return {
    env: { PATH: `${bin}:${process.env.PATH}` },
    free: () => {
      const s = statfsSync(inside);
      return s.bavail * s.bsize;
    },
    /** Fills the volume until `left` bytes are free (0: until it refuses more). */
    fill(left: number) {
      const s = statfsSync(inside);
      const room = s.bavail * s.bsize;
      let bytes = 0;
      try {
        bytes = readFileSync(filler).length;
      } catch {
        // none yet
      }
      writeFileSync(filler, Buffer.alloc(Math.max(0, bytes + room - left)), { flag: 'w' });
    },
    empty: () => rmSync(filler, { force: true }),
    close() {
      holder.stdin!.end();
      holder.kill();
      rmSync(bin, { recursive: true, force: true });
    },
  };
}

let app: Session | undefined;
let disk: Awaited<ReturnType<typeof privateTmpfs>> | undefined;
let home: string | undefined;
afterEach(async () => {
  await app?.close();
  app = undefined;
  disk?.close();
  disk = undefined;
  if (home) rmSync(home, { recursive: true, force: true });
  home = undefined;
});

const bar = (s: Session) => s.exec<string | null>('return document.querySelector("[data-testid=save-bar]")?.textContent ?? null');
/** Clicks the element the script names once it is there (a dialog loaded on first use shows its buttons a moment after it opens). */
async function click(s: Session, script: string) {
  if (!(await s.waitFor<boolean>(`return !!(${script})`, (v) => v, 20_000))) throw new Error(`nothing to click: ${script}`);
  return s.exec(`${script}.click(); return 1`);
}
const button = (text: string, scope = 'document') => `[...${scope}.querySelectorAll("button")].find((b) => b.textContent.trim().includes(${JSON.stringify(text)}) || b.title === ${JSON.stringify(text)})`;

describe('the storage folder on a full disk inside the host', () => {
  it.skipIf(CANNOT_MOUNT !== null)(
    `a save that cannot reach the disk is shown and told each time, an import marks nothing and says why; with room again the bar goes and everything is kept${CANNOT_MOUNT ? ` (skipped: cannot mount a tmpfs here: ${CANNOT_MOUNT})` : ''}`,
    async () => {
      home = tempHome();
      const vault = join(home, 'Vault');
      mkdirSync(vault);
      const NOTES = 20;
      const body = (i: number) => `Note ${i}: ${'waves carry energy, not matter. '.repeat(160)}`;
      const marked = (i: number, value: string) => `---\nvado: ${value}\nid: v${i}\n---\n${body(i)}`;
      for (let i = 0; i < NOTES; i++) writeFileSync(join(vault, `note ${i}.md`), marked(i, 'yes'));
      const answers = join(home, 'dialog-answers');
      writeFileSync(answers, '');
      const { answer, asked, waitUntil } = dialogAnswers(() => answers);
      disk = await privateTmpfs(join(home, '.local/share/app.kelvado.desktop/webview/localstorage'), '16m');
      const env = { ...disk.env, KELVADO_TEST_DIALOG_ANSWERS: answers };
      const start = async () => {
        app = await openApp(home!, env);
        await app.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
        return app;
      };

      let s = await start();
      const state = { notes: {}, cSheets: {}, folders: ['A', 'B', 'C', 'D', 'E'], activeView: 'DASHBOARD', dashboardLogoUrl: null,
        settings: { useDirectSync: true, obsidianVaultPath: vault, componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: false } };
      await s.exec('localStorage.setItem("zyx_ai_state", arguments[0]); return 1', JSON.stringify(state));
      await s.navigate(`${APP_ORIGIN}/index.html`);
      await s.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);

      // Room for the library as it is (its few hundred characters and the margin), not for the
      // import's 100,000 characters more.
      disk.fill(1_250_000);
      answer(true);
      await click(s, button('Settings'));
      await click(s, button('Import from Obsidian'));
      await waitUntil(() => /message (Import Complete|The import could not be saved)/.test(asked()), 'the import', 60_000);
      expect(asked()).toMatch(
        /message The import could not be saved: the disk that holds this window's storage has 1\.\d MB free, and the library with the import needs about 1\.\d MB there\. No file in your vault was marked as imported, and the next import reads them again\./,
      );
      expect(asked()).not.toContain('Import Complete');
      for (const i of [0, NOTES - 1]) expect(readFileSync(join(vault, `note ${i}.md`), 'utf8')).toBe(marked(i, 'yes'));
      expect(await bar(s)).toBeNull();
      await click(s, button('Cancel'));

      /** Types a note in the A view with the display's keyboard and saves it. */
      const typeNote = async (name: string) => {
        await click(s, '[...document.querySelectorAll("[data-testid=sidebar] button")].find((b) => b.textContent.includes("A - Assets"))');
        await click(s, 'document.querySelector("button[title=\'Add to A\']")');
        expect(await present(s, '#note-editor-name')).toBe(true);
        await typeText(s, '#note-editor-name', name);
        await click(s, '[...document.querySelectorAll("[role=dialog] button")].find((b) => /^(Save|Update) /.test(b.textContent.trim()))');
        await s.waitFor<boolean>('return !document.querySelector("[role=dialog]")', (v) => v);
      };
      const told = () => asked().split('message Your changes are no longer reaching the disk').length - 1;

      // No room at all: the save is shown as not reaching the disk, and told.
      disk.fill(0);
      await typeNote('Typed on a full disk');
      expect(await s.waitFor(`return document.querySelector("[data-testid=save-bar]")?.textContent ?? ""`, (t: string) => t !== '', 10_000)).toMatch(
        /^Changes are not reaching the disk: the disk that holds this window's storage has 0 kB free, and saving the library needs about 1\.\d MB there\.$/,
      );
      await waitUntil(() => told() === 1, 'the alert of the full disk');

      // Room again: the bar goes without another change.
      disk.empty();
      expect(await s.waitFor<string | null>('return document.querySelector("[data-testid=save-bar]")?.textContent ?? null', (t) => t === null, 10_000)).toBeNull();

      // Full again: told again.
      disk.fill(0);
      await typeNote('Typed on a full disk again');
      await waitUntil(() => told() === 2, 'the second alert of the full disk');
      expect(await bar(s)).toMatch(/^Changes are not reaching the disk/);
      disk.empty();
      await s.waitFor<string | null>('return document.querySelector("[data-testid=save-bar]")?.textContent ?? null', (t) => t === null, 10_000);

      // With room, the import takes every note in and marks each file.
      answer(true);
      await click(s, button('Settings'));
      await click(s, button('Import from Obsidian'));
      await waitUntil(() => asked().includes('message Import Complete!'), 'the second import', 60_000);
      expect(asked()).toContain(`message Import Complete! \n\nDirectly ingested ${NOTES} notes and 0 protocols from your vault.`);
      for (const i of [0, NOTES - 1]) expect(readFileSync(join(vault, `note ${i}.md`), 'utf8')).toBe(marked(i, 'done'));
      await app!.close();

      s = await start();
      const back = JSON.parse((await s.exec<string>('return localStorage.getItem("zyx_ai_state")')).trim()) as { notes: Record<string, { name: string }> };
      const names = Object.values(back.notes).map((n) => n.name);
      expect(names).toEqual(expect.arrayContaining(['Typed on a full disk', 'Typed on a full disk again']));
      expect(names).toHaveLength(NOTES + 2);
      expect(disk.free()).toBeGreaterThan(0);
    },
  );
});
