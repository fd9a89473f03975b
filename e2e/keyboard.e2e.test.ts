// The library's cards and rows under the keyboard alone, at the window's opening size and at
// 1280 x 900: Tab reaches each card or row that a click opens, its focus ring is the one the
// protocol rows show, and Enter or Space opens it.
import { describe, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './browser';
import { focusedNow } from './keyboardReach';
import { STATE_KEY } from './pageTools';
import { LAYOUT_LIBRARY, PROJECT_NAME } from './layoutViews';

const h = useHarness();
vi.setConfig({ testTimeout: 120_000 });

const SIZES: [number, number][] = [
  [800, 600],
  [1280, 900],
];

/** Presses Tab until the focus is on `target`; gives what the focus was on at each press. */
async function tabTo(page: Page, target: string, most = 60): Promise<string[]> {
  const seen: string[] = [];
  for (let i = 0; i < most; i++) {
    await page.keyboard.press('Tab');
    const { on } = await page.evaluate(focusedNow);
    seen.push(on);
    if (on === target) break;
  }
  return seen;
}

// Each row: what is reached, where the walk starts (a sidebar item, or the dashboard), the focus it
// must reach, what must come just before it, and what shows once it is opened.
const TARGETS: [string, string | null, string, string | null, (page: Page) => Promise<unknown>][] = [
  ['a sub-folder card', 'A - Assets', 'folder A/Physics', null, (page) => page.getByTestId('parent-card').waitFor()],
  ['a note card', 'A - Assets', 'note a1', null, (page) => page.locator('[aria-labelledby=note-editor-title]').waitFor()],
  // Tab went from "Open Deliveries" straight to the row's build button.
  ['a project row', null, 'project p1', 'button "Open Deliveries"', (page) => page.getByRole('heading', { name: PROJECT_NAME }).waitFor()],
];

const CASES = SIZES.flatMap(([w, hgt]) => TARGETS.flatMap((t) => (['Enter', 'Space'] as const).map((key) => [t[0], w, hgt, key, t] as const)));

describe('cards and rows under the keyboard', () => {
  it.concurrent.for(CASES)('%s at %i x %i: Tab reaches it with the page\'s focus ring and %s opens it', async ([, width, height, key, [, start, target, before, opened]], { expect }) => {
    const { page } = await h.newPage({ width, height, storage: { [STATE_KEY]: JSON.stringify(LAYOUT_LIBRARY) } });
    page.setDefaultTimeout(30_000);
    await page.goto(h.baseUrl);
    await page.getByRole('heading', { name: 'Control Dashboard' }).waitFor();

    // The ring a protocol row shows under the keyboard is the one every card and row must show.
    const toProtocol = await tabTo(page, 'protocol c1');
    expect(toProtocol.at(-1)).toBe('protocol c1');
    const { ring } = await page.evaluate(focusedNow);
    expect(ring).not.toBe('none');

    if (start) {
      await page.getByTestId('sidebar').getByRole('button', { name: start }).click();
      await page.getByTestId('explorer-items').waitFor();
    } else {
      await page.reload();
      await page.getByRole('heading', { name: 'Control Dashboard' }).waitFor();
    }
    const walk = await tabTo(page, target);
    expect(walk.at(-1)).toBe(target);
    if (before) expect(walk.at(-2)).toBe(before);
    expect((await page.evaluate(focusedNow)).ring).toBe(ring);

    await page.keyboard.press(key);
    await opened(page);
  });
});
