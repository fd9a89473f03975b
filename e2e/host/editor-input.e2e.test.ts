// The editors and the extraction dialog in the real window under the display's pointer and keys
// (xdotool, through GTK and WebKitGTK's own handling), at the size the window opens at (800 x 600)
// and resized to 1280 x 900: a list of matches opens where it is seen whole, choosing from it
// leaves the focus in its field, Tab shows where the focus is on every field and control, and the
// media type shows its labels whole. Read by the boxes' geometry; pictures are kept under
// test-results/host/editor-input/.
import { mkdirSync, writeFileSync } from 'node:fs';
import type { Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FOCUS_PROBE_SCRIPT, LIST_SIGHT_SCRIPT, SELECT_SHORTFALL_SCRIPT, type FocusMark, type ListSight } from '../editorProbes';
import { LAYOUT_LIBRARY, PROJECT_NAME } from '../layoutViews';
import { present } from './pageInput';
import { startTreeGemini } from './treeGemini';
import { closeLeavingNoKey, openApp, tempHome, type Session } from './webdriver';
import { sizeWindow, WINDOW_SIZES } from './windowSizes';
import { centreOf, XInput } from './xinput';

const KEY = 'zyx_ai_state';
const PICTURES = 'test-results/host/editor-input';
const NOTE_EDITOR = '[aria-labelledby=note-editor-title]';
let app: Session;
let input: XInput;
/** A loopback Gemini that answers every extraction with the layout tree. */
let gemini: Server;
let geminiUrl: string;

const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
const picture = (name: string) => writeFileSync(`${PICTURES}/${name}.png`, Buffer.from(app.screenshot(), 'base64'));
const focusedPlaceholder = () => app.exec<string | null>('return document.activeElement?.getAttribute("placeholder") ?? document.activeElement?.tagName ?? null');
const fieldValue = (selector: string) => app.exec<string>(`return document.querySelector(${JSON.stringify(selector)}).value`);

/** A fresh start on the library, on the dashboard with no dialog open. */
async function home() {
  await app.exec(`localStorage.setItem(arguments[0], arguments[1]); window.__old = 1; location.reload(); return 1`, KEY, JSON.stringify(LAYOUT_LIBRARY));
  await app.waitFor<boolean>('return !window.__old && document.body.textContent.includes("Activate Your Knowledge")', (v) => v, 20_000);
  // The pointer aims at where a control is measured: the dashboard must have stopped moving.
  await app.waitFor<boolean>('return document.fonts.status === "loaded"', (v) => v);
  await pause(300);
}

/** Clicks, with the display's pointer, the middle of the first element of the selector holding the text. */
async function press(selector: string, text?: string) {
  await input.click(await centreOf(app, selector, text));
  await pause(150);
}

/** Types with the display's keyboard and waits until the field shows the text. */
async function typeInto(selector: string, text: string) {
  input.type(text, 40);
  await app.waitFor<string>(`return document.querySelector(${JSON.stringify(selector)}).value`, (v) => v.endsWith(text), 10_000);
}

async function openBlockEditor() {
  await home();
  await press('[data-testid=sidebar] button', 'B - Blocks');
  expect(await present(app, '[data-note-id="b1"]')).toBe(true);
  await press('[data-note-id="b1"]');
  expect(await present(app, NOTE_EDITOR)).toBe(true);
}

/** Scrolls the editor's body so that the field stands at the foot of what it shows. */
const toBodyFoot = (selector: string) =>
  app.exec(
    `const el = document.querySelector(arguments[0]); const body = el.closest('.overflow-y-auto');
     body.scrollTop += el.getBoundingClientRect().bottom - body.getBoundingClientRect().bottom + 2; return 1;`,
    selector,
  );

async function sightOf(list: string): Promise<ListSight> {
  expect(await present(app, list)).toBe(true);
  await pause(200);
  return (await app.exec<ListSight | null>(LIST_SIGHT_SCRIPT, list))!;
}

const seenWhole = (s: ListSight) => ({ covered: s.covered, inView: s.list.top >= s.view.top - 1 && s.list.bottom <= s.view.bottom + 1 });

/**
 * Moves the focus with Tab from where it is, through the scope, and gives what each stop looked
 * like; ends when the focus has left the scope after being in it, when `onStop` says so, or after
 * `most` keys.
 */
async function tabThrough(scope: string, most = 80, onStop?: (mark: FocusMark) => Promise<boolean | void> | boolean | void): Promise<FocusMark[]> {
  const marks: FocusMark[] = [];
  for (let i = 0; i < most; i++) {
    await app.exec(FOCUS_PROBE_SCRIPT, 'before', scope);
    input.key('Tab');
    await pause(120);
    const mark = (await app.exec<FocusMark>(FOCUS_PROBE_SCRIPT, 'after', scope))!;
    if (!mark.inScope) {
      if (marks.length > 0) break;
      continue;
    }
    marks.push(mark);
    if (await onStop?.(mark)) break;
  }
  return marks;
}

const unmarked = (marks: FocusMark[]) => marks.filter((m) => !m.shown).map((m) => `${m.name}: ${m.detail}`);

beforeAll(async () => {
  ({ server: gemini, url: geminiUrl } = await startTreeGemini());
  app = await openApp(tempHome());
  mkdirSync(PICTURES, { recursive: true });
});
afterAll(async () => {
  await closeLeavingNoKey(app);
  gemini?.close();
});

