// The library's saves as a user meets them in a browser, with real keys and clicks: a save the
// storage refuses is shown under the header for as long as saves fail and told each time they
// stop; two tabs of the page never write over each other's changes.
import { describe, expect, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './browser';
import { acceptDialogs, savedState, STATE_KEY } from './pageTools';

const h = useHarness();
vi.setConfig({ testTimeout: 120_000 });

const sidebarItem = (page: Page, label: string) => page.getByTestId('sidebar').getByRole('button', { name: label });
const bar = (page: Page) => page.getByTestId('save-bar');
const names = async (page: Page) => Object.values((await savedState(page)).notes as Record<string, { name: string }>).map((n) => n.name);

/** A note added in the A view with the keyboard; `body` is put into the description as one input. */
async function addNote(page: Page, name: string, body = '') {
  await sidebarItem(page, 'A - Assets').click();
  await page.getByTitle('Add to A').click();
  await page.getByPlaceholder('Enter atomic asset name...').click();
  await page.keyboard.type(name);
  if (body) {
    await page.getByPlaceholder('Enrich this atomic asset...').click();
    await page.keyboard.insertText(body);
  }
  await page.getByRole('button', { name: 'Save Atomic Asset' }).click();
  await page.getByRole('dialog').waitFor({ state: 'detached' });
}

describe('saves the storage refuses, in a browser', () => {
  it('the bar stays while saves are refused and goes when they resume; each refusal after a resumed save is told', async () => {
    const { page } = await h.newPage({ width: 1280, height: 900 });
    const told = acceptDialogs(page);
    await page.goto(h.baseUrl);
    await addNote(page, 'Typed first');
    // Another key of the origin takes all but about 100,000 characters of the storage.
    await page.evaluate(() => {
      const keeps = (n: number) => {
        try {
          localStorage.setItem('filler', 'f'.repeat(n));
          return true;
        } catch {
          return false;
        }
      };
      let lo = 0;
      let hi = 6_000_000;
      while (lo < hi) {
        const mid = Math.ceil((lo + hi) / 2);
        if (keeps(mid)) lo = mid;
        else hi = mid - 1;
      }
      localStorage.setItem('filler', 'f'.repeat(lo - 100_000));
    });
    await expect(bar(page).count()).resolves.toBe(0);

    await addNote(page, 'Too large', 'x'.repeat(150_000));
    await bar(page).waitFor();
    expect(await bar(page).textContent()).toContain('Changes are not being saved');
    expect(told).toEqual([expect.stringContaining('Your changes are no longer being saved')]);

    // deleted again, the library fits: saving resumes and the bar goes
    const card = page.getByTestId('explorer-items').locator('[data-note-id]', { hasText: 'Too large' });
    await card.hover();
    await card.getByRole('button', { name: 'Delete' }).click();
    await bar(page).waitFor({ state: 'detached' });
    await addNote(page, 'Typed after');
    // the save follows the dialog's closing
    await expect.poll(() => names(page)).toEqual(['Typed first', 'Typed after']);

    await addNote(page, 'Too large again', 'y'.repeat(150_000));
    await bar(page).waitFor();
    expect(told).toHaveLength(2);
    expect(told[1]).toBe(told[0]);

    await page.reload();
    await page.getByRole('heading', { name: 'Control Dashboard' }).waitFor();
    expect(await names(page)).toEqual(['Typed first', 'Typed after']);
  });
});

describe('two tabs of the page', () => {
  const notice = (page: Page) => page.getByRole('alertdialog');
  it('the second tab says the library is open in the first and takes it over on request; the first stops saving, and takes it back when the second closes', async () => {
    const { page: first, context } = await h.newPage({ width: 1280, height: 900 });
    await first.goto(h.baseUrl);
    await addNote(first, 'From the first tab');

    const second = await context.newPage();
    await second.setViewportSize({ width: 1280, height: 900 });
    await second.goto(h.baseUrl);
    await notice(second).getByRole('heading', { name: 'Open in another tab' }).waitFor();
    await addNote(first, 'Also from the first');
    await expect.poll(() => names(second)).toEqual(['From the first tab', 'Also from the first']);

    await notice(second).getByRole('button', { name: 'Use the library here' }).click();
    await notice(second).waitFor({ state: 'detached' });
    await notice(first).getByRole('heading', { name: 'Opened in another tab' }).waitFor();
    await sidebarItem(second, 'A - Assets').click();
    await second.getByTestId('explorer-items').getByText('Also from the first').waitFor();
    await addNote(second, 'From the second tab');
    // the first tab, covered by its notice, writes nothing over it
    await first.waitForTimeout(300);
    expect(await names(first)).toEqual(['From the first tab', 'Also from the first', 'From the second tab']);

    await second.close();
    await notice(first).waitFor({ state: 'detached' });
    await sidebarItem(first, 'A - Assets').click();
    await first.getByTestId('explorer-items').getByText('From the second tab').waitFor();
    await addNote(first, 'Back in the first');
    expect(await first.evaluate((k) => Object.keys(JSON.parse(localStorage.getItem(k)!).notes).length, STATE_KEY)).toBe(4);
  });
});
