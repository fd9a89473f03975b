// The protocol viewer and the project workspace in chromium, on the built page, each beside
// a floor measured in the same run:
// - the viewer's tree of 10,000 rows (1,000 block cards and 9,000 concept rows): first render
//   from choosing the protocol on the dashboard (target < 300 ms), against the same markup
//   built by the browser from HTML text; pointing at a concept row (target < 16 ms), against
//   adding the same details panel to the row by hand;
// - the workspace of a project with 2,000 linked atomics: opening it from the dashboard
//   (target < 150 ms) against its markup from HTML text; a drop on a bucket until the card
//   shows there (target < 16 ms besides the state write), beside that write.
// Run: make bench  (or: npx vitest run --config bench/vitest.config.ts bench/viewers.bench.ts)
import { it } from 'vitest';
import { useHarness } from '../e2e/browser';
import { timeStateWrites } from './stateWrites';

const h = useHarness();
const T = '2025-01-31T09:05:00.000Z';
const ROOTS = 100;
const SUBS = 9;
const CONCEPTS = 9;
const LINKED = 2_000;
const ROUNDS = 15;

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x: number) => `${x.toFixed(2)} ms`;

function library(kind: 'tree' | 'workspace') {
  const notes: Record<string, unknown> = {};
  const add = (id: string, over: Record<string, unknown>) =>
    (notes[id] = { id, name: id, description: `About ${id}`, path: 'A', component: 'A', tags: [], createdAt: T, modifiedAt: T, ...over });
  const roots: string[] = [];
  const atoms: string[] = [];
  let n = 0;
  const block = (id: string, subs: string[]) => {
    const assetIds = Array.from({ length: CONCEPTS }, () => {
      const a = `a${n++}`;
      add(a, { name: `Concept ${a}`, topic: `Topic ${n % 7}` });
      atoms.push(a);
      return a;
    });
    add(id, { component: 'B', path: 'B', name: `Block ${id}`, assetIds, subBlockIds: subs });
  };
  for (let r = 0; r < (kind === 'tree' ? ROOTS : Math.ceil(LINKED / CONCEPTS / (SUBS + 1))); r++) {
    const subs = Array.from({ length: SUBS }, (_, s) => `b${r}_${s}`);
    subs.forEach((s) => block(s, []));
    block(`r${r}`, subs);
    roots.push(`r${r}`);
  }
  add('c1', { component: 'C', path: 'C', name: 'Big protocol' });
  add('p1', { component: 'D', path: 'D', name: 'Big project', linkedNoteIds: atoms.slice(0, LINKED), assignments: {}, status: 'active' });
  const sheet = {
    id: 'c1',
    name: 'Big protocol',
    path: 'C/Sheets/2025-01-31',
    intent: { statement: 's', mission: '', vision: '', questions: [] },
    blocks: roots,
    media: [],
    delivery: { name: 'Big project' },
  };
  return {
    notes,
    cSheets: { c1: sheet },
    folders: ['A', 'B', 'C', 'D', 'E'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: { useDirectSync: false, componentPaths: {}, enableAI: false },
  };
}

async function openPage(kind: 'tree' | 'workspace') {
  const { page, context } = await h.newPage({ storage: { zyx_ai_state: JSON.stringify(library(kind)) } });
  await timeStateWrites(context);
  await page.goto(h.baseUrl);
  await page.locator('header h1', { hasText: 'Control Dashboard' }).waitFor();
  return page;
}

it('protocol viewer and project workspace figures', async () => {
  let page = await openPage('tree');
  const viewer = await page.evaluate(async (rounds) => {
    const settle = async (done: () => boolean) => {
      for (let k = 0; k < 1000 && !done(); k++) await Promise.resolve();
      if (!done()) throw new Error('the view did not render');
      void document.body.offsetHeight;
    };
    const button = (text: string) =>
      [...document.querySelectorAll('button')].find((b) => b.textContent?.includes(text) || b.getAttribute('aria-label') === text)!;
    const open: number[] = [];
    const floor: number[] = [];
    let rows = 0;
    for (let i = 0; i < 5; i++) {
      const t = performance.now();
      button('Big protocol').click();
      await settle(() => document.querySelector('[data-testid=block-tree]') !== null);
      open.push(performance.now() - t);
      const tree = document.querySelector('[data-testid=block-tree]')!;
      rows = tree.querySelectorAll('[data-block-id], [data-asset-id]').length;
      const html = tree.outerHTML;
      const host = document.createElement('div');
      tree.parentElement!.appendChild(host);
      const f = performance.now();
      host.innerHTML = html;
      void document.body.offsetHeight;
      floor.push(performance.now() - f);
      host.remove();
      if (i < 4) {
        button('Back').click();
        await settle(() => document.querySelector('[data-testid=block-tree]') === null);
      }
    }
    /** Points at a concept row and gives the time until its panel shows. */
    const pointAt = async (row: HTMLElement) => {
      const t = performance.now();
      row.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: document.body }));
      await settle(() => row.querySelector('[data-testid=asset-details]') !== null);
      return performance.now() - t;
    };
    const leave = async (row: HTMLElement) => {
      row.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body }));
      await settle(() => row.querySelector('[data-testid=asset-details]') === null);
    };
    const concepts = [...document.querySelectorAll<HTMLElement>('[data-asset-id]')];
    const point: number[] = [];
    const pointFloor: number[] = [];
    for (let i = 0; i < rounds; i++) {
      const row = concepts[(i * 611) % concepts.length];
      point.push(await pointAt(row));
      const panel = row.querySelector('[data-testid=asset-details]')!.outerHTML;
      await leave(row);
      const f = performance.now();
      row.insertAdjacentHTML('beforeend', panel);
      void document.body.offsetHeight;
      pointFloor.push(performance.now() - f);
      row.lastElementChild!.remove();
    }
    // Every row mounted, as after scrolling to the end, and a pointing then.
    const t = performance.now();
    const main = document.querySelector('[data-testid=body]')!;
    while (document.querySelector('[data-testid=more-rows]')) {
      main.scrollTop = main.scrollHeight;
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    const allRows = performance.now() - t;
    const all = [...document.querySelectorAll<HTMLElement>('[data-asset-id]')];
    const pointAll: number[] = [];
    for (let i = 0; i < rounds; i++) {
      const row = all[(i * 611) % all.length];
      pointAll.push(await pointAt(row));
      await leave(row);
    }
    const totalRows = document.querySelectorAll('[data-block-id], [data-asset-id]').length;
    return { open: open.slice(1), floor: floor.slice(1), rows, point, pointFloor, allRows, totalRows, pointAll };
  }, ROUNDS);
  await page.close();
  page = await openPage('workspace');

  const workspace = await page.evaluate(async (rounds) => {
    const w = window as unknown as { __writes: number[] };
    const settle = async (done: () => boolean) => {
      for (let k = 0; k < 1000 && !done(); k++) await Promise.resolve();
      for (let k = 0; k < 50 && !done(); k++) await new Promise((r) => setTimeout(r, 0));
      if (!done()) throw new Error('the view did not render');
      void document.body.offsetHeight;
    };
    const open: number[] = [];
    const floor: number[] = [];
    let cards = 0;
    for (let i = 0; i < 5; i++) {
      await settle(() => document.body.textContent!.includes('Big project'));
      const item = [...document.querySelectorAll('li')].find((li) => li.textContent?.includes('Big project'))!;
      const t = performance.now();
      item.click();
      await settle(() => document.querySelector('[data-testid=source-list]') !== null);
      open.push(performance.now() - t);
      const list = document.querySelector('[data-testid=source-list]')!;
      cards = list.querySelectorAll('[data-note-id]').length;
      const html = list.parentElement!.parentElement!.outerHTML;
      const host = document.createElement('div');
      list.parentElement!.parentElement!.parentElement!.appendChild(host);
      const f = performance.now();
      host.innerHTML = html;
      void document.body.offsetHeight;
      floor.push(performance.now() - f);
      host.remove();
      if (i < 4) {
        [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === 'Back')!.click();
        await settle(() => document.querySelector('[data-testid=source-list]') === null);
      }
    }
    const levels = ['memorized', 'practiced', 'understood'];
    const drop: number[] = [];
    const write: number[] = [];
    const sourceCards = [...document.querySelectorAll<HTMLElement>('[data-testid=source-list] [data-note-id]')];
    for (let i = 0; i < rounds; i++) {
      const card = sourceCards[(i * 97) % sourceCards.length];
      const id = card.getAttribute('data-note-id')!;
      const bucket = document.querySelector(`[data-bucket="${levels[i % 3]}"]`)!;
      card.dispatchEvent(new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
      await settle(() => bucket.className.includes('border-indigo-400'));
      const written = w.__writes.length;
      const t = performance.now();
      bucket.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() }));
      await settle(() => bucket.querySelector(`[data-note-id="${id}"]`) !== null && w.__writes.length > written);
      drop.push(performance.now() - t);
      write.push(w.__writes[w.__writes.length - 1]);
      card.dispatchEvent(new DragEvent('dragend', { bubbles: true }));
    }
    return { open: open.slice(1), floor: floor.slice(1), cards, drop, write };
  }, ROUNDS);

  const besides = workspace.drop.map((d, i) => d - workspace.write[i]);
  console.log(
    [
      '',
      `protocol viewer, tree of ${viewer.totalRows} rows (${viewer.rows} mounted at first): first render from the dashboard median ${ms(median(viewer.open))} (target < 300 ms); floor (the same markup from HTML text) ${ms(median(viewer.floor))}`,
      `protocol viewer, pointing at a concept row: median ${ms(median(viewer.point))} (target < 16 ms); floor (the panel added by hand) ${ms(median(viewer.pointFloor))}`,
      `protocol viewer, all ${viewer.totalRows} rows mounted by scrolling to the end in ${ms(viewer.allRows)}; pointing at a concept row then: median ${ms(median(viewer.pointAll))}`,
      `project workspace, ${LINKED} linked atomics (${workspace.cards} cards mounted at first): open from the dashboard median ${ms(median(workspace.open))} (target < 150 ms); floor (same markup from HTML text) ${ms(median(workspace.floor))}`,
      `project workspace, drop on a bucket: median ${ms(median(workspace.drop))} with the state write of median ${ms(median(workspace.write))}; besides the write median ${ms(median(besides))} (target < 16 ms)`,
      '',
    ].join('\n'),
  );
});