describe.each(WINDOW_SIZES)('the window at %i x %i', (width, height) => {
  const at = `${width}x${height}`;
  beforeAll(async () => {
    await sizeWindow(app, width, height);
    input = await XInput.attach(app);
  });

  it("a block's lists of matches opened at the foot of the body are seen whole, and a chosen asset leaves the focus in its emptied field", async () => {
    await openBlockEditor();
    const assets = `${NOTE_EDITOR} input[placeholder="Search/Add assets..."]`;
    await toBodyFoot(assets);
    await press(assets);
    await typeInto(assets, 'e');
    const assetList = await sightOf('[data-testid=links-A] [role=listbox]');
    picture(`asset-list-${at}`);
    expect(seenWhole(assetList)).toEqual({ covered: [], inView: true });
    expect(assetList.rows).toEqual(['Heat capacity', 'Carnot cycle', 'Free energy', 'Equilibrium constant', 'Ideal gas law']);

    await press('[data-testid=links-A] [role=option]', 'Heat capacity');
    expect(await focusedPlaceholder()).toBe('Search/Add assets...');
    expect(await fieldValue(assets)).toBe('');
    await typeInto(assets, 'gas');
    expect((await sightOf('[data-testid=links-A] [role=listbox]')).rows).toEqual(['Ideal gas law']);
    expect(await app.exec<string[]>('return [...document.querySelectorAll("[data-testid=chip-A]")].map((c) => c.querySelector("span.truncate").textContent)')).toEqual(['Entropy', 'Enthalpy', 'Heat capacity']);

    // The tag field is the body's last: its suggestions, too, open where they are seen.
    const tags = `${NOTE_EDITOR} input[placeholder="Type and press Enter to add tag..."]`;
    await toBodyFoot(tags);
    await press(tags);
    await typeInto(tags, 'th');
    const tagList = await sightOf(`${NOTE_EDITOR} section [role=listbox]`);
    picture(`tag-list-${at}`);
    expect(seenWhole(tagList)).toEqual({ covered: [], inView: true });
    expect(tagList.rows).toEqual(['#thermo']);
  });

  it("Tab shows the focus on every control of the extraction dialog, the tree's title and name fields among them", async () => {
    await home();
    await app.exec('window.__KELVADO_TEST_GEMINI_BASE_URL__ = arguments[0]; return 1', geminiUrl);
    await press('button', 'AI Extraction');
    expect(await present(app, 'textarea')).toBe(true);
    await press('[role=dialog] h2', 'AI Extraction');
    const form = await tabThrough('[role=dialog]', 20);
    expect(unmarked(form)).toEqual([]);

    await press('textarea');
    await typeInto('textarea', 'Thermodynamics notes');
    await press('button', 'Start Extraction');
    expect(await present(app, '[data-testid="extraction-sandbox"]')).toBe(true);
    await press('[role=dialog] h2', 'AI Extraction');
    const pictured = new Set<string>();
    const results = await tabThrough('[role=dialog]', 80, async (mark) => {
      for (const field of ['Section title', 'Concept name'])
        if (mark.name.includes(field) && !pictured.has(field)) {
          pictured.add(field);
          picture(`focus-${field.replace(' ', '-').toLowerCase()}-${at}`);
        }
    });
    expect(results.map((m) => m.name)).toEqual(expect.arrayContaining(['input "Section title"', 'input "Concept name"', 'button "Sync to Library"']));
    expect(unmarked(results)).toEqual([]);
  });

  it('Tab shows the focus on every control of the note editor and of each protocol editor tab', async () => {
    await openBlockEditor();
    await press(`${NOTE_EDITOR} h2`);
    const note = await tabThrough(NOTE_EDITOR, 40);
    expect(note.map((m) => m.name)).toEqual(expect.arrayContaining(['input "Search/Add assets..."', 'input "Type and press Enter to add tag..."']));
    expect(unmarked(note)).toEqual([]);

    await home();
    await press('button', 'New Control Sheet');
    expect(await present(app, '[role=tab]')).toBe(true);
    for (const [tab, field] of [
      ['1. Intent', 'Name this session...'],
      ['2. Sources', 'Find a block...'],
      ['3. Media', 'e.g. Reference Manual'],
      ['4. Delivery', 'Project Name...'],
    ]) {
      await press('[role=tab]', tab);
      const marks = await tabThrough('[data-testid=csheet-editor]', 40);
      expect(marks.map((m) => m.name), tab).toContain(`input "${field}"`);
      expect(unmarked(marks), tab).toEqual([]);
    }
  });

  it("Tab shows the focus on the workspace's search field", async () => {
    await home();
    await press('li', PROJECT_NAME);
    expect(await present(app, 'input[placeholder="Search atomics..."]')).toBe(true);
    await press('h2', PROJECT_NAME);
    const marks = await tabThrough('body', 80, (m) => m.name === 'input "Search atomics..."');
    expect(marks.at(-1)).toMatchObject({ name: 'input "Search atomics..."', shown: true });
  });

  it('the media type shows each of its labels whole, chosen with the keys', async () => {
    await home();
    await press('button', 'New Control Sheet');
    expect(await present(app, '[role=tab]')).toBe(true);
    await press('[role=tab]', '3. Media');
    await press('#media-path');
    input.key('shift+Tab');
    await app.waitFor<boolean>('return document.activeElement?.id === "media-type"', (v) => v, 5_000);
    const shown: [string, number][] = [];
    for (let i = 0; i < 6; i++) {
      if (i > 0) input.key('Down');
      await pause(150);
      const label = await app.exec<string>('const s = document.getElementById("media-type"); return s.options[s.selectedIndex].text');
      picture(`media-type-${i}-${at}`);
      shown.push([label, Math.max(0, Math.round(await app.exec<number>(SELECT_SHORTFALL_SCRIPT, '#media-type')))]);
    }
    expect(shown).toEqual(['PDF Document', 'YouTube Video', 'Website URL', 'Local Video', 'Audio File', 'Image'].map((l) => [l, 0]));
  });
});
