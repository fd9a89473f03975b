// The library's cards in the real window, at the size it opens at (800 x 600) and at 1280 x 900:
// a folder card keeps its own height in a grid row beside a note card, and the display's own
// keyboard reaches the cards and rows that a click opens (Tab, with the page's focus ring) and
// opens them (Return, space). Pictures under test-results/host/cards/.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FOCUSED_SCRIPT, type Focused } from '../keyboardReach';
import { LAYOUT_LIBRARY } from '../layoutViews';
import { present } from './pageInput';
import { closeLeavingNoKey, openApp, tempHome, type Session } from './webdriver';
import { sizeWindow, WINDOW_SIZES, windowPicture } from './windowSizes';
import { XInput } from './xinput';

const STATE = 'zyx_ai_state';

let app: Session;
let input: XInput;

/** A fresh start on the library, on the dashboard or in a component view. */
async function load(view: 'Dashboard' | 'A - Assets') {
  await app.exec(`localStorage.setItem(arguments[0], arguments[1]); window.__before = 1; location.reload(); return 1;`, STATE, JSON.stringify(LAYOUT_LIBRARY));
  await app.waitFor<boolean>('return !window.__before && document.body.textContent.includes("Activate Your Knowledge")', (v) => v, 20_000);
  if (view !== 'Dashboard') {
    await app.exec(`[...document.querySelectorAll('[data-testid="sidebar"] nav button')].find((b) => b.textContent.includes(arguments[0]) || b.title === arguments[0]).click()`, view);
    await present(app, '[data-testid="explorer-items"]');
  }
}

/** Presses Tab on the display's keyboard until the focus is on `target`; gives what it was on at each press. */
async function tabTo(target: string, most = 60): Promise<string[]> {
  const seen: string[] = [];
  for (let i = 0; i < most; i++) {
    input.key('Tab');
    const { on } = await app.exec<Focused>(FOCUSED_SCRIPT);
    seen.push(on);
    if (on === target) break;
  }
  return seen;
}

const picture = (name: string) => windowPicture(input, 'cards', name);

beforeAll(async () => {
  app = await openApp(tempHome());
  input = await XInput.attach(app);
});
afterAll(() => closeLeavingNoKey(app));

describe.each(WINDOW_SIZES)('the window at %i x %i', (width, height) => {
  beforeAll(() => sizeWindow(app, width, height));

  it('a folder card in a grid row beside a note card keeps its one-line height', async () => {
    await load('A - Assets');
    const boxes = await app.exec<{ folder: DOMRect; note: DOMRect }>(
      `const box = (s) => document.querySelector(s).getBoundingClientRect().toJSON();
       return { folder: box('[data-folder-path="A/Physics"]'), note: box('[data-testid="explorer-items"] [data-note-id]') };`,
    );
    picture(`grid-${width}`);
    // the same row: the fixture puts the folder beside a note
    expect(boxes.folder.top).toBeCloseTo(boxes.note.top, 0);
    expect(boxes.note.height).toBeGreaterThan(150);
    // its icon (24 px) and name on one line inside 16 px of padding and a border
    expect(boxes.folder.height).toBeLessThanOrEqual(60);
  });

  // Each row: what is reached, the key that opens it, the view the walk starts in, the focus it must
  // reach, what must come just before it, and what shows once it is opened.
  it.each([
    ['a sub-folder card', 'Return', 'A - Assets', 'folder A/Physics', null, '[data-testid="parent-card"]'],
    ['a sub-folder card', 'space', 'A - Assets', 'folder A/Physics', null, '[data-testid="parent-card"]'],
    // Tab went from "Open Deliveries" straight to the row's build button.
    ['a project row', 'Return', 'Dashboard', 'project p1', 'button "Open Deliveries"', '[data-testid="source-list"]'],
    ['a project row', 'space', 'Dashboard', 'project p1', 'button "Open Deliveries"', '[data-testid="source-list"]'],
  ] as const)('%s: Tab reaches it with the focus ring of a protocol row, and %s opens it', async (what, key, view, target, before, opened) => {
    await load('Dashboard');
    const toProtocol = await tabTo('protocol c1');
    expect(toProtocol.at(-1)).toBe('protocol c1');
    const { ring } = await app.exec<Focused>(FOCUSED_SCRIPT);
    expect(ring).not.toBe('none');

    await load(view);
    const walk = await tabTo(target);
    expect(walk.at(-1)).toBe(target);
    if (before) expect(walk.at(-2)).toBe(before);
    expect((await app.exec<Focused>(FOCUSED_SCRIPT)).ring).toBe(ring);
    picture(`${what.replace(/ /g, '-')}-focused-${width}`);

    input.key(key);
    expect(await present(app, opened)).toBe(true);
  });
});
