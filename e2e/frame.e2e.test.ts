import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './browser';
import { acceptDialogs } from './pageTools';
import { RESULTS_PAGE } from '../ui/app/SearchResults';

const KEY = 'zyx_ai_state';
const h = useHarness();

const viewTitle = (page: Page, title: string) => page.locator('header h1', { hasText: title });
const saved = (page: Page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), KEY);

function note(id: string, over: Record<string, unknown> = {}) {
  return { id, name: id, description: '', path: 'A', component: 'A', tags: [], createdAt: '2025-01-01T00:00:00.000Z', modifiedAt: '2025-01-01T00:00:00.000Z', ...over };
}

function library(notes: ReturnType<typeof note>[], over: Record<string, unknown> = {}) {
  return JSON.stringify({
    notes: Object.fromEntries(notes.map((n) => [n.id, n])),
    cSheets: {},
    folders: ['A', 'B', 'C', 'D', 'E'],
    activeView: 'B',
    dashboardLogoUrl: null,
    settings: { useDirectSync: false, componentPaths: { A: 'A' }, enableAI: false },
    ...over,
  });
}

async function dropOnSidebarItem(page: Page, label: string, noteId: string) {
  const dt = await page.evaluateHandle((id) => {
    const d = new DataTransfer();
    d.setData('text/plain', id);
    return d;
  }, noteId);
  const item = page.getByTestId('sidebar').getByRole('button', { name: label });
  await item.dispatchEvent('dragover', { dataTransfer: dt });
  await item.dispatchEvent('drop', { dataTransfer: dt });
}

