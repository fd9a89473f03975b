// One user's road across the pieces, from a fresh browser: settings, an extraction from pasted
// text synced into the library, the export of those notes as a ZIP and into the vault folder,
// a protocol built with a JSON import, and the production build of its project.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { readZipEntries } from '../ui/services/zipEntries.testutil';
import { useHarness } from './browser';
import { acceptDialogs, privateFolderFiles, privateFolderPicker, savedState, standInGemini, STATE_KEY as KEY } from './pageTools';

const h = useHarness();
const SHOTS = process.env.INTEGRATION_SHOTS;

const shot = async (page: Page, name: string) => {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
};

/** The page's failures: console errors and uncaught exceptions. */
function watchFailures(page: Page): string[] {
  const failures: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'error') failures.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => failures.push(`pageerror: ${e.message}`));
  return failures;
}

const TREE = [
  {
    title: 'Optics',
    description: 'Light and lenses',
    concepts: [
      { name: 'Refraction', description: 'Bending of light' },
      { name: 'Focal length', description: 'Where rays meet' },
    ],
  },
];

const STRUCTURE = [{ title: 'Mechanics', sections: [{ name: 'Forces', items: [{ name: 'Newton', description: 'Second law' }] }] }];

describe('a new user across the pieces', () => {
  it('settings, extraction synced into A/B, exported as ZIP and into the vault, a protocol with a JSON import, its production build', async () => {
    const { page, context } = await h.newPage();
    await privateFolderPicker(context);
    const failures = watchFailures(page);
    const dialogs = acceptDialogs(page);
    const gemini = await standInGemini(page, [
      JSON.stringify(TREE),
      JSON.stringify({ classifications: [{ name: 'Refraction', topic: 'Physics' }] }),
      JSON.stringify({ classifications: [{ name: 'Newton', topic: 'Physics' }] }),
    ]);
    await page.goto(h.baseUrl);
    await shot(page, '01-dashboard');

    // Settings: vault on, picked, engine on with a key, a sub-path.
    await page.getByTitle('Settings').click();
    const settings = page.getByRole('dialog', { name: 'System Settings' });
    await settings.getByRole('switch', { name: 'Direct Vault Access' }).click();
    await settings.getByRole('button', { name: 'Select Vault' }).click();
    await expect.poll(() => settings.getByLabel('Vault Root Location').inputValue()).toBe('MyVault');
    await settings.getByRole('switch', { name: 'Advanced AI Engine' }).click();
    await settings.getByLabel('Gemini API Key').fill('AIza-user');
    await settings.getByLabel('Sub-path A').fill('Knowledge\\Atoms');
    await shot(page, '02-settings');
    await settings.getByRole('button', { name: 'Save Changes' }).click();
    await settings.waitFor({ state: 'detached' });
    expect((await savedState(page)).settings).toMatchObject({
      useDirectSync: true,
      obsidianVaultPath: 'MyVault',
      enableAI: true,
      apiKey: 'AIza-user',
      componentPaths: { A: 'Knowledge/Atoms', B: 'B' },
    });

    // Extraction from pasted text, synced into A and B.
    await page.getByRole('button', { name: 'AI Extraction' }).click();
    await page.getByPlaceholder('Paste content to analyze...').fill('Notes on optics');
    await page.getByRole('button', { name: 'Start Extraction' }).click();
    await page.getByTestId('extraction-sandbox').waitFor();
    await shot(page, '03-extraction');
    await page.getByRole('button', { name: 'Sync to Library' }).click();
    await page.getByRole('heading', { name: 'AI Extraction' }).waitFor({ state: 'detached' });
    expect(gemini.map((call) => call.model)).toEqual(['gemini-3-pro-preview', 'gemini-3-flash-preview']);
    await expect(page.getByTestId('count-A').textContent()).resolves.toBe('2');
    await expect(page.getByTestId('count-B').textContent()).resolves.toBe('1');

    // The sync selection: the ZIP, then straight into the vault folder.
    await page.getByRole('button', { name: 'Sync to Obsidian' }).click();
    let sync = page.getByRole('dialog', { name: 'Sync Selection' });
    await shot(page, '04-sync');
    const [download] = await Promise.all([page.waitForEvent('download'), sync.getByRole('button', { name: /Download ZIP/ }).click()]);
    await sync.waitFor({ state: 'detached' });
    const names = readZipEntries(readFileSync((await download.path())!)).map((e) => e.name);
    expect(names).toEqual(['Knowledge/', 'Knowledge/Atoms/', 'Knowledge/Atoms/Refraction.md', 'Knowledge/Atoms/Focal length.md', 'B/', 'B/Optics.md']);

    await page.getByRole('button', { name: 'Sync to Obsidian' }).click();
    sync = page.getByRole('dialog', { name: 'Sync Selection' });
    await sync.getByRole('button', { name: /Export to Obsidian/ }).click();
    await sync.waitFor({ state: 'detached' });
    await expect.poll(() => dialogs.at(-1)).toBe('Deep Sync Complete: Vault updated directly.');
    expect(Object.keys(await privateFolderFiles(page)).sort()).toEqual(['B/Optics.md', 'Knowledge/Atoms/Focal length.md', 'Knowledge/Atoms/Refraction.md']);

    // A protocol with a JSON import, saved; its project built as a production package.
    await page.getByRole('button', { name: 'New Control Sheet' }).click();
    await page.getByRole('tab', { name: '2. Sources' }).click();
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'Import JSON' }).click();
    await (await chooser).setFiles({ name: 'structure.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(STRUCTURE)) });
    await page.getByRole('button', { name: 'Confirm Sources & Sync Hierarchy' }).waitFor();
    await shot(page, '05-protocol-import');
    await page.getByRole('button', { name: 'Confirm Sources & Sync Hierarchy' }).click();
    await page.getByTestId('linked-blocks').getByText('Mechanics').waitFor();
    await page.getByRole('tab', { name: '4. Delivery' }).click();
    await page.getByPlaceholder('Project Name...').fill('Mechanics exam');
    await page.getByRole('button', { name: 'Initialize Control' }).click();
    await page.locator('header h1', { hasText: 'Control Dashboard' }).waitFor();
    await shot(page, '06-dashboard-after');

    const row = page.locator('li', { has: page.getByTitle('Build Delivery (Production)') }).filter({ hasText: 'Mechanics exam' });
    await row.getByTitle('Build Delivery (Production)').click();
    const studio = page.getByRole('dialog', { name: 'Production Studio' });
    await shot(page, '07-studio');
    const [pkg] = await Promise.all([page.waitForEvent('download'), studio.getByRole('button', { name: 'Build Delivery' }).click()]);
    const built = JSON.parse(readFileSync((await pkg.path())!, 'utf8'));
    expect(built).toMatchObject({ title: 'Mechanics exam', description: 'Derived from Protocol: Mechanics' });
    expect(built.sections.map((s: { type: string; title: string }) => [s.type, s.title])).toEqual([
      ['intent', 'Strategic Intent'],
      ['structure', 'Mechanics'],
    ]);
    await studio.waitFor({ state: 'hidden' });

    expect(failures).toEqual([]);
  });
});

