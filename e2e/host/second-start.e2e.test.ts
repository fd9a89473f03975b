// A second start of the program while it runs, on the same display and session bus with the same
// home: no second window opens on the library, the running window comes to the front, and the
// note typed in it with real keys is there after a restart. Another library (another home) on the
// same display and bus runs in a process of its own. A second start that the running one does not
// answer says so and leaves the library alone.
import { execFile, execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { present, typeText } from './pageInput';
import { descendants, HOST_BINARY, homeEnv, hostProcess, openApp, tempHome, type Session } from './webdriver';
import { hostWindow } from './xinput';

const ID = 'app.kelvado.desktop';
const NOTE = 'Typed before the second start';
let sessions: Session[] = [];
let started: ChildProcess[] = [];

afterEach(async () => {
  for (const c of started) c.kill('SIGKILL');
  started = [];
  for (const s of sessions) await s.close();
  sessions = [];
});

async function open(home: string): Promise<Session> {
  const s = await openApp(home);
  sessions.push(s);
  return s;
}

const xdotool = (...args: string[]) => execFileSync('xdotool', args).toString().trim();
const visible = (name: string): string[] => {
  try {
    return xdotool('search', '--onlyvisible', '--name', name).split('\n').filter(Boolean).sort();
  } catch {
    return [];  // none: xdotool fails
  }
};
const mainWindows = () => visible('^Kelvado \\| Knowledge Engine$');
const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/** Starts the program as a launcher would (no arguments) with `home`'s folders; `wrap` runs it under another program. */
function startAgain(home: string, wrap: string[] = []) {
  const [program, ...args] = [...wrap, HOST_BINARY];
  const child = spawn(program, args, { env: { ...process.env, ...homeEnv(home) }, cwd: home, stdio: ['ignore', 'ignore', 'pipe'] });
  started.push(child);
  let stderr = '';
  child.stderr!.on('data', (d) => (stderr += d));
  const ended = new Promise<{ code: number | null; stderr: string }>((ok) => child.on('exit', (code) => ok({ code, stderr })));
  return { child, ended };
}

async function within<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const limit = new Promise<never>((_, fail) => (timer = setTimeout(() => fail(new Error(`timed out: ${what}`)), ms)));
  try {
    return await Promise.race([promise, limit]);
  } finally {
    clearTimeout(timer);
  }
}

describe('a second start with the same library', () => {
  it('opens no second window, brings the running one to the front, and the note typed in it is back after a restart', async () => {
    const home = tempHome();
    const app = await open(home);
    const click = (script: string) => app.exec(`${script}.click(); return 1`);
    await click('[...document.querySelectorAll("[data-testid=sidebar] button")].find((b) => b.textContent.includes("A - Assets"))');
    await click('document.querySelector("button[title=\'Add to A\']")');
    expect(await present(app, '#note-editor-name')).toBe(true);
    await typeText(app, '#note-editor-name', NOTE);
    await click('[...document.querySelectorAll("[role=dialog] button")].find((b) => /^(Save|Update) /.test(b.textContent.trim()))');
    await app.waitFor<boolean>('return !document.querySelector("[role=dialog]")', (v) => v);
    await app.exec('window.__sameDocument = true; return 1');

    // Another library on the same display and bus: a process and a window of its own, which
    // now has the focus.
    const other = await open(tempHome());
    const first = hostWindow(app), second = hostWindow(other);
    expect(second).not.toBe(first);
    xdotool('windowfocus', '--sync', second);
    expect(xdotool('getwindowfocus')).toBe(second);
    const before = mainWindows();
    expect(before).toEqual([first, second].sort());

    const again = startAgain(home);
    const { code, stderr } = await within(again.ended, 30_000, 'the second start to end');
    expect(code, stderr).toBe(0);
    expect(mainWindows()).toEqual(before);
    await pause(300);
    expect(xdotool('getwindowfocus')).toBe(first);
    expect(await app.exec('return window.__sameDocument === true')).toBe(true);

    for (const s of sessions) await s.close();
    sessions = [];
    const restarted = await open(home);
    const saved = JSON.parse(await restarted.exec<string>('return localStorage.getItem("zyx_ai_state")')) as { notes: Record<string, { name: string }> };
    expect(Object.values(saved.notes).map((n) => n.name)).toEqual([NOTE]);
  });

  it('that the running one does not answer says so, ends and opens nothing of the library', async () => {
    const home = tempHome();
    const app = await open(home);
    const running = hostProcess(app.driverPid);
    const data = join(home, '.local/share', ID), cache = join(home, '.cache', ID);
    const trace = join(home, 'second-start.trace');
    process.kill(running, 'SIGSTOP');
    try {
      const again = startAgain(home, ['strace', '-f', '-qq', '-y', '-e', 'trace=%file', '-o', trace]);
      // The second start tells the user in a message box of its own.
      let box: string | undefined;
      for (const until = Date.now() + 60_000; !box && Date.now() < until; await pause(250)) {
        const [host] = descendants(again.child.pid!, HOST_BINARY);
        if (host === undefined) continue;
        box = visible('^Kelvado$').find((id) => {
          try {
            return xdotool('getwindowpid', id) === String(host);
          } catch {
            return false;
          }
        });
      }
      expect(box, 'a message box of the second start').toBeDefined();
      await promisify(execFile)('xdotool', ['windowfocus', '--sync', box!, 'key', '--clearmodifiers', 'Return']);
      const { code, stderr } = await within(again.ended, 30_000, 'the second start to end after its message');
      expect(code).toBe(101);
      expect(stderr).toContain('is already open in another Kelvado process, which does not answer');
      expect(mainWindows()).toHaveLength(1);
      // Of the library's folders the second start touched the lock and nothing else.
      // Paths as the calls name them, and as strace names the descriptors they work through.
      const touched = [...readFileSync(trace, 'utf8').matchAll(/"(\/[^"]*)"|<(\/[^>]*)>/g)]
        .map((m) => m[1] ?? m[2])
        .filter((p) => p.startsWith(data) || p.startsWith(cache));
      expect(new Set(touched)).toEqual(new Set([data, join(data, 'instance.lock')]));
    } finally {
      process.kill(running, 'SIGCONT');
    }
    expect(await app.exec('return document.getElementById("root").childElementCount > 0')).toBe(true);
  });
});