describe('the frame in a browser', () => {
  it('a fresh start shows the dashboard frame and writes the fresh state', async () => {
    const { page } = await h.newPage();
    await page.goto(h.baseUrl);
    await expect(page.title()).resolves.toBe('Kelvado | Knowledge Engine');
    await viewTitle(page, 'Control Dashboard').waitFor();
    await page.getByAltText('Kelvado Logo').waitFor();
    expect(await saved(page)).toEqual({
      notes: {},
      cSheets: {},
      folders: ['A', 'B', 'C', 'D', 'E'],
      activeView: 'DASHBOARD',
      dashboardLogoUrl: null,
      settings: { useDirectSync: false, obsidianVaultPath: null, componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: false },
    });
  });

  it('a saved library is restored and the start is always on the dashboard', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: library([note('n1')]) } });
    await page.goto(h.baseUrl);
    await viewTitle(page, 'Control Dashboard').waitFor();
    // The first save comes once the tab holds the library, a moment after the first render.
    await expect.poll(async () => (await saved(page)).activeView).toBe('DASHBOARD');
    expect(Object.keys((await saved(page)).notes)).toEqual(['n1']);
  });

  it('searches names, descriptions, bodies and tags, and shows no results for spaces', async () => {
    const notes = [
      note('n1', { name: 'Entropy basics' }),
      note('n2', { name: 'Second', description: 'on ENTROPY' }),
      note('n3', { name: 'Third', content: 'body about entropy' }),
      note('n4', { name: 'Fourth', tags: ['Entropy'] }),
      note('n5', { name: 'Unrelated' }),
    ];
    const { page } = await h.newPage({ storage: { [KEY]: library(notes) } });
    await page.goto(h.baseUrl);
    const search = page.getByPlaceholder('Search imported notes...');
    await search.fill('entropy');
    await page.getByRole('heading', { name: 'Search Results (4)' }).waitFor();
    expect(await page.getByTestId('search-result').allInnerTexts()).toEqual([
      expect.stringContaining('Entropy basics'),
      expect.stringContaining('Second'),
      expect.stringContaining('Third'),
      expect.stringContaining('#Entropy'),
    ]);
    await search.fill('   ');
    await page.getByRole('heading', { name: 'Search Results (0)' }).waitFor();
    await page.getByText('No matches found for "   "').waitFor();
  });

  it('long result lists render a page at a time and grow as the list scrolls', async () => {
    const many = Array.from({ length: 150 }, (_, i) => note(`m${i}`, { name: `Match ${i}` }));
    const { page } = await h.newPage({ storage: { [KEY]: library(many) } });
    await page.goto(h.baseUrl);
    await page.getByPlaceholder('Search imported notes...').fill('match');
    await page.getByRole('heading', { name: 'Search Results (150)' }).waitFor();
    const cards = page.getByTestId('search-result');
    expect(await cards.count()).toBeLessThan(150);
    // A scroll to the end for each page, and some to spare.
    for (let i = 0; i < 150 / RESULTS_PAGE + 5 && (await cards.count()) < 150; i++) {
      await page.getByTestId('body').evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await page.waitForTimeout(100);
    }
    expect(await cards.count()).toBe(150);
    await expect(cards.last().innerText()).resolves.toContain('Match 149');
  });

  it('a search hit opens the note\'s view, clears the search and then opens the editor on the note', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: library([note('e1', { name: 'Old idea', component: 'E', path: 'E/Archive' })]) } });
    await page.goto(h.baseUrl);
    await page.getByPlaceholder('Search imported notes...').fill('old');
    await page.getByTestId('search-result').click();
    await viewTitle(page, 'Archives').waitFor();
    expect(await page.getByPlaceholder('Search imported notes...').inputValue()).toBe('');
    await page.getByTitle('Add to E').waitFor();
    // The editor follows once the view is shown, on the note that was hit.
    const editor = page.getByRole('dialog');
    await editor.waitFor();
    expect(await editor.locator('input').first().inputValue()).toBe('Old idea');
  });

  it('a narrow window has no search field, a menu button, and closes the sidebar after navigating', async () => {
    const { page } = await h.newPage({ width: 600, height: 800 });
    await page.goto(h.baseUrl);
    await page.getByRole('button', { name: 'Menu' }).waitFor();
    expect(await page.getByPlaceholder('Search imported notes...').isVisible()).toBe(false);
    const sidebar = page.getByTestId('sidebar');
    expect(await sidebar.getAttribute('data-open')).toBe('true');
    await sidebar.getByRole('button', { name: 'A - Assets' }).click();
    await viewTitle(page, 'Knowledge Atomics').waitFor();
    expect(await sidebar.getAttribute('data-open')).toBe('false');
    await page.waitForFunction(() => document.querySelector('[data-testid=sidebar]')!.getBoundingClientRect().right <= 0);
  });

  it('a note dropped on E is archived and stays archived after a reload; other items take no drops', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: library([note('n1', { path: 'A/x' })]) } });
    await page.goto(h.baseUrl);
    await viewTitle(page, 'Control Dashboard').waitFor();
    await dropOnSidebarItem(page, 'B - Blocks', 'n1');
    expect((await saved(page)).notes.n1.component).toBe('A');
    await dropOnSidebarItem(page, 'E - End', 'n1');
    await page.waitForFunction((k) => JSON.parse(localStorage.getItem(k)!).notes.n1.component === 'E', KEY);
    await page.reload();
    await viewTitle(page, 'Control Dashboard').waitFor();
    const state = await saved(page);
    expect(state.notes.n1).toMatchObject({ component: 'E', path: 'E/Archive' });
    expect(state.folders).toEqual(['A', 'B', 'C', 'D', 'E', 'E/Archive']);
  });

  it('when storage refuses writes, the page keeps working, the old text stays and the user is told once', async () => {
    const original = library([note('n1'), note('n2')]);
    const { page, context } = await h.newPage({ storage: { [KEY]: original } });
    await context.addInitScript(() => {
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key: string, value: string) {
        if (key === 'zyx_ai_state') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        return setItem.call(this, key, value);
      };
    });
    const dialogs = acceptDialogs(page);
    await page.goto(h.baseUrl);
    await viewTitle(page, 'Control Dashboard').waitFor();
    await dropOnSidebarItem(page, 'E - End', 'n1');
    await dropOnSidebarItem(page, 'E - End', 'n2');
    await page.getByTestId('sidebar').getByRole('button', { name: 'E - End' }).click();
    await viewTitle(page, 'Archives').waitFor();
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0]).toContain('no longer being saved');
    expect(await page.evaluate((k) => localStorage.getItem(k), KEY)).toBe(original);
  });

  it('when the browser blocks site data, the page still starts and says once that nothing is saved', async () => {
    const { page, context } = await h.newPage();
    await context.addInitScript(() => {
      Object.defineProperty(window, 'localStorage', {
        configurable: true,
        get() {
          throw new DOMException("Failed to read the 'localStorage' property from 'Window': Access is denied for this document.", 'SecurityError');
        },
      });
    });
    const dialogs = acceptDialogs(page);
    await page.goto(h.baseUrl);
    await viewTitle(page, 'Control Dashboard').waitFor();
    await page.getByTestId('sidebar').getByRole('button', { name: 'A - Assets' }).click();
    await viewTitle(page, 'Knowledge Atomics').waitFor();
    expect(dialogs).toHaveLength(1);
    expect(dialogs[0]).toContain('nothing of this run is saved');
  });
});
