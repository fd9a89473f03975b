// When the window's web process dies under it (a media decoder's crash, the memory limit): the
// page is loaded again with the saved library and the user is told; the dead page's stream ends
// and its open dialogs close; a page that keeps dying is not loaded again, and the user is told
// that too.
//
// WebKitWebDriver ends its session when the page's process dies, so these runs start the host
// without it: the test build's page script runs in every app page that loads and reports what
// the page shows through the bridge itself (a file written with fileWriteText), which also shows
// that the new page got the bridge.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { dialogAnswers } from './dialogAnswers';
import { descendants, HOST_BINARY, homeEnv, requests, tempHome } from './webdriver';

// A delivery project: the dashboard the page opens on lists it by name.
const NOTE = 'Optics course before the crash';
const STATE = {
  notes: { n1: { id: 'n1', name: NOTE, description: 'Light', path: 'D', component: 'D', tags: [], createdAt: '', modifiedAt: '' } },
  cSheets: {}, folders: ['D'], activeView: 'DASHBOARD', dashboardLogoUrl: null,
  settings: { useDirectSync: true, componentPaths: {}, enableAI: false },
};
const RELOADED = "The window's page stopped unexpectedly. It has been loaded again. The library is saved after every change, so it is as you left it; a dialog that was open must be opened again.";
const GAVE_UP = "The window's page stopped unexpectedly. It stopped 3 times within a minute, so it is not loaded again. The library is saved after every change: close the application and start it again.";

let stand: Server;
let standUrl: string;
let streams = { opened: 0 };
let host: ChildProcess | undefined;

beforeAll(async () => {
  stand = createServer((req, res) => {
    if (req.url !== '/trickle') return void res.writeHead(404).end();
    // A body that never ends by itself.
    streams.opened++;
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    const timer = setInterval(() => res.write('more-'), 100);
    res.on('close', () => clearInterval(timer));
  });
  await new Promise<void>((ok) => stand.listen(0, '127.0.0.1', ok));
  standUrl = `http://127.0.0.1:${(stand.address() as AddressInfo).port}`;
});

afterEach(() => {
  host?.kill('SIGKILL');
  host = undefined;
});
afterAll(() => stand?.close());


/** The open TCP connections that the process `pid` holds to the stand-in server. */
function hostConnections(pid: number): number {
  const sockets = new Set<string>();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (target.startsWith('socket:[')) sockets.add(target.slice(8, -1));
    } catch {
      // closed meanwhile
    }
  }
  const port = Number(new URL(standUrl).port).toString(16).toUpperCase().padStart(4, '0');
  // /proc/net/tcp: "sl local rem st … inode"; state 01 is an established connection.
  return readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1).filter((line) => {
    const f = line.trim().split(/\s+/);
    return f.length > 9 && f[2].endsWith(`:${port}`) && f[3] === '01' && sockets.has(f[9]);
  }).length;
}

const until = async (test: () => boolean, what: string, ms = 20_000) => {
  for (const end = Date.now() + ms; !test(); await new Promise((ok) => setTimeout(ok, 100)))
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
};

/**
 * The host on a library of one note. Every app page that loads seeds the library if it has none
 * (and loads again), else reports whether it shows the note and opens a body stream that never ends.
 */
