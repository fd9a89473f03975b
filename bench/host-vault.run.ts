// The vault scan inside the real host: a vault of 10,000 Markdown files in 100 folders, 1,000
// of them marked for import, scanned by the page's scanVault, beside its floor measured in the
// same run: one fileReadText round trip per file, one after another (target: scan ≤ 1.5× floor).
// Run: make bench-host  (or: KELVADO_VITEST_CONFIG=bench/host.vitest.config.ts bash e2e/host/run.sh bench/host-vault.run.ts)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { it } from 'vitest';
import { openApp, tempHome } from '../e2e/host/webdriver';
import { iifeScript } from './iifeScript';

const FILES = 10_000;
const FOLDERS = 100;
const MARKED_EVERY = 10;
const RUNS = 3;

it('host vault scan', async () => {
  const home = tempHome();
  const vault = join(home, 'Bench Vault');
  const paths: string[] = [];
  for (let i = 0; i < FILES; i++) {
    const folder = join(vault, `Folder ${i % FOLDERS}`);
    if (i < FOLDERS) mkdirSync(folder, { recursive: true });
    const path = join(folder, `Note ${i}.md`);
    const marker = i % MARKED_EVERY === 0 ? 'vado: yes\n' : '';
    writeFileSync(path, `---\n${marker}component: A\ntags: [bench, n${i % 50}]\ntopic: "Physics"\n---\n# Note ${i}\n\n${'Body text of a note. '.repeat(40)}`);
    paths.push(path);
  }
  const app = await openApp(home);
  try {
    await app.cmd('POST', '/timeouts', { script: 600_000 });
    const scanScript = await iifeScript(new URL('./vault-page/scan-entry.ts', import.meta.url), 'vaultScanBench', { target: 'es2022' });
    await app.exec(`${scanScript}\nwindow.vaultScanBench = vaultScanBench; return 1;`);
    const r = await app.execAsync<{ scan: number[]; floor: number[]; notes: number; writeBacks: number }>(
      `const [root, paths, runs, done] = arguments;
       const b = window.__KELVADO_BRIDGE__;
       (async () => {
         const scan = [], floor = [];
         let notes = 0, writeBacks = 0;
         for (let i = 0; i < runs; i++) {
           let t = performance.now();
           for (const path of paths) await b.invoke('fileReadText', { path });
           floor.push(performance.now() - t);
           t = performance.now();
           const result = await window.vaultScanBench.scanVault(root);
           scan.push(performance.now() - t);
           notes = Object.keys(result.notes).length;
           writeBacks = result.writeBacks.length;
         }
         done({ scan, floor, notes, writeBacks });
       })().catch((e) => done({ error: String(e) }));`,
      vault,
      paths,
      RUNS,
    );
    if (r.notes !== FILES / MARKED_EVERY || r.writeBacks !== FILES / MARKED_EVERY) throw new Error(`the scan imported ${r.notes} notes: ${JSON.stringify(r)}`);
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const scan = median(r.scan);
    const floor = median(r.floor);
    console.log(
      [
        `vault scan inside the host: ${FILES} files in ${FOLDERS} folders, ${r.notes} marked; medians of ${RUNS} runs`,
        `scanVault (listings, reads, records)                 ${scan.toFixed(0).padStart(7)} ms`,
        `floor: one fileReadText round trip per file, in turn ${floor.toFixed(0).padStart(7)} ms`,
        `ratio scan / floor (target ≤ 1.5)                    ${(scan / floor).toFixed(2).padStart(7)}`,
      ].join('\n'),
    );
  } finally {
    await app.close();
  }
});
