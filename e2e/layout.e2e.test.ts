// Every view and dialog at the window's opening size (800 x 600) and at 1280 x 900, read by the
// boxes' geometry: nothing scrolls sideways, the texts the user must read show whole, the
// fields keep a usable width and the named controls lie apart. A picture of each is kept
// under test-results/layout/.
import { mkdirSync, writeFileSync } from 'node:fs';
import { describe, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './browser';
import { NO_FAULTS, probeLayout, type LayoutChecks } from './layoutProbe';
import { privateFolderPicker, standInGemini, STATE_KEY } from './pageTools';
import { LAYOUT_LIBRARY, LAYOUT_TREE, PROJECT_NAME, VIEW_SPECS } from './layoutViews';

const h = useHarness();
vi.setConfig({ testTimeout: 120_000 });
const SIZES: [number, number][] = [
  [800, 600],
  [1280, 900],
];

type Open = (page: Page) => Promise<void>;

const nav = (label: string): Open => async (page) => {
  await page.getByTestId('sidebar').getByRole('button', { name: label }).click();
};

const VIEWS: [string, Open, LayoutChecks][] = [
  ['dashboard', async () => {}, VIEW_SPECS.dashboard],
  ['A view', nav('A - Assets'), VIEW_SPECS.explorer('Knowledge Atomics')],
  ['B view', nav('B - Blocks'), VIEW_SPECS.explorer('Structure Blocks')],
  ['C view', nav('C - Control'), VIEW_SPECS.explorer('Control Protocols')],
  ['D view', nav('D - Delivery'), VIEW_SPECS.explorer('Active Deliveries')],
  ['E view', nav('E - End'), VIEW_SPECS.explorer('Archives')],
  ['save bar', async (page) => {
    // the storage refuses from now on, so the change of view is not saved
    await page.evaluate(() => {
      Storage.prototype.setItem = () => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      };
    });
    await nav('A - Assets')(page);
    await page.getByTestId('save-bar').waitFor();
  }, VIEW_SPECS.saveBar],
  ['note editor', async (page) => {
    await nav('A - Assets')(page);
    await page.getByTitle('Add to A').click();
  }, VIEW_SPECS.noteEditor],
  ['protocol editor', async (page) => {
    await page.getByRole('button', { name: 'New Control Sheet' }).click();
  }, VIEW_SPECS.protocolEditor],
  ['protocol viewer', async (page) => {
    await page.getByRole('button', { name: /Heat protocol/ }).first().click();
  }, VIEW_SPECS.protocolViewer],
  ['project workspace', async (page) => {
    await page.locator('li', { hasText: PROJECT_NAME }).first().click();
    await page.getByRole('heading', { name: PROJECT_NAME }).waitFor();
  }, VIEW_SPECS.project],
  ['extraction source form', async (page) => {
    await page.getByRole('button', { name: 'AI Extraction' }).click();
  }, VIEW_SPECS.extractionForm],
  ['extraction results', async (page) => {
    await standInGemini(page, ['```json\n' + JSON.stringify(LAYOUT_TREE) + '\n```']);
    await page.getByRole('button', { name: 'AI Extraction' }).click();
    await page.getByPlaceholder('Paste content to analyze...').fill('Thermodynamics notes');
    await page.getByRole('button', { name: 'Start Extraction' }).click();
    await page.getByTestId('extraction-sandbox').waitFor();
  }, VIEW_SPECS.extractionResults],
  ['sync selection', async (page) => {
    await page.getByText('Sync to Obsidian').click();
  }, VIEW_SPECS.sync],
  ['settings', async (page) => {
    await page.getByTitle('Settings').click();
  }, VIEW_SPECS.settings],
  ['vault browser', async (page) => {
    await page.getByTitle('Settings').click();
    const settings = page.getByRole('dialog', { name: 'System Settings' });
    await settings.getByRole('button', { name: /Select Vault/ }).click();
    await settings.getByRole('button', { name: 'Folder for A' }).click();
    await page.getByRole('dialog', { name: 'Vault Browser' }).waitFor();
  }, VIEW_SPECS.vaultBrowser],
  ['production studio', async (page) => {
    await page.getByTitle('Build Delivery (Production)').first().click();
  }, VIEW_SPECS.production],
  ['live assessment', async (page) => {
    await page.getByRole('button', { name: /Full Vault Test/ }).click();
  }, VIEW_SPECS.audit],
];

const CASES = [
  ...VIEWS.flatMap(([view, open, checks]) => SIZES.map(([w, hgt]) => [view, w, hgt, open, checks] as const)),
  // From 1024 pixels the sidebar is open and the source panel stands beside the columns: the narrowest columns.
  ...VIEWS.filter(([view]) => view === 'project workspace').map(([view, open, checks]) => [view, 1024, 768, open, checks] as const),
];

describe('views and dialogs by their geometry', () => {
  it.concurrent.for(CASES)('%s at %i x %i: no sideways scrolling, nothing cut, narrow or overlapping', async ([view, width, height, open, checks], { expect }) => {
    const { page, context } = await h.newPage({ width, height, storage: { [STATE_KEY]: JSON.stringify(LAYOUT_LIBRARY) } });
    page.setDefaultTimeout(30_000);
    await privateFolderPicker(context);
    page.on('dialog', (d) => void d.accept());
    await page.goto(h.baseUrl);
    await page.getByRole('heading', { name: 'Control Dashboard' }).waitFor();
    await open(page);
    if (checks.scope) await page.locator(checks.scope).last().waitFor();
    // past the dialogs' opening zoom and the sidebar's width change
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));
    await page.waitForTimeout(350);
    mkdirSync('test-results/layout', { recursive: true });
    await page.screenshot({ path: `test-results/layout/${view.replace(/ /g, '-')}-${width}x${height}.png` });
    const faults = await page.evaluate(probeLayout, checks);
    writeFileSync(`test-results/layout/${view.replace(/ /g, '-')}-${width}x${height}.json`, JSON.stringify(faults, null, 1));
    expect(faults).toEqual({ size: [width, height], ...NO_FAULTS });
  });
});