function startHost(env: (home: string) => Record<string, string> = () => ({}), { ask = false } = {}) {
  const home = tempHome();
  const reports = join(home, 'reports');
  mkdirSync(reports);
  const log = join(home, 'requests');
  writeFileSync(log, '');
  const script = join(home, 'page-script.js');
  writeFileSync(script, `(() => {
    const [STATE, NOTE, REPORTS, TRICKLE, ASK] = ${JSON.stringify([JSON.stringify(STATE), NOTE, reports, `${standUrl}/trickle`, ask])};
    if (!(localStorage.getItem('zyx_ai_state') ?? '').includes(NOTE)) {
      localStorage.setItem('zyx_ai_state', STATE);
      location.reload();
      return;
    }
    if (ASK && !localStorage.getItem('e2e-asked')) {
      // Calls that wait on the user: questions on each route (over 256 KiB of arguments go to
      // the scheme) and a folder chooser, titled like the host's boxes so that they are counted.
      localStorage.setItem('e2e-asked', '1');
      window.__KELVADO_BRIDGE__.invoke('dialogConfirm', { message: 'Small question?' }).catch(() => {});
      window.__KELVADO_BRIDGE__.invoke('dialogConfirm', { message: 'Large question?', padding: 'x'.repeat(300000) }).catch(() => {});
      window.__KELVADO_BRIDGE__.invoke('dialogOpen', { options: { directory: true, title: 'Kelvado' } }).catch(() => {});
    }
    const report = (shown) => window.__KELVADO_BRIDGE__.invoke('fileWriteText', new TextEncoder().encode(JSON.stringify({ shown })),
      { headers: { path: encodeURIComponent(REPORTS + '/' + Date.now() + '-' + Math.random()) } });
    // The report waits for the stream's first chunk, so the page dies while it reads the body.
    let reading = false;
    window.__KELVADO_HOSTTEST__.HostBridge.httpFetch(TRICKLE).then(async (r) => {
      const reader = r.body.getReader();
      for (;;) {
        if ((await reader.read()).done) break;
        reading = true;
      }
    }).catch(() => {});
    const started = Date.now();
    const look = () => {
      if (reading && document.body.innerText.includes(NOTE)) return report(true);
      if (Date.now() - started > 10000) return report(false);
      setTimeout(look, 100);
    };
    look();
  })();`);
  host = spawn(HOST_BINARY, [], {
    env: { ...process.env, ...homeEnv(home), KELVADO_TEST_PAGE_SCRIPT: script, KELVADO_TEST_REQUEST_LOG: log, ...env(home) },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let errors = '';
  host.stderr!.on('data', (d) => (errors += d));
  const pid = host.pid!;
  return {
    home,
    pid,
    errors: () => errors,
    /** What each page that showed the library reported, in order. */
    reported: () => readdirSync(reports).sort().map((f) => JSON.parse(readFileSync(join(reports, f), 'utf8')) as { shown: boolean }),
    pageLoads: () => requests(log).filter((l) => l === 'GET /index.html').length,
    /** Ends the window's web process as a crash would. */
    async killWebProcess() {
      let pids: number[] = [];
      await until(() => (pids = descendants(pid, 'WebKitWebProcess')).length > 0, 'a web process');
      expect(pids).toHaveLength(1);
      process.kill(pids[0], 'SIGKILL');
      return pids[0];
    },
  };
}

function withAnswers() {
  let file = '';
  const answers = dialogAnswers(() => file);
  const env = (home: string) => {
    file = join(home, 'dialog-answers');
    writeFileSync(file, '');
    return { KELVADO_TEST_DIALOG_ANSWERS: file };
  };
  return { ...answers, env };
}

describe('a web process that dies', () => {
  it('is replaced: the library is back, the bridge answers the new page, the dead page\'s stream ends, and the user is told', async () => {
    const { asked, env } = withAnswers();
    streams = { opened: 0 };
    const run = startHost(env);
    await until(() => run.reported().length === 1 && streams.opened === 1, 'the library shown');
    expect(run.reported()).toEqual([{ shown: true }]);
    expect(hostConnections(run.pid)).toBe(1);

    const dead = await run.killWebProcess();
    await until(() => run.reported().length === 2, 'the page loaded again');
    expect(run.reported()).toEqual([{ shown: true }, { shown: true }]);
    expect(asked().split('\n')).toContain(`message ${RELOADED}`);
    // The dead page's transfer is aborted: the host holds only the new page's connection. Its own
    // sockets are counted, because a web process started while the old transfer was still open
    // can hold a copy of that socket (libcurl's sockets are not close-on-exec), so the server
    // alone cannot tell when the host let go.
    await until(() => streams.opened === 2 && hostConnections(run.pid) === 1, 'the dead page\'s stream to end');
    expect(descendants(run.pid, 'WebKitWebProcess')).not.toContain(dead);
  });

  it('tells the user in a native message window, and closes the questions and the chooser the dead page had open', async () => {
    const run = startHost(undefined, { ask: true });
    await until(() => run.reported().length === 1, 'the library shown');
    // The host's message and question boxes: its visible windows titled with the product name
    // (the main window's title is longer).
    const messages = () => {
      try {
        return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(run.pid), '--name', 'Kelvado'])
          .toString().trim().split('\n').filter((w) => {
            try {
              return execFileSync('xdotool', ['getwindowname', w]).toString().trim() === 'Kelvado';
            } catch {
              return false; // closed meanwhile
            }
          });
      } catch {
        return []; // xdotool fails when nothing matches
      }
    };
    await until(() => messages().length === 3, 'the two questions and the chooser');
    await run.killWebProcess();
    await until(() => run.reported().length === 2, 'the page loaded again');
    expect(run.reported().at(-1)).toEqual({ shown: true });
    // Only the message is left; the user closes it.
    await until(() => messages().length === 1, 'the dead page\'s dialogs closed and the message shown');
    await new Promise((ok) => setTimeout(ok, 1000));
    expect(messages()).toHaveLength(1);
    for (const end = Date.now() + 20_000; messages().length > 0 && Date.now() < end; await new Promise((ok) => setTimeout(ok, 300))) {
      try {
        execFileSync('xdotool', ['windowfocus', '--sync', messages()[0], 'key', 'Escape'], { stdio: 'ignore' });
      } catch {
        // closed meanwhile
      }
    }
    expect(messages()).toEqual([]);
    await run.killWebProcess();
    await until(() => run.reported().length === 3, 'the page loaded again after a second death');
    expect(run.reported().at(-1)).toEqual({ shown: true });
    expect(host!.exitCode).toBeNull();
    expect(run.errors()).not.toMatch(/CRITICAL|WARNING|assert/i);
  });

  it('three times within a minute: the page is not loaded again, and the user is told', async () => {
    const { asked, env } = withAnswers();
    const run = startHost(env);
    await until(() => run.reported().length === 1, 'the library shown');
    for (let death = 1; death <= 2; death++) {
      await run.killWebProcess();
      await until(() => run.reported().length === death + 1, `the page loaded again after death ${death}`);
    }
    expect(run.reported().every((r) => r.shown)).toBe(true);
    const loads = run.pageLoads();
    await run.killWebProcess();
    await until(() => asked().includes(`message ${GAVE_UP}`), 'the message that it gives up');
    expect(asked().split('\n').filter((l) => l === `message ${RELOADED}`)).toHaveLength(2);
    await new Promise((ok) => setTimeout(ok, 3000));
    expect(run.pageLoads()).toBe(loads);
    expect(run.reported()).toHaveLength(3);
    expect(descendants(run.pid, 'WebKitWebProcess')).toEqual([]);
  });
});
