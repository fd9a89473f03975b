// The protocol editor's costs in chromium, each printed beside its floor from the same run:
// - mapping a 10,000-node JSON file onto a 10,000-note library with 2,000 matching titles
//   (target under 100 ms), against JSON.parse of the same text;
// - the confirm step on that sandbox with a classification that answers at once, and the
//   save that commits it (each under 150 ms besides the one state write, printed apart),
//   against the same store work as plain functions;
// - a block-search keystroke with 5,000 matching blocks (under 16 ms), against the filter alone.
// Builds a small page of its own (the editor over the real store operations, production React),
// served on an https address so that it is a secure context (crypto.randomUUID) as in the app.
// Run: make bench  (or: npx vitest run --config bench/vitest.config.ts bench/protocol-editor.bench.ts)
import { afterAll, beforeAll, it } from 'vitest';
import { chromium, type Browser, type Page } from 'playwright-core';
import { rm } from 'node:fs/promises';
import { CHROMIUM_FLAGS } from '../e2e/browser';
import { buildBenchPage, serveBenchPage } from './benchPage';

const NODES = 10_000;
const LIBRARY = 10_000;
const MATCHES = 2_000;

let outDir = '';
let browser: Browser;
let page: Page | undefined;

beforeAll(async () => {
  outDir = await buildBenchPage(new URL('./protocol-editor-page', import.meta.url));
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_FLAGS });
});

/** Each figure in a fresh browser context, so one run's garbage does not weigh on the next. */
async function freshPage() {
  await page?.context().close();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const fresh = await context.newPage();
  page = fresh;
  await serveBenchPage(fresh, 'https://bench.local', outDir);
  await fresh.goto('https://bench.local/');
  await fresh.waitForFunction(() => 'benchSearchKeystroke' in window);
  return fresh;
}

afterAll(async () => {
  await browser?.close();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

type BenchWindow = {
  benchMapping(n: number, l: number, m: number, r: number): { parse: number; mapping: number; reused: number; bytes: number };
  benchConfirmAndSave(n: number, l: number, m: number, r: number): Promise<{ confirm: number; save: number; confirmFloor: number; saveFloor: number; stateWrite: number }>;
  benchSearchKeystroke(l: number, r: number): Promise<{ keystroke: number; floor: number; entries: number; matching: number }>;
};

const ms = (x: number) => x.toFixed(2).padStart(8) + ' ms';

it(`protocol editor costs: a ${NODES}-node file onto ${LIBRARY} notes`, async () => {
  // The keystroke first: it is the shortest figure, and the most disturbed by the heaps the others leave.
  const search = await (await freshPage()).evaluate(([l]) => (window as unknown as BenchWindow).benchSearchKeystroke(l, 25), [LIBRARY]);
  const map = await (await freshPage()).evaluate(([n, l, m]) => (window as unknown as BenchWindow).benchMapping(n, l, m, 9), [NODES, LIBRARY, MATCHES]);
  const flow = await (await freshPage()).evaluate(([n, l, m]) => (window as unknown as BenchWindow).benchConfirmAndSave(n, l, m, 5), [NODES, LIBRARY, MATCHES]);
  console.log(
    [
      `protocol editor, chromium ${browser.version()}; file ${(map.bytes / 1e6).toFixed(2)} MB, ${map.reused} of ${NODES} nodes reuse library records`,
      `figure                                   median      floor (same run)                 target`,
      `mapJsonHierarchy                       ${ms(map.mapping)}  ${ms(map.parse)} JSON.parse, ratio ${(map.mapping / map.parse).toFixed(2)}   < 100 ms`,
      `confirm step (click to sandbox gone)   ${ms(flow.confirm)}  ${ms(flow.confirmFloor)} same work, no React      < 150 ms`,
      `save committing it (click to shown)    ${ms(flow.save)}  ${ms(flow.saveFloor)} store functions alone    < 150 ms`,
      `  the one state write, not counted     ${ms(flow.stateWrite)}  (JSON.stringify of the state)`,
      `block-search keystroke                 ${ms(search.keystroke)}  ${ms(search.floor)} filter alone             < 16 ms`,
      `  ${search.matching} blocks match; ${search.entries} entries mounted in the first batch`,
    ].join('\n'),
  );
});
