#!/usr/bin/env node
// The folder explorer with 2,000 notes in one folder, in Debian's chromium: time to
// render the explorer and to render again after one rename, in each layout.
// Targets: render under 100 ms, rerender under 16 ms (one frame).
// Run: node bench/explorer.bench.mjs [notes=2000] [rounds=7]
// Builds a small page of its own (the explorer alone, production React) into a temporary
// folder; times are the synchronous main-thread work: render, commit, style and layout.
// The explorer mounts note cards in batches as the list's end nears the screen, so the
// first table is what a user waits for on opening the folder; the last lines show a
// rename once every card has been scrolled in.
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { chromium } from 'playwright-core';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const COUNT = Number(process.argv[2] ?? 2000);
const ROUNDS = Number(process.argv[3] ?? 7);
const RENAMES = 30;
const here = (p) => fileURLToPath(new URL(p, import.meta.url));
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

const outDir = await mkdtemp(join(tmpdir(), 'kelvado-explorer-bench-'));
try {
  await build({
    configFile: false,
    root: here('./explorer-page'),
    base: '/',
    logLevel: 'warn',
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true, target: 'es2022' },
  });

  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.route('http://bench.local/**', async (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = join(outDir, path === '/' ? 'index.html' : path);
    route.fulfill({ status: 200, contentType: TYPES[extname(file)] ?? 'application/octet-stream', body: await readFile(file) });
  });
  await page.goto('http://bench.local/');
  await page.waitForFunction(() => 'benchExplorer' in window);

  const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];
  const median = (xs) => quantile(xs, 0.5);
  const fmt = (x) => x.toFixed(1).padStart(6);
  console.log(`folder explorer, ${COUNT} notes in one folder, chromium ${browser.version()}, viewport 1280x800`);
  console.log(`median of ${ROUNDS} rounds (first round discarded as warm-up); rerender: median and 95th percentile of ${RENAMES} renames per round\n`);
  console.log('layout    mount(ms)  render in layout(ms)  rerender median(ms)  rerender p95(ms)  cards');
  const full = [];
  for (const layout of ['GRID', 'LIST', 'COMPACT']) {
    const rounds = [];
    for (let i = 0; i <= ROUNDS; i++) rounds.push(await page.evaluate(([n, l, r, f]) => window.benchExplorer(n, l, r, f), [COUNT, layout, RENAMES, i === ROUNDS]));
    const kept = rounds.slice(1);
    const renames = kept.flatMap((r) => r.rename);
    console.log(
      `${layout.padEnd(8)}  ${fmt(median(kept.map((r) => r.mount)))}     ${fmt(median(kept.map((r) => r.toLayout)))}               ${fmt(median(renames))}              ${fmt(quantile(renames, 0.95))}        ${kept[0].cards}`,
    );
    const last = rounds[ROUNDS];
    full.push(`${layout.padEnd(8)}  all ${COUNT} cards mounted after scrolling in ${fmt(last.loadAll)} ms; rerender after a rename then: median ${fmt(median(last.renameAll))} ms, p95 ${fmt(quantile(last.renameAll, 0.95))} ms`);
  }
  console.log('');
  for (const line of full) console.log(line);
  await browser.close();
} finally {
  await rm(outDir, { recursive: true, force: true });
}