describe('records the vault import writes, across the other pieces', () => {
  it('imported protocols without media or delivery and notes with ids Object carries work in every view, the export and the production build', async () => {
    const at = '2025-01-01T00:00:00.000Z';
    const n = (id: string, over: Record<string, unknown>) => ({ id, name: id, description: '', path: 'A', component: 'A', tags: [], createdAt: at, modifiedAt: at, ...over });
    const notes = [
      n('constructor', { name: 'Ctor asset', content: 'Body of ctor' }),
      n('__proto__', { name: 'Proto asset' }),
      n('toString', { name: 'Block ts', component: 'B', path: 'B', assetIds: ['constructor', 'valueOf'], subBlockIds: ['hasOwnProperty'] }),
      n('proj', { name: 'Imported project', component: 'D', path: 'D', description: 'Derived from Protocol: Imported protocol', assignments: { constructor: 'memorized', valueOf: 'practiced' }, linkedNoteIds: [], status: 'active' }),
    ];
    const state = {
      notes: Object.fromEntries(notes.map((x) => [x.id, x])),
      cSheets: { sheet1: { id: 'sheet1', name: 'Imported protocol', path: 'C', intent: { statement: 'S', mission: 'M', vision: 'V', questions: [] }, blocks: [] } },
      folders: ['A', 'B', 'C', 'D', 'E'],
      activeView: 'DASHBOARD',
      dashboardLogoUrl: null,
      settings: { useDirectSync: true, obsidianVaultPath: 'MyVault', componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: false },
    };
    const { page } = await h.newPage({ storage: { [KEY]: JSON.stringify(state) } });
    const failures = watchFailures(page);
    const dialogs = acceptDialogs(page);
    await page.goto(h.baseUrl);
    await shot(page, '11-imported-dashboard');
    for (const item of ['A - Assets', 'B - Blocks', 'C - Control', 'D - Delivery', 'E - End', 'Dashboard']) {
      await page.getByTestId('sidebar').getByRole('button', { name: item }).click();
    }
    await page.getByPlaceholder('Search imported notes...').fill('asset');
    await page.getByRole('heading', { name: 'Search Results (2)' }).waitFor();
    await page.getByTestId('search-result').filter({ hasText: 'Ctor asset' }).click();
    const editor = page.getByRole('dialog');
    await editor.waitFor();
    await shot(page, '12-imported-editor');
    await editor.getByRole('button', { name: /^(Save|Update) / }).click();
    await editor.waitFor({ state: 'detached' });
    await page.getByTestId('sidebar').getByRole('button', { name: 'Dashboard' }).click();

    await page.getByRole('button', { name: 'Sync to Obsidian' }).click();
    const sync = page.getByRole('dialog', { name: 'Sync Selection' });
    await shot(page, '13-imported-sync');
    const [zip] = await Promise.all([page.waitForEvent('download'), sync.getByRole('button', { name: /Download ZIP/ }).click()]);
    const names = readZipEntries(readFileSync((await zip.path())!)).map((e) => e.name);
    expect(names).toContain('C/Imported protocol.md');

    const row = page.locator('li', { has: page.getByTitle('Build Delivery (Production)') }).filter({ hasText: 'Imported project' });
    await row.getByTitle('Build Delivery (Production)').click();
    const studio = page.getByRole('dialog', { name: 'Production Studio' });
    const [pkg] = await Promise.all([page.waitForEvent('download'), studio.getByRole('button', { name: 'Build Delivery' }).click()]);
    const built = JSON.parse(readFileSync((await pkg.path())!, 'utf8'));
    expect(built.vault_stats).toEqual({ total_notes: 2, memorized: 1, practiced: 1, understood: 0 });
    await expect.poll(() => dialogs.at(-1)).toMatch(/^Production Build Complete!/);
    expect(failures).toEqual([]);
  });
});
