import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './browser';
import { acceptDialogs, savedState, STATE_KEY as KEY } from './pageTools';

const h = useHarness();

const viewTitle = (page: Page, title: string) => page.locator('header h1', { hasText: title });
const tab = (page: Page, label: string) => page.getByRole('tab', { name: label });

function note(id: string, over: Record<string, unknown> = {}) {
  return { id, name: id, description: '', path: 'A', component: 'A', tags: [], createdAt: '2025-01-01T00:00:00.000Z', modifiedAt: '2025-01-01T00:00:00.000Z', ...over };
}

function library(notes: ReturnType<typeof note>[]) {
  return JSON.stringify({
    notes: Object.fromEntries(notes.map((n) => [n.id, n])),
    cSheets: {},
    folders: ['A', 'A/Imported', 'B', 'C', 'D', 'E'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: { useDirectSync: false, componentPaths: { A: 'A' }, enableAI: false },
  });
}

async function chooseJson(page: Page, text: string, name = 'structure.json') {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: 'Import JSON' }).click();
  await (await chooser).setFiles({ name, mimeType: 'application/json', buffer: Buffer.from(text) });
}

const STRUCTURE = [
  {
    title: 'Cell Biology',
    sections: [
      { name: 'Organelles', items: [{ name: 'Mitochondrion', description: 'Powerhouse of the cell' }, { name: 'ribosome ' }] },
      { name: 'Membrane', description: 'The boundary of the cell' },
    ],
  },
];

