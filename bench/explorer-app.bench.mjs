#!/usr/bin/env node
// The same folder of 2,000 notes through the built app (dist/, run `npx vite build` first):
// from opening the folder to the next frame, and from pressing Enter on a rename to the
// next frame. Unlike explorer.bench.mjs this includes the root's own work on a change
// (its derived values and writing the whole state to local storage).
// Run: node bench/explorer-app.bench.mjs [notes=2000] [rounds=5]
import { chromium } from 'playwright-core';
import { startServer } from '../scripts/serve-dist.mjs';

const COUNT = Number(process.argv[2] ?? 2000);
const ROUNDS = Number(process.argv[3] ?? 5);
const KEY = 'zyx_ai_state';

const notes = {};
for (let i = 0; i < COUNT; i++) {
  const id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
  notes[id] = {
    id,
    name: `Concept ${i}`,
    description: `A short description of concept ${i}, long enough to wrap onto a second line in the grid layout.`,
    path: 'A/Library',
    component: 'A',
    tags: ['physics', 'optics'],
    topic: 'Physics',
    createdAt: '2025-01-01T00:00:00.000Z',
    modifiedAt: '2025-01-01T00:00:00.000Z',
  };
}
const state = JSON.stringify({
  notes,
  cSheets: {},
  folders: ['A', 'B', 'C', 'D', 'E', 'A/Library'],
  activeView: 'DASHBOARD',
  dashboardLogoUrl: null,
  settings: { useDirectSync: false, componentPaths: {}, enableAI: false },
});

const server = await startServer(0);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'] });
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  console.log(`built app, ${COUNT} notes in A/Library, chromium ${browser.version()}, 1280x800, median of ${ROUNDS}`);
  console.log('layout    open folder to frame(ms)  rename Enter to frame(ms)');
  for (const title of ['Grid View', 'List View', 'Compact View']) {
    const open = [];
    const rename = [];
    for (let round = 0; round <= ROUNDS; round++) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      await context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.fulfill({ status: 200, body: '' }));
      await context.addInitScript(([k, v]) => localStorage.setItem(k, v), [KEY, state]);
      const page = await context.newPage();
      await page.goto(`http://127.0.0.1:${server.address().port}/`);
      await page.getByTestId('sidebar').getByRole('button', { name: 'A - Assets' }).click();
      // the compact layout has no rename button: a rename started in the grid goes on there
      if (title !== 'Compact View') await page.getByTitle(title).click();
      const folder = page.locator('[data-folder-path="A/Library"]');
      // once in and out first, so the figure is not the page's first, cold run of the code
      await folder.click();
      await page.getByRole('navigation', { name: 'Breadcrumb' }).getByRole('button', { name: 'ROOT' }).click();
      const t = await folder.evaluate(async (el) => {
        const t0 = performance.now();
        el.click();
        await new Promise((r) => setTimeout(r, 0));
        const rendered = performance.now() - t0;
        document.body.getBoundingClientRect();
        const laidOut = performance.now() - t0;
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return { frame: performance.now() - t0, rendered, laidOut };
      });
      const card = page.locator('[data-note-id]').first();
      await card.hover();
      await card.getByRole('button', { name: 'Rename' }).click();
      if (title === 'Compact View') await page.getByTitle(title).click();
      const field = card.getByRole('textbox');
      await field.fill(`Renamed ${round}`);
      const r = await field.evaluate(async (el) => {
        const t0 = performance.now();
        el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        const sync = performance.now() - t0;
        await new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
        return { sync, frame: performance.now() - t0 };
      });
      const persist = await page.evaluate((k) => {
        const text = localStorage.getItem(k);
        const t0 = performance.now();
        const again = JSON.stringify(JSON.parse(text));
        const t1 = performance.now();
        localStorage.setItem(k, again);
        return { stringifyAndParse: t1 - t0, setItem: performance.now() - t1, bytes: text.length };
      }, KEY);
      if (round > 0) {
        open.push(t);
        rename.push({ ...r, ...persist });
      }
      await context.close();
    }
    const fmt = (x) => x.toFixed(1).padStart(6);
    const m = (key) => fmt(median(rename.map((r) => r[key])));
    const o = (key) => fmt(median(open.map((x) => x[key])));
    console.log(
      `${title.split(' ')[0].toUpperCase().padEnd(8)}  ${o('frame')} (rendered ${o('rendered')}, laid out ${o('laidOut')})                    ${m('frame')}   (of it in the key handler: ${m('sync')}; saved text ${rename[0].bytes} chars: parse+stringify ${m('stringifyAndParse')}, setItem ${m('setItem')})`,
    );
  }
} finally {
  await browser.close();
  await new Promise((ok) => server.close(ok));
}
