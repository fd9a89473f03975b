import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { useHarness } from './browser';

const KEY = 'zyx_ai_state';
const h = useHarness();

const saved = (page: Page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), KEY);
const sidebarItem = (page: Page, label: string) => page.getByTestId('sidebar').getByRole('button', { name: label });
const items = (page: Page) => page.getByTestId('explorer-items');
const noteCard = (page: Page, name: string) => items(page).locator('[data-note-id]', { hasText: name });
const folderCard = (page: Page, path: string) => items(page).locator(`[data-folder-path="${path}"]`);
const crumb = (page: Page, label: string) => page.getByRole('navigation', { name: 'Breadcrumb' }).getByRole('button', { name: label, exact: true });

async function cardButton(card: Locator, label: string) {
  await card.hover();
  await card.getByRole('button', { name: label }).click();
}

describe('filing notes in the folder explorer', () => {
  it('creates, moves, renames, archives and deletes a note, and keeps it all across a reload', async () => {
    const { page } = await h.newPage();
    await page.goto(h.baseUrl);
    await sidebarItem(page, 'A - Assets').click();

    // a note through the explorer's add button
    await page.getByRole('button', { name: 'Add Asset' }).click();
    await page.getByRole('heading', { name: 'New Atomic Asset' }).waitFor();
    await page.getByPlaceholder('Enter atomic asset name...').fill('Photon');
    await page.getByPlaceholder('Enrich this atomic asset...').fill('A quantum of light');
    await page.getByRole('button', { name: 'Save Atomic Asset' }).click();
    await expect(page.getByRole('dialog').count()).resolves.toBe(0);
    await noteCard(page, 'Photon').waitFor();

    // a sub-folder
    await page.getByRole('button', { name: 'New Folder' }).click();
    await page.getByPlaceholder('Folder name...').fill('  Optics ');
    await page.getByPlaceholder('Folder name...').press('Enter');
    await folderCard(page, 'A/Optics').waitFor();

    // a drop outside every target does nothing: the id is not pasted into the search field
    const search = page.getByPlaceholder('Search imported notes...');
    await noteCard(page, 'Photon').dragTo(search);
    await expect(search.inputValue()).resolves.toBe('');
    await noteCard(page, 'Photon').waitFor();

    // into the sub-folder with a real drag, then back up with the parent card
    await noteCard(page, 'Photon').dragTo(folderCard(page, 'A/Optics'));
    await expect(noteCard(page, 'Photon').count()).resolves.toBe(0);
    await folderCard(page, 'A/Optics').click();
    await noteCard(page, 'Photon').waitFor();
    expect(Object.values((await saved(page)).notes)).toMatchObject([{ name: 'Photon', path: 'A/Optics', component: 'A' }]);
    await noteCard(page, 'Photon').dragTo(page.getByTestId('parent-card'));
    await expect(noteCard(page, 'Photon').count()).resolves.toBe(0);
    await crumb(page, 'ROOT').click();
    await noteCard(page, 'Photon').waitFor();

    // the detail card follows the pointer after all that dragging
    await noteCard(page, 'Photon').hover();
    await expect(page.getByTestId('detail-card').textContent()).resolves.toContain('A quantum of light');

    // rename
    // while renamed the card shows a field in place of its name, so find it by its id
    const id = (await noteCard(page, 'Photon').getAttribute('data-note-id'))!;
    await cardButton(noteCard(page, 'Photon'), 'Rename');
    const field = items(page).locator(`[data-note-id="${id}"]`).getByRole('textbox');
    await expect(field.inputValue()).resolves.toBe('Photon');
    await field.fill('Photon particle');
    await field.press('Enter');
    await noteCard(page, 'Photon particle').waitFor();

    // archive: it leaves A and shows in E/Archive
    await cardButton(noteCard(page, 'Photon particle'), 'Archive');
    await expect(noteCard(page, 'Photon particle').count()).resolves.toBe(0);

    await page.reload();
    await sidebarItem(page, 'A - Assets').click();
    await folderCard(page, 'A/Optics').waitFor();
    await sidebarItem(page, 'E - End').click();
    await folderCard(page, 'E/Archive').click();
    await noteCard(page, 'Photon particle').waitFor();
    expect(Object.values((await saved(page)).notes)).toMatchObject([{ name: 'Photon particle', path: 'E/Archive', component: 'E' }]);

    // delete
    await cardButton(noteCard(page, 'Photon particle'), 'Delete');
    await expect(noteCard(page, 'Photon particle').count()).resolves.toBe(0);
    await page.reload();
    expect((await saved(page)).notes).toEqual({});
  });

  it('saves a block with a quick-created asset and sub-block, and reopens it after a reload', async () => {
    const { page } = await h.newPage();
    await page.goto(h.baseUrl);
    await sidebarItem(page, 'B - Blocks').click();
    await page.getByRole('button', { name: 'Add Block' }).click();
    await page.getByPlaceholder('Enter structure block name...').fill('Optics block');

    const assets = page.getByTestId('links-A');
    await assets.getByPlaceholder('Search/Add assets...').fill('Lens');
    await assets.getByRole('option', { name: '+ Create "Lens"' }).click();
    await assets.getByTestId('chip-A').filter({ hasText: 'Lens' }).waitFor();

    const blocks = page.getByTestId('links-B');
    await blocks.getByPlaceholder('Search/Add blocks...').fill('Prism set');
    await blocks.getByRole('option', { name: '+ Create "Prism set"' }).click();
    await blocks.getByTestId('chip-B').filter({ hasText: 'Prism set' }).waitFor();

    await page.getByRole('button', { name: 'Save Structure Block' }).click();
    await noteCard(page, 'Optics block').waitFor();
    await noteCard(page, 'Prism set').waitFor();

    const reopen = async () => {
      await noteCard(page, 'Optics block').click();
      await page.getByRole('heading', { name: 'Edit Structure Block' }).waitFor();
      await expect(page.getByTestId('chip-A').locator('span.truncate').allTextContents()).resolves.toEqual(['Lens']);
      await expect(page.getByTestId('chip-B').locator('span.truncate').allTextContents()).resolves.toEqual(['Prism set']);
      await page.getByRole('button', { name: 'Cancel' }).click();
    };
    await reopen();

    await page.reload();
    await sidebarItem(page, 'B - Blocks').click();
    await reopen();
    const notes = Object.values((await saved(page)).notes) as { name: string; id: string; component: string; path: string; assetIds?: string[]; subBlockIds?: string[] }[];
    const byName = Object.fromEntries(notes.map((n) => [n.name, n]));
    expect(byName['Lens']).toMatchObject({ component: 'A', path: 'A' });
    expect(byName['Optics block']).toMatchObject({ assetIds: [byName['Lens'].id], subBlockIds: [byName['Prism set'].id] });
  });
});

