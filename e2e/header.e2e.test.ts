import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './browser';
import { STATE_KEY } from './pageTools';

const h = useHarness();

const t = '2026-01-01T00:00:00.000Z';
const record = (id: string, component: string, over: Record<string, unknown> = {}) => ({
  id, name: id, description: '', path: component, component, tags: [], createdAt: t, modifiedAt: t, ...over,
});
// One protocol and one project, so the viewer and the workspace can be opened from their cards.
const LIBRARY = JSON.stringify({
  notes: {
    'Sheet One': record('Sheet One', 'C'),
    'Project One': record('Project One', 'D', { linkedNoteIds: [], assignments: {}, status: 'active' }),
  },
  cSheets: {
    'Sheet One': {
      id: 'Sheet One', name: 'Sheet One', path: 'C',
      intent: { statement: '', mission: '', vision: '', questions: [] },
      blocks: [], media: [], delivery: { name: 'Sheet One' },
    },
  },
  folders: ['A', 'B', 'C', 'D', 'E'],
  activeView: 'DASHBOARD',
  dashboardLogoUrl: null,
  settings: { useDirectSync: false, componentPaths: {}, enableAI: false },
});

const sidebar = (page: Page, label: string) => page.getByTestId('sidebar').getByRole('button', { name: label }).click();
// Every view, reached the way a user gets there, with the title its header must show.
const VIEWS: [string, (page: Page) => Promise<void>][] = [
  ['Control Dashboard', async () => {}],
  ['Knowledge Atomics', (page) => sidebar(page, 'A - Assets')],
  ['Structure Blocks', (page) => sidebar(page, 'B - Blocks')],
  ['Control Protocols', (page) => sidebar(page, 'C - Control')],
  ['Active Deliveries', (page) => sidebar(page, 'D - Delivery')],
  ['Archives', (page) => sidebar(page, 'E - End')],
  ['Build Protocol', async (page) => { await sidebar(page, 'C - Control'); await page.getByTitle('Add to C').click(); }],
  ['Protocol View', async (page) => { await sidebar(page, 'C - Control'); await page.getByText('Sheet One', { exact: true }).first().click(); }],
  ['Project Workspace', async (page) => { await sidebar(page, 'D - Delivery'); await page.getByText('Project One', { exact: true }).first().click(); }],
];

// The frame's header comes first; views have headers of their own further down.
const frameHeader = (page: Page) => page.locator('header').first();

async function headerLayout(page: Page) {
  return frameHeader(page).evaluate((header) => {
    const title = header.querySelector('h1')!;
    const input = header.querySelector('input')!;
    const style = getComputedStyle(input);
    const context = document.createElement('canvas').getContext('2d')!;
    context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    let right = 0;
    for (const child of header.children) right = Math.max(right, child.getBoundingClientRect().right);
    return {
      titleWhole: title.scrollWidth <= title.clientWidth,
      searchShown: input.getBoundingClientRect().width > 0,
      searchWidth: input.getBoundingClientRect().width,
      placeholderFits: input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) >= context.measureText(input.placeholder).width,
      right,
    };
  });
}

describe('the header in desktop windows', () => {
  it.each([800, 1024, 1280])('at %i px every view shows its whole title, the search field takes what is left and nothing leaves the window', async (width) => {
    const { page } = await h.newPage({ width, height: 600, storage: { [STATE_KEY]: LIBRARY } });
    await page.goto(h.baseUrl);
    await page.getByPlaceholder('Search imported notes...').waitFor();
    for (const [title, open] of VIEWS) {
      await page.getByTestId('sidebar').getByRole('button', { name: 'Dashboard' }).click();
      await open(page);
      await frameHeader(page).locator('h1', { hasText: title }).waitFor();
      const layout = await headerLayout(page);
      expect({ title, ...layout, searchWidth: layout.searchWidth <= 576 }).toMatchObject({
        title, titleWhole: true, searchShown: true, searchWidth: true,
      });
      expect(layout.right).toBeLessThanOrEqual(width);
      // From 1024 pixels there is room for the whole placeholder beside any title.
      if (width >= 1024) expect(layout.placeholderFits).toBe(true);
    }
    await page.getByRole('button', { name: 'AI Extraction' }).waitFor();
  }, 120_000);
});
