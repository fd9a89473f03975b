// The main views in the real window, at the size it opens at (800 x 600) and resized to
// 1280 x 900, read by the boxes' geometry as WebKitGTK lays them out: nothing scrolls sideways,
// the texts the user must read show whole, the fields keep a usable width, the named controls
// lie apart. A picture of each is kept under test-results/host/layout/.
import { mkdirSync, writeFileSync } from 'node:fs';
import type { Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { NO_FAULTS, PROBE_SCRIPT, type LayoutFaults, type LayoutChecks } from '../layoutProbe';
import { LAYOUT_LIBRARY, PROJECT_NAME, VIEW_SPECS } from '../layoutViews';
import { fill, present } from './pageInput';
import { startTreeGemini } from './treeGemini';
import { closeLeavingNoKey, openApp, tempHome, type Session } from './webdriver';
import { sizeWindow, WINDOW_SIZES } from './windowSizes';

const KEY = 'zyx_ai_state';
let app: Session;
/** A loopback Gemini that answers every extraction with the layout tree. */
let gemini: Server;
let geminiUrl: string;

/**
 * Scrolls to the first element of the selector whose text holds `text` and clicks it, as the
 * user does; gives whether there was one.
 */
const click = (selector: string, text: string) =>
  app.exec<boolean>(
    `const [sel, t] = arguments; const el = [...document.querySelectorAll(sel)].find((e) => e.textContent.includes(t) || e.title === t);
     if (!el) return false; el.scrollIntoView({ block: 'nearest' }); el.click(); return true;`,
    selector,
    text,
  );

const shows = (text: string) =>
  app.waitFor<boolean>(`return document.body.textContent.includes(${JSON.stringify(text)})`, (v) => v);

/** Back to the dashboard with no dialog open and the body scrolled to its top. */
async function home() {
  await app.exec(`localStorage.setItem(arguments[0], arguments[1]); window.__old = 1; location.reload(); return 1`, KEY, JSON.stringify(LAYOUT_LIBRARY));
  // The old document answers until the reload replaces it.
  await app.waitFor<boolean>('return !window.__old && document.body.textContent.includes("Activate Your Knowledge")', (v) => v);
}

const VIEWS: [string, () => Promise<unknown>, LayoutChecks][] = [
  ['dashboard', async () => {}, VIEW_SPECS.dashboard],
  ['A view', async () => {
    await click('[data-testid=sidebar] button', 'A - Assets');
    await shows('Atomic Assets');
  }, VIEW_SPECS.explorer('Knowledge Atomics')],
  ['protocol viewer', async () => {
    await click('button', 'Heat protocol');
    await shows('Structure Hierarchy');
  }, VIEW_SPECS.protocolViewer],
  ['project workspace', async () => {
    await click('li', PROJECT_NAME);
    await shows('Source Atomics');
  }, VIEW_SPECS.project],
  ['extraction source form', async () => {
    await click('button', 'AI Extraction');
    await shows('Start Extraction');
  }, VIEW_SPECS.extractionForm],
  ['extraction results', async () => {
    await app.exec('window.__KELVADO_TEST_GEMINI_BASE_URL__ = arguments[0]; return 1', geminiUrl);
    await click('button', 'AI Extraction');
    await shows('Start Extraction');
    await fill(app, 'textarea', 'Thermodynamics notes');
    await click('button', 'Start Extraction');
    expect(await present(app, '[data-testid="extraction-sandbox"]')).toBe(true);
  }, VIEW_SPECS.extractionResults],
  ['settings', async () => {
    await click('button', 'Settings');
    await shows('System Settings');
  }, VIEW_SPECS.settings],
];

beforeAll(async () => {
  ({ server: gemini, url: geminiUrl } = await startTreeGemini());
  app = await openApp(tempHome());
  mkdirSync('test-results/host/layout', { recursive: true });
});
afterAll(async () => {
  await closeLeavingNoKey(app);
  gemini?.close();
});

describe.each(WINDOW_SIZES)('the window at %i x %i', (width, height) => {
  // The first size is the one the window opens at; the second is a resize of the window itself.
  beforeAll(() => sizeWindow(app, width, height));

  it.each(VIEWS)('%s: no sideways scrolling, nothing cut, narrow or overlapping', async (view, open, checks) => {
    await home();
    await open();
    // past the dialogs' opening zoom
    await app.waitFor<boolean>("return document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity)", (v) => v);
    await new Promise((r) => setTimeout(r, 350));
    writeFileSync(`test-results/host/layout/${view.replace(/ /g, '-')}-${width}x${height}.png`, Buffer.from(app.screenshot(), 'base64'));
    const faults = await app.exec<LayoutFaults>(PROBE_SCRIPT, checks);
    expect(faults).toEqual({ size: [width, height], ...NO_FAULTS });
  });
});
