// Translated production builds against a stand-in of the Gemini endpoint (page.route).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page, Route } from 'playwright-core';
import { useHarness } from './browser';
import { productionLibrary } from '../ui/services/productionFixture.testutil';

const KEY = 'zyx_ai_state';
const GEMINI = /generativelanguage\.googleapis\.com\/.*models\/gemini-3-flash-preview:generateContent/;
const h = useHarness();

const golden = (file: string) => JSON.parse(readFileSync(join(process.cwd(), 'ui/services/production-golden', file), 'utf8'));
const withAi = () => JSON.stringify(productionLibrary({ settings: { ...productionLibrary().settings, enableAI: true, apiKey: 'test-key' } }));

async function startTranslatedBuild(page: Page, answer: (route: Route, prompt: string) => Promise<void>) {
  const prompts: string[] = [];
  await page.route(GEMINI, async (route) => {
    const body = route.request().postDataJSON();
    const prompt: string = body.contents[0].parts[0].text;
    prompts.push(prompt);
    await answer(route, prompt);
  });
  await page.goto(h.baseUrl);
  await page.getByRole('heading', { name: 'Deliveries (D)' }).waitFor();
  const row = page.locator('li', { has: page.getByTitle('Build Delivery (Production)') }).filter({ hasText: 'Physics 101' });
  await row.getByTitle('Build Delivery (Production)').click();
  const studio = page.getByRole('dialog', { name: 'Production Studio' });
  await studio.getByRole('button', { name: /Script \/ Patent/ }).click();
  await studio.getByRole('combobox', { name: 'Target Output Language' }).selectOption('German');
  await studio.getByRole('switch', { name: 'AI Translation Pipeline' }).click();
  return { studio, prompts };
}

describe('translated production builds', () => {
  it('sends the compact package in the prompt and downloads the translation as the model gave it', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: withAi() } });
    const translation = { ...golden('script-german.json'), title: 'Physik 101', sections: [] };
    const { studio, prompts } = await startTranslatedBuild(page, (route) =>
      route.fulfill({
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text: '```json\n' + JSON.stringify(translation) + '\n```' }] } }] }),
      }),
    );
    page.on('dialog', (d) => void d.accept());
    const [download] = await Promise.all([page.waitForEvent('download'), studio.getByRole('button', { name: 'Build Delivery' }).click()]);
    expect(prompts).toHaveLength(1);
    expect(prompts[0]).toContain('Your task is to translate the following JSON data package into German.');
    const sent = prompts[0].slice(prompts[0].indexOf('DATA TO TRANSLATE:\n  ') + 'DATA TO TRANSLATE:\n  '.length);
    const parsed = JSON.parse(sent);
    expect(sent).toBe(JSON.stringify(parsed));
    expect({ ...parsed, generatedAt: '' }).toEqual({ ...golden('script-german.json'), generatedAt: '' });
    expect(JSON.parse(readFileSync((await download.path())!, 'utf8'))).toEqual(translation);
  });

  it('a failing endpoint asks whether to save untranslated; no saves nothing and the studio stays', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: withAi() } });
    const { studio } = await startTranslatedBuild(page, (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":{"code":500}}' }));
    const questions: string[] = [];
    page.on('dialog', (d) => {
      questions.push(d.message());
      void d.dismiss();
    });
    let downloads = 0;
    page.on('download', () => void downloads++);
    await studio.getByRole('button', { name: 'Build Delivery' }).click();
    await expect.poll(() => questions).toEqual(['AI Translation into German failed. Save the package untranslated?']);
    await studio.getByRole('button', { name: 'Build Delivery' }).waitFor();
    expect(await studio.isVisible()).toBe(true);
    expect(downloads).toBe(0);
  });
});
