// A small WebDriver client over fetch for the host's end-to-end runs: one WebKitWebDriver per
// session, started with a temporary HOME so WebKit, Mesa and the host write nowhere else.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const HOST_BINARY = resolve(process.env.KELVADO_HOST_BINARY ?? 'build/test/kelvado');
export const APP_ORIGIN = 'kelvado://localhost';
/** The application's identifier: its folders and its key store's items are named after it. */
export const APP_IDENTIFIER = 'app.kelvado.desktop';

export function tempHome(): string {
  const home = mkdtempSync(join(tmpdir(), 'kelvado-home-'));
  for (const d of ['.config', '.local/share', '.cache', '.local/state']) mkdirSync(join(home, d), { recursive: true });
  return home;
}

export function homeEnv(home: string): Record<string, string> {
  return {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_STATE_HOME: join(home, '.local/state'),
  };
}

async function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => ok(port));
    });
    s.on('error', fail);
  });
}

/** The processes below `root` whose program is `program` (a whole path, or a file name to match the program's name). */
export function descendants(root: number, program: string): number[] {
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
      const run = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
      return program.includes('/') ? run === program : run.slice(run.lastIndexOf('/') + 1) === program;
    } catch {
      return false;
    }
  });
}

/** The host process that a WebKitWebDriver started: the descendant running the host binary. */
export function hostProcess(driverPid: number): number {
  const [pid] = descendants(driverPid, HOST_BINARY);
  if (pid === undefined) throw new Error('the host process of this session is not running');
  return pid;
}

export type InvokeResult = { ok: unknown } | { bytes: number[] } | { err: string };

export class Session {
  output = '';
  private constructor(
    private driver: ChildProcess,
    private base: string,
    readonly id: string,
  ) {}

