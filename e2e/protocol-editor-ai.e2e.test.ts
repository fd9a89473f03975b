// The protocol editor's model calls in a browser: the confirm step's topic classification
// and an ISBN citation, with Gemini and the book catalogues answered by page.route.
// Needs the real classifyTopics and generateCitation of ui/services/aiService.ts: rename
// to protocol-editor-ai.e2e.test.ts once they are in.
import { describe, expect, it } from 'vitest';
import type { Page, Route } from 'playwright-core';
import { useHarness } from './browser';

const KEY = 'zyx_ai_state';
const h = useHarness();

const saved = (page: Page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), KEY);
const tab = (page: Page, label: string) => page.getByRole('tab', { name: label });

const STATE = JSON.stringify({
  notes: {},
  cSheets: {},
  folders: ['A', 'B', 'C', 'D', 'E'],
  activeView: 'DASHBOARD',
  dashboardLogoUrl: null,
  settings: { useDirectSync: false, componentPaths: { A: 'A' }, enableAI: false, apiKey: 'test-key' },
});

const CITATION = 'Alberts, B. (2014). Molecular Biology of the Cell (6th ed.). Garland Science.';

/** A Gemini generateContent answer whose one text part is the given text. */
function geminiAnswer(route: Route, text: string) {
  return route.fulfill({
    status: 200,
    contentType: 'application/json',
    body: JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text }] }, finishReason: 'STOP', index: 0 }] }),
  });
}

async function routeOutsideServices(page: Page) {
  const asked: string[] = [];
  await page.route(/generativelanguage\.googleapis\.com/, async (route) => {
    const body = route.request().postData() ?? '';
    asked.push(body);
    // The classification names the concepts; the citation names the book.
    if (body.includes('Mitochondrion')) {
      return geminiAnswer(route, JSON.stringify({ classifications: [{ name: 'Mitochondrion', topic: 'Biology' }, { name: 'membrane', topic: 'Wrong case' }] }));
    }
    return geminiAnswer(route, CITATION);
  });
  await page.route(/googleapis\.com\/books\//, (route) =>
    route.fulfill({
      status: 200,
      contentType: 'application/json',
      body: JSON.stringify({ totalItems: 1, items: [{ volumeInfo: { title: 'Molecular Biology of the Cell', authors: ['Bruce Alberts'], publisher: 'Garland Science', publishedDate: '2014' } }] }),
    }),
  );
  await page.route(/openlibrary\.org/, (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ 'ISBN:9780815344322': { title: 'Molecular Biology of the Cell', publishers: [{ name: 'Garland Science' }], publish_date: '2014' } }) }),
  );
  return asked;
}

describe('the protocol editor with the model answering', () => {
  it('confirms an import with its topics by exact name and cites a book by ISBN, kept after a reload', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: STATE } });
    const asked = await routeOutsideServices(page);
    await page.goto(h.baseUrl);
    await page.getByRole('button', { name: 'New Control Sheet' }).click();
    await page.getByPlaceholder('Name this session...').fill('Cells');
    await tab(page, '2. Sources').click();

    await page.getByLabel('Source Type').selectOption('ISBN');
    await page.getByPlaceholder('e.g. 978-3-16-148410-0').fill('978-0-8153-4432-2');
    await page.getByRole('button', { name: 'Generate Citation' }).click();
    await expect.poll(() => page.getByLabel('Formatted Bibliography').inputValue().catch(() => '')).toBe(CITATION);

    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'Import JSON' }).click();
    await (await chooser).setFiles({
      name: 'cells.json',
      mimeType: 'application/json',
      buffer: Buffer.from(JSON.stringify([{ name: 'Cell', parts: [{ name: 'Mitochondrion' }, { name: 'Membrane' }] }])),
    });
    await page.getByText('1 Blocks, 2 Atomics').waitFor();
    await page.getByPlaceholder('e.g. science, biology, research (comma separated)').fill('bio');
    await page.getByRole('button', { name: 'Confirm Sources & Sync Hierarchy' }).click();
    await page.getByRole('button', { name: 'Import JSON' }).waitFor();
    await page.getByRole('button', { name: 'Initialize Control' }).click();

    await page.reload();
    const state = await saved(page);
    const notes = Object.values(state.notes) as Record<string, any>[];
    expect(notes.filter((n) => n.component === 'A').map((n) => [n.name, n.topic, n.tags, n.bibliography])).toEqual([
      ['Mitochondrion', 'Biology', ['bio'], CITATION],
      ['Membrane', '', ['bio'], CITATION],
    ]);
    expect(Object.values(state.cSheets)[0]).toMatchObject({ bibliography: CITATION, bibliographySource: '978-0-8153-4432-2' });
    expect(asked.length).toBeGreaterThanOrEqual(2);
  });
});
