// Host figure of the production build: the package's HostBridge.writeText inside the host
// against the same number of bytes written directly in C++ by the file service's atomic replace
// (bench/host_direct_writes.cpp), side by side in one run.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { it } from 'vitest';
import { prepareProjectData, productionFileText } from '../ui/services/productionService';
import { openApp, tempHome } from '../e2e/host/webdriver';
import { productionBenchLibrary } from './productionLibrary';

const DIRECT = resolve('build/test/host_direct_writes');
const ROUNDS = 21;
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

it('production package write figures', async () => {
  const library = productionBenchLibrary(10_000, 100);
  const text = productionFileText(
    prepareProjectData(library.notes['bench-project'] as never, library.notes as never, library.cSheets as never, 'German', 'script'),
  );
  const bytes = Buffer.byteLength(text, 'utf8');
  const home = tempHome();
  const app = await openApp(home);
  try {
    await app.cmd('POST', '/timeouts', { script: 300_000 });
    const target = join(home, 'Production_Bench.json');
    const times = await app.execAsync<number[]>(
      `const [path, text, rounds, done] = arguments;
       const { HostBridge } = window.__KELVADO_HOSTTEST__;
       (async () => {
         const times = [];
         for (let i = 0; i < rounds; i++) { const t = performance.now(); await HostBridge.writeText(path, text); times.push(performance.now() - t); }
         done(times);
       })().catch(() => done([]));`,
      target,
      text,
      ROUNDS,
    );
    if (times.length !== ROUNDS || readFileSync(target, 'utf8') !== text) throw new Error('the package was not written whole');
    const dir = mkdtempSync(join(tmpdir(), 'kelvado-direct-production-'));
    const perSecond = Number(execFileSync(DIRECT, [dir, String(ROUNDS), String(bytes)]).toString().trim());
    const page = median(times);
    const direct = 1000 / perSecond;
    const rows: [string, string][] = [
      [`package of 2,000 notes (${(bytes / 1e6).toFixed(2)} MB): HostBridge.writeText in the host (median ms)`, page.toFixed(2)],
      ['  floor: the same bytes, direct atomic write in C++ (mean ms)', direct.toFixed(2)],
      ['  ratio', (page / direct).toFixed(2)],
    ];
    const width = Math.max(...rows.map(([k]) => k.length));
    console.log('\n' + rows.map(([k, v]) => `${k.padEnd(width)}  ${v}`).join('\n') + '\n');
  } finally {
    await app.close();
  }
});