  static async start(home: string, env: Record<string, string> = {}): Promise<Session> {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...process.env, ...homeEnv(home), ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    driver.stdout!.on('data', (d) => (output += d));
    driver.stderr!.on('data', (d) => (output += d));
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        const r = await fetch(`${base}/status`);
        if (r.ok) break;
      } catch {
        if (i > 100) throw new Error(`WebKitWebDriver did not start: ${output}`);
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    const r = await fetch(`${base}/session`, {
      method: 'POST',
      body: JSON.stringify({
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: HOST_BINARY, args: ['--automation'] } } },
      }),
    });
    const body = (await r.json()) as { value: { sessionId?: string; message?: string } };
    if (!body.value.sessionId) throw new Error(`no session: ${JSON.stringify(body)} ${output}`);
    const s = new Session(driver, base, body.value.sessionId);
    driver.stdout!.on('data', (d) => (s.output += d));
    driver.stderr!.on('data', (d) => (s.output += d));
    s.output = output;
    return s;
  }

  async cmd<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const r = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await r.json()) as { value: T & { error?: string; message?: string } };
    if (!r.ok) throw new Error(`${method} ${path}: ${json.value.error} ${json.value.message}`);
    return json.value;
  }

  navigate(url: string) {
    return this.cmd('POST', '/url', { url });
  }
  url() {
    return this.cmd<string>('GET', '/url');
  }
  title() {
    return this.cmd<string>('GET', '/title');
  }
  rect() {
    return this.cmd<{ x: number; y: number; width: number; height: number }>('GET', '/window/rect');
  }
  /** The process id of this session's WebKitWebDriver. */
  get driverPid(): number {
    return this.driver.pid!;
  }

  /**
   * A PNG (base64) of the host's window as the X server shows it. WebDriver's own screenshot
   * never answers once the host draws without compositing (its choice when GL is software, as
   * under Xvfb), so the picture comes from the display itself.
   */
  screenshot(): string {
    const host = hostProcess(this.driverPid);
    const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(host)]).toString().trim().split('\n');
    return execFileSync('import', ['-window', ids[ids.length - 1], 'png:-']).toString('base64');
  }
  exec<T = unknown>(script: string, ...args: unknown[]) {
    return this.cmd<T>('POST', '/execute/sync', { script, args });
  }
  execAsync<T = unknown>(script: string, ...args: unknown[]) {
    return this.cmd<T>('POST', '/execute/async', { script, args });
  }

  /** Calls the host through the injected bridge object, as the page does. */
  invoke(command: string, args: unknown = {}, headers?: Record<string, string>): Promise<InvokeResult> {
    return this.execAsync<InvokeResult>(
      `const [command, args, raw, headers, done] = arguments;
       const payload = raw === null ? args : new TextEncoder().encode(raw);
       window.__KELVADO_BRIDGE__.invoke(command, payload, headers ? { headers } : undefined).then(
         (r) => done(r instanceof Uint8Array ? { bytes: Array.from(r) } : { ok: r }),
         (e) => done({ err: typeof e === 'string' ? e : 'not a string: ' + String(e) }));`,
      command,
      typeof args === 'string' ? null : args,
      typeof args === 'string' ? args : null,
      headers ?? null,
    );
  }

  async waitFor<T>(script: string, accept: (v: T) => boolean, timeoutMs = 10_000): Promise<T> {
    const until = Date.now() + timeoutMs;
    for (;;) {
      let v: T;
      try {
        v = await this.exec<T>(script);
      } catch (e) {
        // A script that runs while the page reloads ends with the old document; ask the new one.
        if (!/no such frame|unload/.test(String(e)) || Date.now() > until) throw e;
        await new Promise((r) => setTimeout(r, 100));
        continue;
      }
      if (accept(v) || Date.now() > until) return v;
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  async close(): Promise<void> {
    await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE' }).catch(() => {});
    this.driver.kill();
    await new Promise((r) => setTimeout(r, 200));
  }
}

export async function openApp(home: string, env: Record<string, string> = {}): Promise<Session> {
  const s = await Session.start(home, env);
  await s.navigate(`${APP_ORIGIN}/index.html`);
  await s.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
  return s;
}

/**
 * Closes the window, then empties the key store: a library that carries a key moves it into
 * the run's one keyring, which every file of the run shares, so each file leaves it as it found
 * it. The store is emptied once the window is gone, so no move the page still had under way can
 * put the key back afterwards.
 */
export async function closeLeavingNoKey(app: Session | undefined): Promise<void> {
  await app?.close();
  execFileSync('secret-tool', ['clear', 'application', APP_IDENTIFIER]);
}

export type BridgeResult<T = unknown> = { ok: T } | { err: string };

/** Calls a member of the page's own HostBridge (the test build's page hands it to scripts). */
export function bridge<T = unknown>(app: Session, member: string, ...args: unknown[]): Promise<BridgeResult<T>> {
  return app.execAsync<BridgeResult<T>>(
    `const [member, args, done] = arguments;
     const { HostBridge } = window.__KELVADO_HOSTTEST__;
     Promise.resolve().then(() => HostBridge[member](...args)).then(
       (r) => done({ ok: r === undefined ? null : r }),
       (e) => done({ err: typeof e === 'string' ? e : 'not a string: ' + String(e) }));`,
    member,
    args,
  );
}

/** The test build's request log: one "METHOD /path" line per request of the web view. */
export function requests(log: string): string[] {
  return readFileSync(log, 'utf8').split('\n').filter(Boolean);
}

/**
 * Runs `run` with WebDriver inside a cross-origin (data:) frame added to the page, then switches
 * back to the page; the frame stays until the caller removes it.
 */
export async function inCrossOriginFrame<T>(app: Session, run: () => Promise<T>): Promise<T> {
  await app.execAsync(
    `const done = arguments[0];
     const f = document.createElement('iframe');
     f.onload = () => done(1);
     f.src = 'data:text/html,<p>frame</p>';
     document.body.appendChild(f);`,
  );
  await app.cmd('POST', '/frame', { id: 0 });
  try {
    return await run();
  } finally {
    await app.cmd('POST', '/frame/parent', {});
  }
}
