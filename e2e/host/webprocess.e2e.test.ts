// When the window's web process dies under it (a media decoder's crash, the memory limit): the
// page is loaded again with the saved library and the user is told; the dead page's streams end;
// a page that keeps dying is not loaded again, and the user is told that too.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { basename, join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { dialogAnswers } from './dialogAnswers';
import { APP_ORIGIN, bridge, hostProcess, openApp, requests, tempHome, type Session } from './webdriver';

const NOTE = 'Refraction before the crash';
const STATE = {
  notes: { n1: { id: 'n1', name: NOTE, description: 'Bending of light', path: 'A', component: 'A', tags: [], createdAt: '', modifiedAt: '' } },
  cSheets: {}, folders: ['A'], activeView: 'A', dashboardLogoUrl: null,
  settings: { useDirectSync: true, componentPaths: {}, enableAI: false },
};
const RELOADED = "The window's page stopped unexpectedly. It has been loaded again. The library is saved after every change, so it is as you left it; a dialog that was open must be opened again.";
const GAVE_UP = "The window's page stopped unexpectedly. It stopped 3 times within a minute, so it is not loaded again. The library is saved after every change: close the application and start it again.";

let app: Session | undefined;
let stand: Server;
let standUrl: string;
let trickleClosed = 0;

beforeAll(async () => {
  stand = createServer((req, res) => {
    if (req.url !== '/trickle') return void res.writeHead(404).end();
    // A body that never ends by itself.
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    const timer = setInterval(() => res.write('more-'), 100);
    res.on('close', () => {
      clearInterval(timer);
      trickleClosed++;
    });
  });
  await new Promise<void>((ok) => stand.listen(0, '127.0.0.1', ok));
  standUrl = `http://127.0.0.1:${(stand.address() as AddressInfo).port}`;
});

afterEach(async () => {
  await app?.close();
  app = undefined;
});
afterAll(() => stand?.close());

/** The processes below `root` whose program is `name`. */
function descendants(root: number, name: string): number[] {
  const parent = new Map<number, number>();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      parent.set(Number(d), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone
    }
  }
  const below = (pid: number) => {
    for (let p = parent.get(pid); p !== undefined && p > 1; p = parent.get(p)) if (p === root) return true;
    return false;
  };
  return [...parent.keys()].filter((pid) => {
    if (!below(pid)) return false;
    try {
      return basename(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]) === name;
    } catch {
      return false;
    }
  });
}

const until = async (test: () => boolean, what: string, ms = 15_000) => {
  for (const end = Date.now() + ms; !test(); await new Promise((ok) => setTimeout(ok, 100)))
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
};

/** Ends the window's web process as a crash would, and gives the process that died. */
async function killWebProcess(s: Session): Promise<number> {
  const host = hostProcess(s.driverPid);
  let pids: number[] = [];
  await until(() => (pids = descendants(host, 'WebKitWebProcess')).length > 0, 'a web process');
  expect(pids).toHaveLength(1);
  process.kill(pids[0], 'SIGKILL');
  return pids[0];
}

const pageLoads = (log: string) => requests(log).filter((l) => l === 'GET /index.html').length;
const showsNote = (s: Session) =>
  s.waitFor<boolean>(`return document.body?.innerText.includes(${JSON.stringify(NOTE)}) ?? false`, (v) => v, 20_000);

/** The app on a library of one note, shown in the window; the test build logs each request. */
async function start(home: string, env: Record<string, string> = {}) {
  const log = join(home, 'requests');
  writeFileSync(log, '');
  app = await openApp(home, { KELVADO_TEST_REQUEST_LOG: log, ...env });
  await app.exec('localStorage.setItem("zyx_ai_state", arguments[0]); return 1', JSON.stringify(STATE));
  await app.navigate(`${APP_ORIGIN}/index.html`);
  expect(await showsNote(app)).toBe(true);
  return { log, app };
}

describe('a web process that dies', () => {
  it('is replaced: the library is back, the bridge answers, the dead page\'s stream ends, and the user is told', async () => {
    const home = tempHome();
    const answers = join(home, 'dialog-answers');
    writeFileSync(answers, '');
    const { asked } = dialogAnswers(() => answers);
    const { log, app: s } = await start(home, { KELVADO_TEST_DIALOG_ANSWERS: answers });

    // A body stream of the page that is about to die.
    await s.exec(
      `window.__KELVADO_HOSTTEST__.HostBridge.httpFetch(arguments[0]).then(async (r) => {
         const reader = r.body.getReader();
         for (;;) if ((await reader.read()).done) break;
       }).catch(() => {});
       return 1;`,
      `${standUrl}/trickle`,
    );
    const loads = pageLoads(log);
    const before = await killWebProcess(s);
    await until(() => pageLoads(log) > loads, 'the page loaded again');
    expect(await showsNote(s)).toBe(true);
    await until(() => asked().includes(`message ${RELOADED}`), 'the message');
    await until(() => trickleClosed === 1, 'the dead page\'s stream to end');
    // A new web process, and the bridge handed over to the new page: calls reach the host.
    expect(descendants(hostProcess(s.driverPid), 'WebKitWebProcess')).not.toContain(before);
    expect(await s.invoke('fileListDirectory', { path: '/etc/nothing-here' })).toEqual({ err: 'forbidden path: /etc/nothing-here' });
    expect(await bridge(s, 'loadApiKey')).toHaveProperty('ok');
    const saved = await s.exec<string>('return localStorage.getItem("zyx_ai_state")');
    expect(JSON.parse(saved).notes.n1.name).toBe(NOTE);
  });

  it('shows a native message in its own window', async () => {
    const { app: s } = await start(tempHome());
    const host = hostProcess(s.driverPid);
    const messages = () => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(host), '--name', '^Kelvado$']).toString().trim().split('\n').filter(Boolean);
      } catch {
        return []; // xdotool exits 1 when nothing matches
      }
    };
    expect(messages()).toEqual([]);
    await killWebProcess(s);
    await until(() => messages().length === 1, 'the message window');
    expect(await showsNote(s)).toBe(true);
  });

  it('three times within a minute: the page is not loaded again, and the user is told', async () => {
    const home = tempHome();
    const answers = join(home, 'dialog-answers');
    writeFileSync(answers, '');
    const { asked } = dialogAnswers(() => answers);
    const { log, app: s } = await start(home, { KELVADO_TEST_DIALOG_ANSWERS: answers });
    for (let death = 1; death <= 2; death++) {
      const loads = pageLoads(log);
      await killWebProcess(s);
      await until(() => pageLoads(log) > loads, `the page loaded again after death ${death}`);
      expect(await showsNote(s)).toBe(true);
    }
    const loads = pageLoads(log);
    await killWebProcess(s);
    await until(() => asked().includes(`message ${GAVE_UP}`), 'the message that it gives up');
    expect(asked().split('\n').filter((l) => l === `message ${RELOADED}`)).toHaveLength(2);
    await new Promise((ok) => setTimeout(ok, 3000));
    expect(pageLoads(log)).toBe(loads);
    expect(descendants(hostProcess(s.driverPid), 'WebKitWebProcess')).toEqual([]);
  });
});
