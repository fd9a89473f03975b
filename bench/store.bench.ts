// The store's costs in chromium with a library of 10,000 notes, on the built page:
// one search keystroke, one persistState write beside the bare floor
// (JSON.stringify + localStorage.setItem of the same state), one store operation that
// changes one note (archive by a drop on E: update, render and write), and a render
// that changes no note.
// Run: make bench  (or: npx vitest run --config bench/vitest.config.ts bench/store.bench.ts)
import { it } from 'vitest';
import { useHarness } from '../e2e/browser';
import { timeStateWrites } from './stateWrites';
import { generatedLibrary } from './library';

const NOTES = 10_000;
const ROUNDS = 25;
const h = useHarness();

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x: number) => x.toFixed(2) + ' ms';

it(`store costs with ${NOTES} notes`, async () => {
  const library = generatedLibrary(NOTES);
  const { page, context } = await h.newPage({ storage: { zyx_ai_state: JSON.stringify(library) } });
  await timeStateWrites(context);
  await page.goto(h.baseUrl);
  await page.locator('header h1', { hasText: 'Control Dashboard' }).waitFor();

  const search = await page.evaluate(async (rounds) => {
    const input = document.querySelector<HTMLInputElement>('input[placeholder="Search imported notes..."]')!;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    const type = (text: string) => {
      const t = performance.now();
      setValue.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      void document.body.offsetHeight; // include style and layout of the new results
      return performance.now() - t;
    };
    const narrow: number[] = [];
    const broad: number[] = [];
    // Keystrokes while results already show: the last character changes, about a dozen hits each.
    type('note 12');
    for (let i = 0; i < rounds; i++) narrow.push(type(`note 12${i % 10}`));
    type('');
    // The first letter of a search: nearly every note matches.
    for (let i = 0; i < 5; i++) {
      broad.push(type('e'));
      type('');
    }
    return { narrow, broad };
  }, ROUNDS);

  const { op, uiOnly, writes, floor } = await page.evaluate(async (rounds) => {
    const w = window as unknown as { __writes: number[]; __lastWriteEnd: number };
    const ids = Object.keys(JSON.parse(localStorage.getItem('zyx_ai_state')!).notes).slice(0, rounds);
    const eItem = [...document.querySelectorAll('[data-testid=sidebar] button')].find((b) => b.textContent?.includes('E - End'))!;
    const op: number[] = [];
    w.__writes.length = 0;
    for (const id of ids) {
      const dt = new DataTransfer();
      dt.setData('text/plain', id);
      const written = w.__writes.length;
      const t = performance.now();
      eItem.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
      // The write runs in an effect after the render: wait for it.
      while (w.__writes.length === written) await new Promise((r) => setTimeout(r, 0));
      op.push(w.__lastWriteEnd - t);
    }
    const writes = [...w.__writes];
    const sidebar = document.querySelector('[data-testid=sidebar]')!;
    const uiOnly: number[] = [];
    for (let i = 0; i < rounds; i++) {
      const toggle = sidebar.querySelector<HTMLButtonElement>('[aria-label="Collapse sidebar"], [aria-label="Expand sidebar"]')!;
      const open = sidebar.getAttribute('data-open');
      const t = performance.now();
      toggle.click();
      // React renders a click's update in a microtask after the event.
      for (let k = 0; k < 3 && sidebar.getAttribute('data-open') === open; k++) await Promise.resolve();
      void document.body.offsetHeight;
      if (sidebar.getAttribute('data-open') === open) throw new Error('the toggle did not render synchronously');
      uiOnly.push(performance.now() - t);
    }
    // The floor: the same state serialised and stored directly, under the same key
    // (a second copy would not fit the storage quota).
    const state = JSON.parse(localStorage.getItem('zyx_ai_state')!);
    const floor: number[] = [];
    for (let i = 0; i < rounds; i++) {
      const t = performance.now();
      localStorage.setItem('zyx_ai_state', JSON.stringify(state));
      floor.push(performance.now() - t);
    }
    return { op, uiOnly, writes, floor };
  }, ROUNDS);

  const persist = median(writes);
  const bare = median(floor);
  console.log(
    [
      `library: ${NOTES} notes, ${(JSON.stringify(library).length / 1e6).toFixed(1)} MB of saved text`,
      `search keystroke while results show, ~12 hits: median ${ms(median(search.narrow))}`,
      `first search keystroke, nearly all notes hit: median ${ms(median(search.broad))}`,
      `persistState write: median ${ms(persist)}; floor (JSON.stringify + setItem): median ${ms(bare)}; ratio ${(persist / bare).toFixed(2)}`,
      `store operation on one note (archive: update, render, write): median ${ms(median(op))}`,
      `render that changes no note (sidebar toggle): median ${ms(median(uiOnly))}`,
    ].join('\n'),
  );
});
