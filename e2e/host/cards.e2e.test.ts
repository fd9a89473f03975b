// The library's cards in the real window, at the size it opens at (800 x 600) and at 1280 x 900:
// a folder card keeps its own height in a grid row beside a note card. Pictures under
// test-results/host/cards/.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { LAYOUT_LIBRARY } from '../layoutViews';
import { present } from './pageInput';
import { openApp, tempHome, type Session } from './webdriver';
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

/** A picture of the host's own window (a tooltip is a window of its own, which may come and go). */
const picture = (name: string) => {
  mkdirSync('test-results/host/cards', { recursive: true });
  writeFileSync(`test-results/host/cards/${name}.png`, execFileSync('import', ['-window', input.window, 'png:-']));
};

beforeAll(async () => {
  app = await openApp(tempHome());
  input = await XInput.attach(app);
});
afterAll(async () => {
  await app?.close();
});

describe.each([
  [800, 600],
  [1280, 900],
])('the window at %i x %i', (width, height) => {
  beforeAll(async () => {
    if (width !== 800) await app.cmd('POST', '/window/rect', { width, height });
    await app.waitFor<number[]>('return [document.documentElement.clientWidth, document.documentElement.clientHeight]', ([w, h]) => w === width && h === height);
  });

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
});
