// Host benchmark figures, each beside its floor measured in the same run, printed as one table.
// The machine is shared, so host and floor are measured in turns and each figure is the median
// of its turns, with the spread (lowest to highest) beside it.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { it } from 'vitest';
import { HOST_BINARY, homeEnv, hostProcess, openApp, tempHome, type Session } from '../e2e/host/webdriver';

const BARE = resolve('build/test/host_bare_window');
const DIRECT = resolve('build/test/host_direct_writes');
const RELEASE = resolve('build/kelvado');
const START_RUNS = 7;
const IDLE_RUNS = 3;
const IDLE_SECONDS = 10;
const WRITE_RUNS = 5;
const FILES = 2000;
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const spread = (xs: number[], digits: number) =>
  `${Math.min(...xs).toFixed(digits)}–${Math.max(...xs).toFixed(digits)}`;
const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

/** Starts a window and resolves once it reports its first render. */
function startWindow(binary: string, marker: string, args: string[] = []): Promise<{ process: ChildProcess; ms: number }> {
  const home = tempHome();
  return new Promise((ok, fail) => {
    const t0 = performance.now();
    const p = spawn(binary, args, { env: { ...process.env, ...homeEnv(home), KELVADO_REPORT_FIRST_RENDER: '1' }, stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    const timer = setTimeout(() => {
      p.kill();
      fail(new Error(`${binary} did not report its first render: ${err}`));
    }, 20_000);
    p.stderr!.on('data', (d) => {
      err += d;
      if (err.includes(marker)) {
        clearTimeout(timer);
        p.stderr!.removeAllListeners('data');
        p.stderr!.resume();
        ok({ process: p, ms: performance.now() - t0 });
      }
    });
  });
}

async function stop(p: ChildProcess) {
  const gone = new Promise((ok) => p.on('exit', ok));
  p.kill();
  await gone;
}

function descendants(pid: number): number[] {
  const children = new Map<number, number[]>();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(d)]);
    } catch {
      // gone
    }
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) ?? []));
  return out;
}

/** User and system CPU time of the processes, in clock ticks. */
function cpuTicks(pids: number[]): number {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch {
      // gone
    }
  }
  return ticks;
}

