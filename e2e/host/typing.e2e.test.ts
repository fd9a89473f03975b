// Typing into the searches of the real window with keys from the X display: the project
// workspace's "Search atomics..." filters its source list, the header's search shows its
// results, each showing every typed key, also when the keys come fast.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, tempHome, type Session } from './webdriver';
import { clickElement, pressKey, typeText } from './xkeys';

const T = '2025-01-31T09:05:00.000Z';
const WORKSPACE_FIELD = 'input[placeholder="Search atomics..."]';
const HEADER_FIELD = 'input[placeholder="Search imported notes..."]';

const note = (id: string, name: string, component: string, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  description: '',
  path: component,
  component,
  tags: [],
  createdAt: T,
  modifiedAt: T,
  ...extra,
});

function library() {
  const notes = [
    note('a1', 'Heat Engines', 'A', { topic: 'Physics' }),
    note('a2', 'Entropy and heat death', 'A', { topic: 'Physics' }),
    note('a3', 'Vector spaces', 'A', { topic: 'Math' }),
    note('a4', 'Cell membranes', 'A', { description: 'How heat crosses a membrane' }),
    note('a5', 'Heathland ecology', 'A'),
    note('b1', 'Thermal block', 'B', { tags: ['heat'] }),
    note('p1', 'Thermo Project', 'D', { linkedNoteIds: ['a1', 'a2', 'a3', 'a4', 'b1'], assignments: { a3: 'practiced' } }),
  ];
  return {
    notes: Object.fromEntries(notes.map((n) => [n.id, n])),
    cSheets: {},
    folders: ['A', 'B', 'C', 'D', 'E'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: { useDirectSync: true, componentPaths: {}, enableAI: false },
  };
}

let app: Session;

beforeAll(async () => {
  app = await openApp(tempHome());
  await app.cmd('POST', '/window/rect', { width: 1280, height: 900 }).catch(() => undefined);
  await app.exec('localStorage.setItem("zyx_ai_state", arguments[0]); location.reload(); return 1', JSON.stringify(library()));
  await app.waitFor<boolean>('return document.body.textContent.includes("Thermo Project")', (v) => v);
});

afterAll(async () => {
  await app?.close();
});

const read = (field: string, list: string) =>
  app.exec<{ value: string; names: string[] }>(
    `return { value: document.querySelector(arguments[0]).value,
              names: [...document.querySelectorAll(arguments[1])].map((e) => e.textContent.trim()) };`,
    field,
    list,
  );

/** The field's value and the names listed, once the field shows the text and the list has had a moment to follow. */
async function shown(field: string, list: string, text: string): Promise<{ value: string; names: string[] }> {
  await app.waitFor<{ value: string }>(`return { value: document.querySelector(${JSON.stringify(field)}).value }`, (s) => s.value === text);
  await new Promise((r) => setTimeout(r, 300));
  return read(field, list);
}

describe('the project workspace search', () => {
  // A box of cards that an earlier text hid is not shown.
  const SOURCE_NAMES = '[data-testid=source-list] > :not([data-outgoing]) > [data-side=source] span[title]';

  beforeAll(async () => {
    await app.exec('[...document.querySelectorAll("li")].find((li) => li.textContent.includes("Thermo Project")).click(); return 1');
    await app.waitFor<boolean>(`return !!document.querySelector(${JSON.stringify(WORKSPACE_FIELD)})`, (v) => v);
  });

  it('narrows the source list to the linked A notes whose name holds the typed text, any case', async () => {
    expect(await clickElement(app, WORKSPACE_FIELD)).toBe(true);
    typeText('HEAT');
    expect(await shown(WORKSPACE_FIELD, SOURCE_NAMES, 'HEAT')).toEqual({ value: 'HEAT', names: ['Entropy and heat death', 'Heat Engines'] });
    typeText(' e');
    expect(await shown(WORKSPACE_FIELD, SOURCE_NAMES, 'HEAT e')).toEqual({ value: 'HEAT e', names: ['Heat Engines'] });
    typeText('x');
    expect(await shown(WORKSPACE_FIELD, SOURCE_NAMES, 'HEAT ex')).toEqual({ value: 'HEAT ex', names: [] });
    // "Test Intelligence" follows the list: nothing to test while nothing is listed.
    expect(await app.exec('return [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Test Intelligence")).disabled')).toBe(true);
  });

  it('widens the list again key by key as the text is erased, and keeps the buckets whole', async () => {
    pressKey('BackSpace', 'BackSpace', 'BackSpace');
    expect(await shown(WORKSPACE_FIELD, SOURCE_NAMES, 'HEAT')).toEqual({ value: 'HEAT', names: ['Entropy and heat death', 'Heat Engines'] });
    pressKey('BackSpace', 'BackSpace', 'BackSpace', 'BackSpace');
    expect(await shown(WORKSPACE_FIELD, SOURCE_NAMES, '')).toEqual({ value: '', names: ['Cell membranes', 'Entropy and heat death', 'Heat Engines', 'Vector spaces'] });
    const practiced = await app.exec<string[]>('return [...document.querySelectorAll("[data-bucket=practiced] [data-side=bucket] span[title]")].map((e) => e.textContent)');
    expect(practiced).toEqual(['Vector spaces']);
  });

  it('shows every key of text typed fast, with the list for the whole text', async () => {
    typeText('vector spaces', 5);
    expect(await shown(WORKSPACE_FIELD, SOURCE_NAMES, 'vector spaces')).toEqual({ value: 'vector spaces', names: ['Vector spaces'] });
    pressKey('ctrl+a', 'BackSpace');
    expect(await shown(WORKSPACE_FIELD, SOURCE_NAMES, '')).toEqual({ value: '', names: ['Cell membranes', 'Entropy and heat death', 'Heat Engines', 'Vector spaces'] });
  });
});

describe('the header search', () => {
  const RESULT_NAMES = 'ul:not([data-outgoing]) [data-testid=search-result] span.truncate';

  it('shows the notes whose name, description or tags hold the typed text, in the library order', async () => {
    expect(await clickElement(app, HEADER_FIELD)).toBe(true);
    typeText('heat', 5);
    expect(await shown(HEADER_FIELD, RESULT_NAMES, 'heat')).toEqual({
      value: 'heat',
      names: ['Heat Engines', 'Entropy and heat death', 'Cell membranes', 'Heathland ecology', 'Thermal block'],
    });
    expect(await app.exec('return document.querySelector("[data-testid=body] h2").textContent')).toBe('Search Results (5)');
    typeText('h');
    expect(await shown(HEADER_FIELD, RESULT_NAMES, 'heath')).toEqual({ value: 'heath', names: ['Heathland ecology'] });
    typeText('z');
    expect(await shown(HEADER_FIELD, RESULT_NAMES, 'heathz')).toEqual({ value: 'heathz', names: [] });
    expect(await app.exec('return document.querySelector("[data-testid=body]").textContent')).toContain('No matches found for "heathz"');
  });

  it('gives the view back once the text is erased', async () => {
    pressKey('ctrl+a', 'BackSpace');
    expect(await shown(HEADER_FIELD, RESULT_NAMES, '')).toEqual({ value: '', names: [] });
    await app.waitFor<boolean>(`return !!document.querySelector(${JSON.stringify(WORKSPACE_FIELD)})`, (v) => v);
    expect(await app.exec(`return document.querySelector(${JSON.stringify(WORKSPACE_FIELD)}).value`)).toBe('');
  });
});
