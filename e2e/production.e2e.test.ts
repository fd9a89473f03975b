import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './browser';
import { acceptDialogs } from './pageTools';
import { productionLibrary } from '../ui/services/productionFixture.testutil';

const KEY = 'zyx_ai_state';
const h = useHarness();

const golden = (file: string) => readFileSync(join(process.cwd(), 'ui/services/production-golden', file), 'utf8');
const withoutBuildTime = (text: string) => text.replace(/"generatedAt": "[^"]*"/, '"generatedAt": ""');

async function openStudio(page: Page, projectName: string) {
  await page.getByRole('heading', { name: 'Deliveries (D)' }).waitFor();
  const row = page.locator('li', { has: page.getByTitle('Build Delivery (Production)') }).filter({ hasText: projectName });
  await row.getByTitle('Build Delivery (Production)').click();
  return page.getByRole('dialog', { name: 'Production Studio' });
}

describe('production builds in a browser', () => {
  it('downloads the package of a dashboard project and tells it after the studio closed', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: JSON.stringify(productionLibrary()) } });
    const messages: { text: string; studioShown: boolean }[] = [];
    page.on('dialog', async (d) => {
      const text = d.message();
      await d.accept(); // the page is blocked while the message is up; nothing changed the studio since it came
      messages.push({ text, studioShown: await page.getByRole('dialog', { name: 'Production Studio' }).isVisible() });
    });
    await page.goto(h.baseUrl);
    const studio = await openStudio(page, 'Physics 101');
    await studio.getByText('Exporting Delivery: Physics 101').waitFor();
    await studio.getByRole('button', { name: /Script \/ Patent/ }).click();
    await studio.getByRole('combobox', { name: 'Target Output Language' }).selectOption('German');
    const [download] = await Promise.all([page.waitForEvent('download'), studio.getByRole('button', { name: 'Build Delivery' }).click()]);
    const today = new Date().toISOString().slice(0, 10);
    expect(download.suggestedFilename()).toBe(`Production_Physics 101_script_German_${today}.json`);
    const text = readFileSync((await download.path())!, 'utf8');
    expect(withoutBuildTime(text)).toBe(withoutBuildTime(golden('script-german.json')));
    await studio.waitFor({ state: 'hidden' });
    await expect.poll(() => messages.length).toBe(1);
    expect(messages[0]).toEqual({
      text: 'Production Build Complete! \n\nYour SCRIPT package in German has been generated and downloaded. This high-fidelity payload is now ready for LaTeX compilation.',
      studioShown: false,
    });
  });

  it('a wanted translation with the AI engine off is refused with the alert, and nothing is downloaded', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: JSON.stringify(productionLibrary()) } });
    const messages = acceptDialogs(page);
    let downloads = 0;
    page.on('download', () => void downloads++);
    await page.goto(h.baseUrl);
    const studio = await openStudio(page, 'Optics Lab');
    await studio.getByRole('combobox', { name: 'Target Output Language' }).selectOption('French');
    await studio.getByRole('switch', { name: 'AI Translation Pipeline' }).click();
    await studio.getByRole('button', { name: 'Build Delivery' }).click();
    await expect.poll(() => messages.length).toBe(1);
    expect(messages[0]).toBe(
      "The Advanced AI Engine is currently disabled in your settings. Please enable it in 'System Settings' to use multi-lingual translation.",
    );
    await studio.getByRole('button', { name: 'Build Delivery' }).waitFor();
    expect(await studio.isVisible()).toBe(true);
    expect(downloads).toBe(0);
  });
});