describe('building a protocol in a browser', () => {
  it('builds a protocol with intent, media, an imported structure, tags and a linked block, and reads it back after a reload', async () => {
    const seeded = [
      note('lib-block', { component: 'B', path: 'B', name: 'Lab Methods', assetIds: ['ribo'], subBlockIds: [] }),
      note('ribo', { component: 'A', name: 'Ribosome', bibliography: 'Own cite' }),
    ];
    const { page } = await h.newPage({ storage: { [KEY]: library(seeded) } });
    const seen = acceptDialogs(page);
    await page.goto(h.baseUrl);
    await page.getByRole('button', { name: 'New Control Sheet' }).click();
    await viewTitle(page, 'Build Protocol').waitFor();

    // Intent
    await page.getByPlaceholder('What is the singular goal of this control session?').fill('  Understand cells  ');
    await page.getByPlaceholder('\u201CYour path\u2026\u201D').fill('Read and draw');
    await page.getByPlaceholder('\u201CYour destination\u2026\u201D').fill('Explain a cell');
    await page.getByLabel('Why am I doing this task?').fill('Exam');

    // Media: a picked file is a host feature; a typed path and a link work anywhere
    await tab(page, '3. Media').click();
    await page.getByPlaceholder('C:/Users/...').fill('  /docs/cells.pdf ');
    await page.getByRole('button', { name: 'Add Resource' }).click();
    await page.getByLabel('Type').selectOption('website');
    await page.getByPlaceholder('https://...').fill('https://example.org/cells');
    await page.getByPlaceholder('e.g. Reference Manual').fill('Cell atlas');
    await page.getByRole('button', { name: 'Add Resource' }).click();
    await page.getByTestId('media-list').getByText('PDF Resource').waitFor();

    // Sources: a JSON file through the chooser names the nameless protocol
    await tab(page, '2. Sources').click();
    await chooseJson(page, '\uFEFF' + JSON.stringify(STRUCTURE, null, 2) + '\n');
    await page.getByText('2 Blocks, 2 Atomics').waitFor();
    await page.getByTestId('sandbox').getByRole('combobox').first().selectOption('A/Imported');
    await page.getByPlaceholder('e.g. science, biology, research (comma separated)').fill('biology, cells, biology');
    // Without a key the classification answers nothing: topics stay empty.
    await page.getByRole('button', { name: 'Confirm Sources & Sync Hierarchy' }).click();
    await page.getByRole('button', { name: 'Import JSON' }).waitFor();
    await page.getByTestId('linked-blocks').getByText('Cell Biology').waitFor();

    // a library block through the search, then the tags applied to the linked structure
    await page.getByPlaceholder('Find a block...').fill('lab');
    await page.getByTestId('block-results').getByRole('button', { name: 'Lab Methods' }).click();
    await page.getByRole('button', { name: 'Apply to Linked Structure' }).click();
    await expect.poll(() => seen).toEqual(['Updated metadata for 2 linked items.']);

    await tab(page, '1. Intent').click();
    await expect(page.getByPlaceholder('Name this session...').inputValue()).resolves.toBe('Cell Biology');
    await tab(page, '4. Delivery').click();
    await page.getByPlaceholder('Project Name...').fill('Cell exam');
    await page.getByRole('button', { name: 'Initialize Control' }).click();
    await viewTitle(page, 'Control Dashboard').waitFor();

    await page.reload();
    await viewTitle(page, 'Control Dashboard').waitFor();
    const state = await savedState(page);
    const sheet = Object.values(state.cSheets)[0] as Record<string, any>;
    const notes = state.notes as Record<string, Record<string, any>>;
    expect(sheet).toMatchObject({
      name: 'Cell Biology',
      intent: { statement: 'Understand cells', mission: 'Read and draw', vision: 'Explain a cell' },
      delivery: { name: 'Cell exam' },
      tags: ['biology', 'cells', 'biology'],
      media: [
        { type: 'pdf', path: '/docs/cells.pdf', name: 'PDF Resource' },
        { type: 'website', path: 'https://example.org/cells', name: 'Cell atlas' },
      ],
    });
    expect(sheet.path).toMatch(/^C\/Sheets\/\d{4}-\d{2}-\d{2}$/);
    expect(sheet.intent.questions[0]).toEqual({ question: 'Why am I doing this task?', answer: 'Exam' });
    expect(sheet.sourceJson).toBe(JSON.stringify(STRUCTURE, null, 2));
    expect(sheet.blocks.map((id: string) => notes[id].name)).toEqual(['Cell Biology', 'Lab Methods']);

    const imported = Object.values(notes).filter((n) => n.path === 'A/Imported');
    expect(imported.map((n) => [n.name, n.topic, n.tags])).toEqual([
      ['Mitochondrion', '', ['biology', 'cells']],
      ['Membrane', '', ['biology', 'cells']],
    ]);
    // "ribosome " reused the library concept, which the tag application reached and kept its citation
    expect(notes.ribo).toMatchObject({ tags: ['biology', 'cells'], bibliography: 'Own cite' });
    expect(notes[sheet.id]).toMatchObject({ component: 'C', description: 'Understand cells' });
    const project = Object.values(notes).find((n) => n.component === 'D')!;
    expect(project).toMatchObject({ name: 'Cell exam', description: 'Derived from Protocol: Cell Biology' });
    expect(project.linkedNoteIds.map((id: string) => notes[id].name)).toEqual(['Membrane', 'Mitochondrion', 'Ribosome']);
    expect(state.folders).toEqual(['A', 'A/Imported', 'B', 'C', 'D', 'E']);
  });

  it('a file that is not JSON alerts "Invalid JSON format" and opens no sandbox', async () => {
    const { page } = await h.newPage();
    const seen = acceptDialogs(page);
    await page.goto(h.baseUrl);
    await page.getByRole('button', { name: 'New Control Sheet' }).click();
    await tab(page, '2. Sources').click();
    await chooseJson(page, '{ "name": broken');
    await expect.poll(() => seen).toEqual(['Invalid JSON format. Please check your file content.']);
    await expect(page.getByTestId('sandbox').count()).resolves.toBe(0);
  });

  it('a header search typed and cleared keeps the editor and its input', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: library([note('n1', { name: 'Photon' })]) } });
    await page.goto(h.baseUrl);
    await page.getByRole('button', { name: 'New Control Sheet' }).click();
    await page.getByPlaceholder('Name this session...').fill('Half typed');
    const search = page.getByPlaceholder('Search imported notes...');
    await search.fill('Photon');
    await page.getByText('Search Results (1)').waitFor();
    await expect(page.getByPlaceholder('Name this session...').isVisible()).resolves.toBe(false);
    await search.fill('');
    await expect(page.getByPlaceholder('Name this session...').inputValue()).resolves.toBe('Half typed');
  });
});
