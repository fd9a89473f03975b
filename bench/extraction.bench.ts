// The extraction dialog with a tree of 2,000 nodes, in chromium: the sandbox's render beside a
// flat list of the same 2,000 rows (floor: within 3×), and one rename keystroke beside a
// structuredClone of the tree (floor: within 2×). Figures and floors come from the same run.
// Run: make bench  (or: npx vitest run --config bench/vitest.config.ts bench/extraction.bench.ts)
import { rm } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { expect, it } from 'vitest';
import { CHROMIUM_FLAGS } from '../e2e/browser';
import { buildBenchPage, serveBenchPage } from './benchPage';

const ROUNDS = 15;
const RENAMES = 40;
const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x: number) => `${x.toFixed(2)} ms`;

it('extraction sandbox and rename costs with 2,000 nodes', async () => {
  // the dialog's brand picture is not part of this page: it answers 404
  const outDir = await buildBenchPage(new URL('./extraction-page', import.meta.url), [
    {
      name: 'ai-stub',
      enforce: 'pre',
      resolveId: (id) => (id.endsWith('/services/aiService') ? here('./extraction-page/aiStub.ts') : null),
    },
  ]);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_FLAGS });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await serveBenchPage(page, 'http://bench.local', outDir);
    await page.goto('http://bench.local/');
    await page.waitForFunction(() => 'benchExtraction' in window);

    const figures = await page.evaluate(
      async ([rounds, renames]) => {
        const b = (window as unknown as { benchExtraction: Record<string, (n?: number) => number | Promise<void>> }).benchExtraction;
        const sandbox: number[] = [];
        const flat: number[] = [];
        const clone: number[] = [];
        b.sandbox();
        b.flat();
        // alternate the two so both meet the same state of the engine
        for (let i = 0; i < rounds; i++) {
          sandbox.push(b.sandbox() as number);
          flat.push(b.flat() as number);
        }
        await b.open();
        const rename: number[] = [];
        for (let i = 0; i < renames; i++) {
          rename.push(b.rename(i) as number);
          clone.push(b.clone() as number);
        }
        return { nodes: b.nodes() as number, sandbox, flat, rename, clone, renamedTo: b.renamedTo() as unknown as string };
      },
      [ROUNDS, RENAMES],
    );
    expect(figures.nodes).toBe(2000);
    expect(figures.renamedTo).toBe(`Concept renamed ${RENAMES - 1}`);

    const s = median(figures.sandbox);
    const f = median(figures.flat);
    const r = median(figures.rename);
    const c = median(figures.clone);
    console.log(
      [
        `extraction dialog, ${figures.nodes} nodes (medians; floor measured in the same run)`,
        `| figure | time | floor | target | ratio |`,
        `|---|---|---|---|---|`,
        `| sandbox render | ${ms(s)} | flat list of the same rows ${ms(f)} | within 3× (${ms(3 * f)}) | ${(s / f).toFixed(2)}× |`,
        `| one rename keystroke | ${ms(r)} | structuredClone of the tree ${ms(c)} | within 2× (${ms(2 * c)}) | ${(r / c).toFixed(2)}× |`,
      ].join('\n'),
    );
  } finally {
    await browser.close();
    await rm(outDir, { recursive: true, force: true });
  }
});