/** Proportional set size of the processes, summed from smaps_rollup (MiB). */
function pssMiB(pids: number[]): number {
  let kib = 0;
  for (const pid of pids) {
    try {
      kib += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return kib / 1024;
}

/** CPU of the process tree over an idle stretch, in percent of one core, and its PSS at the end. */
async function idleFigures(pid: number): Promise<{ cpu: number; pss: number }> {
  await sleep(2000); // the page settles after its first render
  const pids = descendants(pid);
  const t0 = cpuTicks(pids);
  const w0 = performance.now();
  await sleep(IDLE_SECONDS * 1000);
  const cpu = ((cpuTicks(pids) - t0) / TICKS_PER_SECOND / ((performance.now() - w0) / 1000)) * 100;
  return { cpu, pss: pssMiB(pids) };
}

/** The page's own writeFiles of FILES × 2 KB over five folders, as the vault export calls it. */
async function pageWriteFiles(app: Session, root: string): Promise<number> {
  const perSecond = await app.execAsync<number>(
    `const [root, count, done] = arguments;
     const text = 'x'.repeat(2048);
     const files = new Map();
     for (let i = 0; i < count; i++) files.set('ABCDE'[i % 5] + '/note-' + i + '.md', text);
     const t0 = performance.now();
     window.__KELVADO_HOSTTEST__.HostBridge.writeFiles(root, files).then(
       () => done(count / ((performance.now() - t0) / 1000)), (e) => done(-1));`,
    root,
    FILES,
  );
  if (perSecond < 0 || readdirSync(join(root, 'E')).length !== FILES / 5) throw new Error('writeFiles did not write every file');
  return perSecond;
}

/** The same writes done directly in C++: FILES × 2 KB over the same five folders, or into one. */
function directWrites(folders: number): number {
  const dir = mkdtempSync(join(tmpdir(), 'kelvado-direct-'));
  try {
    return Number(execFileSync(DIRECT, [dir, String(FILES), '2048', String(folders)]).toString().trim());
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

type Row = [figure: string, host: string, floor: string, ratio: string, target: string, spread: string];

/**
 * The scripts the page shell of a built page loads before its first render: its module script
 * and the modules it preloads, which are its static imports. The rest is loaded on first use.
 */
function startScripts(dist: string): { first: number; atStart: number; all: number } {
  const shell = readFileSync(join(dist, 'index.html'), 'utf8');
  const size = (src: string) => statSync(join(dist, src.replace(/^\//, ''))).size;
  const first = /<script\b[^>]*\bsrc="([^"]+\.js)"/.exec(shell)?.[1];
  if (!first) throw new Error(`no module script in ${dist}/index.html`);
  const preloaded = [...shell.matchAll(/<link\b[^>]*rel="modulepreload"[^>]*href="([^"]+\.js)"/g)].map((m) => m[1]);
  const scripts = readdirSync(join(dist, 'assets')).filter((f) => f.endsWith('.js'));
  return {
    first: size(first),
    atStart: [first, ...preloaded].reduce((sum, src) => sum + size(src), 0),
    all: scripts.reduce((sum, f) => sum + size(`assets/${f}`), 0),
  };
}

it('host figures', async () => {
  const rows: Row[] = [];

  // Start-up, alternating so both see the same machine state.
  const host: number[] = [];
  const bare: number[] = [];
  await stop((await startWindow(BARE, 'bare: first render')).process); // warm the page cache
  for (let i = 0; i < START_RUNS; i++) {
    const b = await startWindow(BARE, 'bare: first render');
    bare.push(b.ms);
    await stop(b.process);
    const h = await startWindow(HOST_BINARY, 'kelvado: first render');
    host.push(h.ms);
    await stop(h.process);
  }
  const startRatio = median(host) / median(bare);
  rows.push(['start to first render (median ms)', median(host).toFixed(0), median(bare).toFixed(0), startRatio.toFixed(2), '≤ 1.15', `host ${spread(host, 0)}, bare ${spread(bare, 0)}`]);
  // The host measured above embeds the test build's page (dist-hosttest/); the release's beside it.
  for (const [name, dist] of [['test build', 'dist-hosttest'], ['release', 'dist']] as const) {
    const s = startScripts(resolve(dist));
    rows.push([`  script the page loads before it (${name}, bytes)`, s.atStart.toLocaleString('en'), '—', '—', '—',
      `first script ${s.first.toLocaleString('en')}, all scripts ${s.all.toLocaleString('en')}`]);
  }

  // Idle cost with the dashboard shown (the page opens on it) against a bare window with a static page.
  const idleHost: { cpu: number; pss: number }[] = [];
  const idleBare: { cpu: number; pss: number }[] = [];
  const idlePulse: { cpu: number; pss: number }[] = [];
  for (let i = 0; i < IDLE_RUNS; i++) {
    const b = await startWindow(BARE, 'bare: first render');
    idleBare.push(await idleFigures(b.process.pid!));
    await stop(b.process);
    const p = await startWindow(BARE, 'bare: first render', ['--pulse']);
    idlePulse.push(await idleFigures(p.process.pid!));
    await stop(p.process);
    const h = await startWindow(HOST_BINARY, 'kelvado: first render');
    idleHost.push(await idleFigures(h.process.pid!));
    await stop(h.process);
  }
  const cpuHost = idleHost.map((f) => f.cpu);
  const cpuBare = idleBare.map((f) => f.cpu);
  rows.push([`idle CPU of the process tree, ${IDLE_SECONDS} s (% of one core)`, median(cpuHost).toFixed(1), median(cpuBare).toFixed(1),
    `+${(median(cpuHost) - median(cpuBare)).toFixed(1)} pp`, '≤ +3 pp', `host ${spread(cpuHost, 1)}, bare ${spread(cpuBare, 1)}`]);
  const cpuPulse = idlePulse.map((f) => f.cpu);
  rows.push(['  the same, bare window with one pulsing dot, no compositing', median(cpuPulse).toFixed(1), median(cpuBare).toFixed(1),
    `+${(median(cpuPulse) - median(cpuBare)).toFixed(1)} pp`, '—', `pulse ${spread(cpuPulse, 1)}`]);
  const pssHost = idleHost.map((f) => f.pss);
  const pssBare = idleBare.map((f) => f.pss);
  rows.push(['PSS of the process tree, idle (MiB)', median(pssHost).toFixed(0), median(pssBare).toFixed(0),
    (median(pssHost) / median(pssBare)).toFixed(2), '≤ 1.25', `host ${spread(pssHost, 0)}, bare ${spread(pssBare, 0)}`]);

  // Commands through the bridge, inside the real window with the dashboard shown.
  const home = tempHome();
  const app = await openApp(home);
  try {
    await app.cmd('POST', '/timeouts', { script: 300_000 });
    await sleep(5000); // the page settles after opening, as in the idle figures
    const vault = join(home, 'bench-vault');
    mkdirSync(vault);
    // performance.now() is coarsened to a millisecond in the web view, so each sample is the
    // mean of a batch of 20 calls in turn; the figure is the median batch.
    const r = await app.execAsync<{ rtt: number[]; writesPerSecond: number }>(
      `const [dir, done] = arguments;
       const b = window.__KELVADO_BRIDGE__;
       (async () => {
         const batches = [];
         for (let i = 0; i < 20; i++) await b.invoke('fileListDirectory', { path: dir }); // warm-up
         for (let i = 0; i < 40; i++) {
           const t = performance.now();
           for (let j = 0; j < 20; j++) await b.invoke('fileListDirectory', { path: dir });
           batches.push((performance.now() - t) / 20);
         }
         batches.sort((x, y) => x - y);
         const body = new TextEncoder().encode('x'.repeat(2048));
         const t0 = performance.now();
         for (let i = 0; i < 2000; i++) await b.invoke('fileWriteText', body, { headers: { path: encodeURIComponent(dir + '/note-' + i + '.md') } });
         done({ rtt: batches, writesPerSecond: 2000 / ((performance.now() - t0) / 1000) });
       })();`,
      vault,
    );
    rows.push(['small command round trip (median ms, batches of 20)', median(r.rtt).toFixed(2), '—', '—', '≤ 0.50', `batches ${spread(r.rtt, 2)}`]);

    // The page's writeFiles against the same atomic writes done directly in C++, in turns.
    const page: number[] = [];
    const direct: number[] = [];
    for (let i = 0; i < WRITE_RUNS; i++) {
      direct.push(directWrites(5));
      const root = join(home, `bench-page-vault-${i}`);
      page.push(await pageWriteFiles(app, root));
      rmSync(root, { recursive: true, force: true });
    }
    rows.push([`${FILES.toLocaleString('en')} × 2 KB HostBridge.writeFiles (files/s)`, median(page).toFixed(0), median(direct).toFixed(0),
      (median(page) / median(direct)).toFixed(2), '≥ 0.60', `page ${spread(page, 0)}, direct ${spread(direct, 0)}`]);
    const directOneFolder = directWrites(0);
    rows.push(['2,000 × 2 KB fileWriteText into one folder through the bridge (files/s)', r.writesPerSecond.toFixed(0),
      directOneFolder.toFixed(0), (r.writesPerSecond / directOneFolder).toFixed(2), '—', 'floor: direct writes into one folder']);

    await sleep(2000);
    const mem = pssMiB(descendants(hostProcess(app.driverPid)));
    rows.push(['PSS of the process tree after the writes, under WebDriver (MiB)', mem.toFixed(0), '—', '—', '—', '']);
  } finally {
    await app.close();
  }

  const summary = execFileSync(resolve('build/test/generate_manifest'), [
    '--manifest', 'manifest/manifest.json', '--permissions', 'manifest/permissions.json', '--dist', 'dist',
    '--out', join(tmpdir(), 'kelvado-bench-manifest.cpp'), '--summary',
  ]).toString();
  const total = /total stored (\d+) decoded (\d+)/.exec(summary)!;
  rows.push(['assets stored (bytes)', total[1], '—', '—', '< 219,493', '']);
  rows.push(['assets decoded (bytes)', total[2], '—', '—', '—', '']);
  rows.push(['release host binary, stripped (bytes)', String(statSync(RELEASE).size), '—', '—', '—', '']);

  const head: Row = ['figure', 'host', 'floor', 'ratio', 'target', 'spread'];
  const all = [head, ...rows];
  const widths = head.map((_, i) => Math.max(...all.map((row) => row[i].length)));
  const line = (row: Row) => row.map((cell, i) => cell.padEnd(widths[i])).join('  ').trimEnd();
  console.log('\n' + [line(head), ...rows.map(line)].join('\n') + '\n');
});
