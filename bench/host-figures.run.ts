// Host benchmark figures, measured side by side in one run and printed as one table.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { it } from 'vitest';
import { HOST_BINARY, homeEnv, openApp, tempHome } from '../e2e/host/webdriver';

const BARE = resolve('build/test/host_bare_window');
const DIRECT = resolve('build/test/host_direct_writes');
const RELEASE = resolve('build/kelvado');
const RUNS = 7;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function timeToFirstRender(binary: string, marker: string): Promise<number> {
  const home = tempHome();
  return new Promise((ok, fail) => {
    const t0 = performance.now();
    const p = spawn(binary, [], { env: { ...process.env, ...homeEnv(home), KELVADO_REPORT_FIRST_RENDER: '1' }, stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    p.stderr!.on('data', (d) => {
      err += d;
      if (err.includes(marker)) {
        const ms = performance.now() - t0;
        p.kill();
        p.on('exit', () => ok(ms));
      }
    });
    setTimeout(() => {
      p.kill();
      fail(new Error(`${binary} did not report its first render: ${err}`));
    }, 20_000);
  });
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

function memoryKiB(pids: number[]): { rss: number; peak: number } {
  let rss = 0;
  let peak = 0;
  for (const pid of pids) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      rss += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
      peak += Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return { rss, peak };
}

it('host figures', async () => {
  const rows: [string, string][] = [];

  // Start-up, alternating so both see the same machine state.
  const host: number[] = [];
  const bare: number[] = [];
  await timeToFirstRender(BARE, 'bare: first render'); // warm the page cache
  for (let i = 0; i < RUNS; i++) {
    bare.push(await timeToFirstRender(BARE, 'bare: first render'));
    host.push(await timeToFirstRender(HOST_BINARY, 'kelvado: first render'));
  }
  rows.push(['start to first render, bare WebKitGTK window (median ms)', median(bare).toFixed(0)]);
  rows.push(['start to first render, host with the page (median ms)', median(host).toFixed(0)]);
  rows.push(['ratio host / bare (target ≤ 1.15)', (median(host) / median(bare)).toFixed(2)]);

  // Commands through the bridge, inside the real window.
  const home = tempHome();
  const app = await openApp(home);
  try {
    await app.cmd('POST', '/timeouts', { script: 300_000 });
    const vault = join(home, 'bench-vault');
    mkdirSync(vault);
    const r = await app.execAsync<{ rtt: number; writesPerSecond: number }>(
      `const [dir, done] = arguments;
       const b = window.__KELVADO_BRIDGE__;
       (async () => {
         const times = [];
         for (let i = 0; i < 300; i++) { const t = performance.now(); await b.invoke('fileListDirectory', { path: dir }); times.push(performance.now() - t); }
         times.sort((x, y) => x - y);
         const body = new TextEncoder().encode('x'.repeat(2048));
         const t0 = performance.now();
         for (let i = 0; i < 2000; i++) await b.invoke('fileWriteText', body, { headers: { path: encodeURIComponent(dir + '/note-' + i + '.md') } });
         done({ rtt: times[150], writesPerSecond: 2000 / ((performance.now() - t0) / 1000) });
       })();`,
      vault,
    );
    rows.push(['small command round trip (median ms)', r.rtt.toFixed(2)]);
    rows.push(['2,000 × 2 KB fileWriteText through the bridge (files/s)', r.writesPerSecond.toFixed(0)]);
    // The page's own writeFiles (a folder creation and a write per file, strictly in turn), as
    // the vault export calls it; the test build's page hands HostBridge to scripts.
    const pageVault = join(home, 'bench-page-vault');
    const perSecond = await app.execAsync<number>(
      `const [root, done] = arguments;
       const text = 'x'.repeat(2048);
       const files = new Map();
       for (let i = 0; i < 2000; i++) files.set('ABCDE'[i % 5] + '/note-' + i + '.md', text);
       const t0 = performance.now();
       window.__KELVADO_HOSTTEST__.HostBridge.writeFiles(root, files).then(
         () => done(2000 / ((performance.now() - t0) / 1000)), (e) => done(-1));`,
      pageVault,
    );
    if (readdirSync(join(pageVault, 'E')).length !== 400) throw new Error('writeFiles did not write every file');
    rows.push(['2,000 × 2 KB HostBridge.writeFiles inside the host (files/s)', perSecond.toFixed(0)]);
    const direct = mkdtempSync(join(tmpdir(), 'kelvado-direct-'));
    rows.push(['2,000 × 2 KB direct atomic writes in C++ (files/s)', execFileSync(DIRECT, [direct, '2000', '2048']).toString().trim()]);

    await new Promise((ok) => setTimeout(ok, 3000));
    const hostPid = Number(execFileSync('pgrep', ['-n', '-f', `^${HOST_BINARY} --automation`]).toString().trim());
    const mem = memoryKiB(descendants(hostPid));
    rows.push(['idle memory of the process tree, RSS now (MiB)', (mem.rss / 1024).toFixed(1)]);
    rows.push(['idle memory of the process tree, sum of peaks (MiB)', (mem.peak / 1024).toFixed(1)]);
  } finally {
    await app.close();
  }

  const summary = execFileSync(resolve('build/test/generate_manifest'), [
    '--manifest', 'manifest/manifest.json', '--permissions', 'manifest/permissions.json', '--dist', 'dist',
    '--out', join(tmpdir(), 'kelvado-bench-manifest.cpp'), '--summary',
  ]).toString();
  const total = /total stored (\d+) decoded (\d+)/.exec(summary)!;
  rows.push(['assets stored (bytes, target < 219,493)', total[1]]);
  rows.push(['assets decoded (bytes)', total[2]]);
  rows.push(['release host binary, stripped (bytes)', String(statSync(RELEASE).size)]);

  const width = Math.max(...rows.map(([k]) => k.length));
  console.log('\n' + rows.map(([k, v]) => `${k.padEnd(width)}  ${v}`).join('\n') + '\n');
});
