// The editors and the protocol viewer in a plain browser under a user's mouse and keys, at the
// window's opening size (800 x 600) and at 1280 x 900: what the browser cannot do is not offered
// and what it can do works, the media type shows its labels whole, a list of matches opens where
// it is seen whole and choosing from it leaves the focus in its field. Pictures are kept under
// test-results/editor-input/.
import { mkdirSync } from 'node:fs';
import { describe, expect, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './browser';
import { listSight, selectShortfall } from './editorProbes';
import { LAYOUT_LIBRARY } from './layoutViews';
import { STATE_KEY } from './pageTools';
import { clickOn } from './realInput';

const h = useHarness();
vi.setConfig({ testTimeout: 120_000 });

const LIBRARY = structuredClone(LAYOUT_LIBRARY);
LIBRARY.cSheets.c1.media.push({ id: 'm2', type: 'pdf', path: '/home/me/heat-notes.pdf', name: 'Heat notes' });

const PICTURES = 'test-results/editor-input';
mkdirSync(PICTURES, { recursive: true });

async function open(width: number, height: number) {
  const { page } = await h.newPage({ width, height, storage: { [STATE_KEY]: JSON.stringify(LIBRARY) } });
  page.setDefaultTimeout(20_000);
  page.on('dialog', (d) => void d.accept());
  await page.goto(h.baseUrl);
  await page.getByRole('heading', { name: 'Control Dashboard' }).waitFor();
  return page;
}

const focusedPlaceholder = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute('placeholder') ?? document.activeElement?.tagName);

async function openBlockEditor(page: Page) {
  await clickOn(page, page.getByTestId('sidebar').getByRole('button', { name: 'B - Blocks' }));
  await clickOn(page, page.locator('[data-note-id="b1"]'));
  await page.getByRole('heading', { name: 'Edit Structure Block' }).waitFor();
}

describe.each([
  [800, 600],
  [1280, 900],
])('at %i x %i', (width, height) => {
  it('"Open in Browser" opens a web address in a new tab that cannot reach the page, and is not offered for a local file', async () => {
    const page = await open(width, height);
    await clickOn(page, page.getByRole('button', { name: /Heat protocol/ }).first());
    await clickOn(page, page.getByRole('button', { name: /Lecture page/ }));
    const opened = page.context().waitForEvent('page', { timeout: 5_000 });
    await clickOn(page, page.getByRole('button', { name: 'Open in Browser' }));
    const tab = await opened;
    await tab.waitForURL('https://example.com/heat');
    await expect(tab.evaluate(() => window.opener)).resolves.toBeNull();
    await tab.close();

    await clickOn(page, page.getByRole('button', { name: 'Close preview' }));
    await clickOn(page, page.getByRole('button', { name: /Heat notes/ }));
    await page.getByRole('dialog', { name: 'Previewing Resource' }).getByText('Heat notes').waitFor();
    await page.screenshot({ path: `${PICTURES}/local-pdf-preview-${width}x${height}.png` });
    await expect(page.getByRole('button', { name: 'Open in Browser' }).count()).resolves.toBe(0);
  });

  it('the media tab offers no file picker, takes a typed path, and its type shows every label whole', async () => {
    const page = await open(width, height);
    await clickOn(page, page.getByRole('button', { name: 'New Control Sheet' }));
    await clickOn(page, page.getByRole('tab', { name: '3. Media' }));
    await expect(page.getByTitle('Pick file from computer').count()).resolves.toBe(0);

    // The label gives the select the focus without opening it; the arrow keys go through the options.
    await clickOn(page, page.getByText('Type', { exact: true }));
    const shown: [string, number][] = [];
    for (let i = 0; i < 6; i++) {
      if (i > 0) await page.keyboard.press('ArrowDown');
      const label = await page.locator('#media-type').evaluate((s: HTMLSelectElement) => s.options[s.selectedIndex].text);
      await page.screenshot({ path: `${PICTURES}/media-type-${i}-${width}x${height}.png` });
      shown.push([label, Math.max(0, Math.round(await page.evaluate(selectShortfall, '#media-type')))]);
    }
    expect(shown).toEqual(['PDF Document', 'YouTube Video', 'Website URL', 'Local Video', 'Audio File', 'Image'].map((l) => [l, 0]));

    await clickOn(page, page.locator('#media-path'));
    await page.keyboard.type('/home/me/figure.png');
    await clickOn(page, page.getByRole('button', { name: 'Add Resource' }));
    await expect(page.getByTestId('media-list').textContent()).resolves.toContain('/home/me/figure.png');
  });

  it('the asset list of a block opened at the foot of the scrolled body is seen whole, and a chosen asset leaves the focus in the emptied field', async () => {
    const page = await open(width, height);
    await openBlockEditor(page);
    const field = page.getByPlaceholder('Search/Add assets...');
    // The field at the foot of the body's visible part.
    await field.evaluate((el) => {
      const body = el.closest('.overflow-y-auto')!;
      body.scrollTop += el.getBoundingClientRect().bottom - body.getBoundingClientRect().bottom + 2;
    });
    await clickOn(page, field);
    await page.keyboard.type('e');
    await page.getByRole('listbox').waitFor();
    await page.screenshot({ path: `${PICTURES}/asset-list-${width}x${height}.png` });
    const sight = (await page.evaluate(listSight, '[data-testid=links-A] [role=listbox]'))!;
    expect(sight.covered).toEqual([]);
    expect(sight.list.top).toBeGreaterThanOrEqual(sight.view.top - 1);
    expect(sight.list.bottom).toBeLessThanOrEqual(sight.view.bottom + 1);

    // By the pointer, then by the keys: each time the focus stays for the next name.
    await clickOn(page, page.getByRole('option', { name: 'Heat capacity' }));
    await expect(focusedPlaceholder(page)).resolves.toBe('Search/Add assets...');
    await expect(field.inputValue()).resolves.toBe('');
    await page.keyboard.type('gas');
    await page.getByRole('option', { name: 'Ideal gas law' }).waitFor();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await expect(focusedPlaceholder(page)).resolves.toBe('Search/Add assets...');
    await page.keyboard.type('free');
    await expect(field.inputValue()).resolves.toBe('free');
    await expect(page.getByTestId('chip-A').locator('span.truncate').allTextContents()).resolves.toEqual(['Entropy', 'Enthalpy', 'Heat capacity', 'Ideal gas law']);
  });

  it('a block chosen in the protocol editor\'s search leaves the focus in the emptied field', async () => {
    const page = await open(width, height);
    await clickOn(page, page.getByRole('button', { name: 'New Control Sheet' }));
    await clickOn(page, page.getByRole('tab', { name: '2. Sources' }));
    const field = page.getByPlaceholder('Find a block...');
    await clickOn(page, field);
    await page.keyboard.type('laws');
    await clickOn(page, page.getByTestId('block-results').getByRole('button', { name: 'Laws of thermodynamics' }));
    await page.getByTestId('linked-blocks').getByText('Laws of thermodynamics').first().waitFor();
    await expect(focusedPlaceholder(page)).resolves.toBe('Find a block...');
    await page.keyboard.type('Kinetics');
    await expect(field.inputValue()).resolves.toBe('Kinetics');
    await page.getByTestId('block-results').getByRole('button', { name: 'Create Block: "Kinetics"' }).waitFor();
  });
});