describe('the profile picture', () => {
  it('is stored reduced to 256 pixels and shows again after a reload', async () => {
    const seeded = JSON.stringify({
      notes: { a: { id: 'a', name: 'a', description: '', path: 'A', component: 'A', tags: [], topic: 'Physics', createdAt: '2025-01-01T00:00:00.000Z', modifiedAt: '2025-01-01T00:00:00.000Z' } },
      cSheets: {},
      folders: ['A', 'B', 'C', 'D', 'E'],
      activeView: 'DASHBOARD',
      dashboardLogoUrl: null,
      settings: { useDirectSync: false, componentPaths: {}, enableAI: false },
    });
    const { page } = await h.newPage({ storage: { [KEY]: seeded } });
    await page.goto(h.baseUrl);
    // a large noisy picture, made in the page, that would be megabytes as a data address
    const png = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 2400;
      c.height = 1800;
      const ctx = c.getContext('2d')!;
      const img = ctx.createImageData(c.width, c.height);
      for (let i = 0; i < img.data.length; i++) img.data[i] = (i * 2654435761) >>> 24;
      ctx.putImageData(img, 0, 0);
      return c.toDataURL('image/png').split(',')[1];
    });
    const buffer = Buffer.from(png, 'base64');
    expect(buffer.length).toBeGreaterThan(5_000_000);
    await page.getByTestId('logo-input').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer });

    const picture = page.getByRole('img', { name: 'User Profile' });
    await picture.waitFor();
    const size = () => picture.evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight]);
    await expect(size()).resolves.toEqual([256, 192]);
    const url = (await saved(page)).dashboardLogoUrl as string;
    expect(url.startsWith('data:image/jpeg;base64,')).toBe(true);
    expect(url.length).toBeLessThan(200_000);

    await page.reload();
    await picture.waitFor();
    await expect(picture.getAttribute('src')).resolves.toBe(url);
    await expect(size()).resolves.toEqual([256, 192]);
  });
});
