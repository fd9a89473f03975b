// The extraction dialog on the built page in chromium, with Gemini and the book catalogues
// answered per test by page.route stand-ins (each asserted to have been hit).
import { closeSync, mkdtempSync, openSync, rmSync, truncateSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './browser';
import { acceptDialogs, savedState, standInGemini, standInJson, STATE_KEY as KEY } from './pageTools';

const API_KEY = 'e2e-key';
const h = useHarness();

function library(over: Record<string, unknown> = {}) {
  return JSON.stringify({
    notes: {},
    cSheets: {},
    folders: ['A', 'B', 'C', 'D', 'E', 'A/Chemistry'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: { useDirectSync: false, componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: true, apiKey: API_KEY },
    ...over,
  });
}

const row = (page: Page, key: string) => page.locator(`[data-key="${key}"]`).first();

async function openDialog(page: Page) {
  await page.goto(h.baseUrl);
  await page.getByRole('button', { name: 'AI Extraction' }).click();
  await page.getByRole('heading', { name: 'AI Extraction' }).waitFor();
}

const tree = [
  {
    chapter: 'Thermodynamics',
    summary: 'Heat and work',
    concepts: [
      { name: 'Entropy', description: 'A measure of disorder' },
      { name: 'Enthalpy', description: 'Heat content' },
    ],
    sections: [{ title: 'Kinetics', concepts: [{ name: 'Rate law', description: 'Speed of reaction' }] }],
  },
];

describe('the extraction dialog', () => {
  it('extracts pasted text, edits, cites from an ISBN, tags, exports and syncs into the library', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: library() } });
    const alerts = acceptDialogs(page);
    const gemini = await standInGemini(page, [
      '```json\n' + JSON.stringify(tree) + '\n```',
      'Doe, J. (2020). Chemistry. Pub.',
      JSON.stringify({ classifications: [{ name: 'Entropy S', topic: 'Physics' }] }),
    ]);
    const google = await standInJson(page, 'https://www.googleapis.com/books/**', { totalItems: 0 });
    const openLibrary = await standInJson(page, 'https://openlibrary.org/**', {
      'ISBN:9783161484100': { title: 'Chemistry', authors: [{ name: 'J. Doe' }], publishers: [{ name: 'Pub' }], publish_date: '2020', url: 'https://ol/x' },
    });
    await openDialog(page);

    await page.getByPlaceholder('Paste content to analyze...').fill('Thermodynamics and kinetics notes');
    await page.getByRole('button', { name: 'Start Extraction' }).click();
    await page.getByTestId('extraction-sandbox').waitFor();
    expect(gemini[0].model).toBe('gemini-3-pro-preview');
    expect(gemini[0].key).toBe(API_KEY);
    expect(gemini[0].body.contents[0].parts[0].text).toContain('TARGET CONTENT:\n  Thermodynamics and kinetics notes\n  ');
    await expect(page.getByText('Apply Citation & Tags to Selected (5)').count()).resolves.toBe(1);

    // deselect the child section with its concept, rename the first concept
    await row(page, 'r0.s0').getByRole('button').first().click();
    await page.getByText('Apply Citation & Tags to Selected (3)').waitFor();
    await row(page, 'r0.c0').getByRole('textbox').fill('Entropy S');

    await page.getByLabel('Citation source type').selectOption('ISBN');
    await page.getByPlaceholder('Paste citation source info...').fill('978-3-16-148410-0');
    await page.getByRole('button', { name: 'Generate' }).click();
    await page.getByTestId('extraction-citation').getByText('Doe, J. (2020). Chemistry. Pub.').waitFor();
    expect(google).toEqual(['https://www.googleapis.com/books/v1/volumes?q=isbn:9783161484100']);
    expect(openLibrary).toEqual(['https://openlibrary.org/api/books?bibkeys=ISBN:9783161484100&jscmd=data&format=json']);
    expect(gemini[1].body.contents[0].parts[0].text).toContain('[METADATA FROM OPEN LIBRARY API]\n\n      Title: Chemistry\n');
    expect(gemini[1].body.tools).toBeUndefined();

    await page.getByPlaceholder('Tags (comma separated)... e.g. Quantum, Physics').fill('e2e, chem');
    await page.getByRole('button', { name: 'Apply Citation & Tags to Selected (3)' }).click();
    await expect.poll(() => alerts).toEqual(['Applied metadata to 3 items.']);
    await row(page, 'r0.c0').getByText('#chem').waitFor();

    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export JSON' }).click()]);
    expect(download.suggestedFilename()).toMatch(/^extraction_\d+\.json$/);
    const exported = await download.path().then((p) => import('node:fs').then((fs) => fs.readFileSync(p!, 'utf8')));
    const renamed = structuredClone(tree);
    renamed[0].concepts[0].name = 'Entropy S';
    expect(exported).toBe(JSON.stringify(renamed, null, 2));

    await page.getByLabel('Atomics (A) Path:').selectOption('A/Chemistry');
    await page.getByRole('button', { name: 'Sync to Library' }).click();
    await page.getByRole('heading', { name: 'AI Extraction' }).waitFor({ state: 'detached' });
    expect(gemini[2].model).toBe('gemini-3-flash-preview');
    expect(gemini[2].body.contents[0].parts[0].text).toContain('[{"name":"Entropy S","description":"A measure of disorder"},{"name":"Enthalpy","description":"Heat content"}]');

    const state = await savedState(page);
    const notes = Object.values(state.notes) as Record<string, unknown>[];
    const assets = notes.filter((n) => n.component === 'A');
    const blocks = notes.filter((n) => n.component === 'B');
    expect(assets.map((a) => [a.name, a.topic, a.path, a.tags, a.bibliography])).toEqual([
      ['Entropy S', 'Physics', 'A/Chemistry', ['e2e', 'chem'], 'Doe, J. (2020). Chemistry. Pub.'],
      ['Enthalpy', 'Thermodynamics', 'A/Chemistry', ['e2e', 'chem'], 'Doe, J. (2020). Chemistry. Pub.'],
    ]);
    expect(blocks).toHaveLength(1);
    expect(blocks[0]).toMatchObject({ name: 'Thermodynamics', description: 'Heat and work', path: 'B', assetIds: assets.map((a) => a.id), subBlockIds: [] });

    // the new notes are found by their tag, each under its folder
    await page.getByPlaceholder('Search imported notes...').fill('e2e');
    await page.getByRole('heading', { name: 'Search Results (3)' }).waitFor();
    const results = await page.getByTestId('search-result').allInnerTexts();
    const pathOf = (name: string) => results.find((r) => r.split('\n').includes(name))?.trim().split('\n').pop();
    expect([pathOf('Entropy S'), pathOf('Enthalpy'), pathOf('Thermodynamics')]).toEqual(['A/Chemistry', 'A/Chemistry', 'B']);
  });

  it('with the engine off, the start shows the disabled alert and asks nothing', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: library({ settings: { useDirectSync: false, componentPaths: {}, enableAI: false, apiKey: API_KEY } }) } });
    const alerts = acceptDialogs(page);
    const gemini = await standInGemini(page, []);
    await openDialog(page);
    await page.getByRole('button', { name: 'Start Extraction' }).click();
    await expect.poll(() => alerts).toEqual(["The Advanced AI Engine is currently disabled. Please enable it in 'System Settings' to use AI extraction."]);
    expect(gemini).toEqual([]);
  });

  it('an answer that is not a list: "Extraction failed. Please check the source."', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: library() } });
    const alerts = acceptDialogs(page);
    const gemini = await standInGemini(page, ['{"title":"one section"}']);
    await openDialog(page);
    await page.getByRole('button', { name: 'URL' }).click();
    await page.getByPlaceholder('Enter URL...').fill('https://example.org/article');
    await page.getByRole('button', { name: 'Start Extraction' }).click();
    await expect.poll(() => alerts).toEqual(['Extraction failed. Please check the source.']);
    expect(gemini).toHaveLength(1);
    expect(gemini[0].body.tools).toEqual([{ googleSearch: {} }]);
    await page.getByPlaceholder('Enter URL...').waitFor();
  });

  it('extracts a file in the scanned mode, its bytes inline', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: library() } });
    const gemini = await standInGemini(page, [JSON.stringify([{ title: 'Scanned page', concepts: [{ name: 'Seen', description: 'Visible' }] }])]);
    await openDialog(page);
    await page.getByRole('button', { name: 'File' }).click();
    await page.getByTestId('extraction-file-input').setInputFiles({ name: 'scan.png', mimeType: 'image/png', buffer: Buffer.from('PNGDATA') });
    await page.getByText('Ready to Extract').waitFor();
    await page.getByText('Scanned Document Mode (Force OCR)').click();
    await expect(page.locator('#forceOCR').isChecked()).resolves.toBe(true);
    await page.getByRole('button', { name: 'Start Extraction' }).click();
    await page.getByTestId('extraction-sandbox').waitFor();
    expect(gemini[0].model).toBe('gemini-2.0-flash-exp');
    const [prompt, inline] = gemini[0].body.contents[0].parts;
    expect(prompt.text).toContain('attached file (image/png).\n\n  CRITICAL INSTRUCTION - SCANNED DOCUMENT MODE:');
    expect(inline.inlineData).toEqual({ mimeType: 'image/png', data: Buffer.from('PNGDATA').toString('base64') });
    await expect(row(page, 'r0').getByRole('textbox').first().inputValue()).resolves.toBe('Scanned page');
  });

  it('refuses a file whose base64 would make the request too large before reading it, and sends nothing', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: library() } });
    const alerts = acceptDialogs(page);
    const gemini = await standInGemini(page, []);
    await openDialog(page);
    await page.getByRole('button', { name: 'File' }).click();
    // A sparse file on disk: the browser gets its path, not 16 MB pushed through the driver.
    const dir = mkdtempSync(join(tmpdir(), 'kelvado-extraction-'));
    const big = join(dir, 'big.mp4');
    closeSync(openSync(big, 'w'));
    truncateSync(big, 16_000_000);
    try {
      await page.getByTestId('extraction-file-input').setInputFiles(big);
      await expect.poll(() => alerts).toEqual(['This file is too large to send (over 15 MB).']);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    await page.getByText('Click to Upload File').waitFor();
    await expect(page.getByRole('button', { name: 'Start Extraction' }).isDisabled()).resolves.toBe(true);
    expect(gemini).toEqual([]);
  });
});
