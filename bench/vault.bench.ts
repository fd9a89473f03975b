// The vault's costs in chromium with 10,000 notes, each beside its floor measured in the same run:
// - the writer (generateVaultStructure) against JSON.stringify of the same notes (target ≤ 3×);
// - the vault archive (buildVaultZip: encoding, folder entries, archive) against fflate's zipSync
//   of the same entries prepared beforehand (target ≤ 1.5×);
// - the front-matter reader (parseFrontmatter) over the written files against a bare line split
//   of the same texts (target ≤ 3×).
// Run: make bench  (or: npx vitest run --config bench/vitest.config.ts bench/vault.bench.ts)
import { it } from 'vitest';
import { useHarness } from '../e2e/browser';
import { iifeScript } from './iifeScript';
import { generatedLibrary } from './library';

const NOTES = 10_000;
const ROUNDS = 25;
const h = useHarness();

it(`vault costs with ${NOTES} notes`, async () => {
  const { page } = await h.newPage();
  await page.goto('about:blank');
  await page.addScriptTag({ content: await iifeScript(new URL('./vault-page/entry.ts', import.meta.url), 'vaultBench', { target: 'es2022' }) });
  const { notes } = generatedLibrary(NOTES);
  const r = await page.evaluate(
    ({ notes, rounds }) => {
      const b = (window as unknown as { vaultBench: typeof import('./vault-page/entry') }).vaultBench;
      const median = (xs: number[]) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
      // Each pair runs alternately, so both see the same state of the engine.
      const pair = (own: () => unknown, floor: () => unknown) => {
        own();
        floor();
        const a: number[] = [];
        const f: number[] = [];
        for (let i = 0; i < rounds; i++) {
          let t = performance.now();
          own();
          a.push(performance.now() - t);
          t = performance.now();
          floor();
          f.push(performance.now() - t);
        }
        return { own: median(a), floor: median(f) };
      };
      const typed = notes as Parameters<typeof b.generateVaultStructure>[0];
      const now = '2025-01-01T00:00:00.000Z';
      const writer = pair(() => b.generateVaultStructure(typed, {}, undefined, undefined, now), () => JSON.stringify(typed));
      const files = b.generateVaultStructure(typed, {}, undefined, undefined, now);
      const when = new Date(now);
      const prepared = b.vaultZipEntries(files);
      const zip = pair(() => b.buildVaultZip(files, when), () => b.zipSync(prepared, { level: 0, mtime: when }));
      const texts = [...files.values()].map((t) => t.replace('---\n', '---\nvado: yes\nid: x\n'));
      const reader = pair(
        () => texts.map((t) => b.parseFrontmatter(t)),
        () => texts.map((t) => t.split('\n')),
      );
      return { files: files.size, bytes: texts.reduce((n, t) => n + t.length, 0), writer, zip, reader };
    },
    { notes, rounds: ROUNDS },
  );
  const row = (what: string, m: { own: number; floor: number }, target: number) =>
    `${what.padEnd(58)} ${m.own.toFixed(2).padStart(8)} ms   floor ${m.floor.toFixed(2).padStart(8)} ms   ratio ${(m.own / m.floor).toFixed(2)} (target ≤ ${target})`;
  console.log(
    [
      `vault: ${NOTES} notes → ${r.files} files, ${(r.bytes / 1e6).toFixed(1)} MB of Markdown; medians of ${ROUNDS} rounds in chromium`,
      row('generateVaultStructure vs JSON.stringify of the notes', r.writer, 3),
      row('buildVaultZip vs zipSync of the prepared entries', r.zip, 1.5),
      row('parseFrontmatter vs a bare line split of the texts', r.reader, 3),
    ].join('\n'),
  );
});
