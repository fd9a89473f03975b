// The workspace's "Note Content" card under the display's own pointer, at the size the window
// opens at (800 x 600) and at 1280 x 900: it shows beside the pointer while the pointer is over a
// card, and goes once the pointer is over no card, also after the card under it was removed,
// dragged to another column or renamed in place; it never lies above the assessment. A picture
// of each end state is kept under test-results/host/hover/.
import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { LAYOUT_LIBRARY } from '../layoutViews';
import { present } from './pageInput';
import { closeLeavingNoKey, openApp, tempHome, type Session } from './webdriver';
import { sizeWindow, WINDOW_SIZES, windowPicture } from './windowSizes';
import { centreOf, XInput, type Point } from './xinput';

const STATE = 'zyx_ai_state';
const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

// Two cards in "Memorized", so the one under the pointer can go while the column keeps its
// audit button; the AI engine off, so the assessment opens on its notice at once.
const p1 = LAYOUT_LIBRARY.notes.p1;
const LIBRARY = {
  ...LAYOUT_LIBRARY,
  notes: { ...LAYOUT_LIBRARY.notes, p1: { ...p1, assignments: { a1: 'memorized', a2: 'memorized', a4: 'practiced' } } },
  settings: { ...LAYOUT_LIBRARY.settings, enableAI: false },
};

let app: Session;
let input: XInput;

const column = (level: string) => `[data-bucket="${level}"]`;
/** The last card of "Memorized" (Enthalpy): nothing moves up under the pointer when it goes. */
const card = `${column('memorized')} [data-note-id="a2"]`;

async function openWorkspace() {
  await app.exec(`localStorage.setItem(arguments[0], arguments[1]); window.__before = 1; location.reload(); return 1;`, STATE, JSON.stringify(LIBRARY));
  await app.waitFor<boolean>('return !window.__before && !!document.querySelector("[data-project-id=p1]")', (v) => v, 20_000);
  await app.exec(`addEventListener('mousemove', (e) => { window.__pointer = { x: e.clientX, y: e.clientY }; }, { capture: true });
    document.querySelector("[data-project-id=p1]").click();`);
  await present(app, card);
}

interface Shown {
  box: { left: number; top: number; width: number; height: number } | null;
  text: string;
  /** Where the page last saw the pointer. */
  pointer: Point | null;
}
const HOVER_CARD = `const el = document.querySelector('[data-testid="hover-card"]');
  const r = el?.getBoundingClientRect();
  return { box: r ? { left: r.left, top: r.top, width: r.width, height: r.height } : null, text: el?.textContent ?? '', pointer: window.__pointer ?? null };`;
const hoverCard = () => app.exec<Shown>(HOVER_CARD);

/** Moves onto the card and gives the hover card once it shows. */
async function pointAt(selector: string): Promise<Shown> {
  const at = await centreOf(app, selector);
  input.moveTo({ x: at.x - 15, y: at.y });
  await pause(80);
  await input.moveInSteps({ x: at.x - 15, y: at.y }, at, 3, 40);
  return app.waitFor<Shown>(HOVER_CARD, (s) => s.box !== null, 3_000);
}

/** A point in the column below its last card: over the column and over no card. */
const emptyOf = (level: string) =>
  app.exec<Point>(
    `const col = document.querySelector(arguments[0]);
     col.scrollIntoView({ block: 'nearest' });
     const r = col.getBoundingClientRect();
     const cards = [...col.querySelectorAll('[data-note-id]')].map((c) => c.getBoundingClientRect().bottom);
     const below = Math.max(r.top + 80, ...cards) + 30;
     return { x: r.left + r.width / 2, y: Math.min(below, r.bottom - 10, innerHeight - 10) };`,
    column(level),
  );

const picture = (name: string, width: number) => windowPicture(input, 'hover', `${name}-${width}`);

beforeAll(async () => {
  app = await openApp(tempHome());
  input = await XInput.attach(app);
});
afterAll(() => closeLeavingNoKey(app));

describe.each(WINDOW_SIZES)('the window at %i x %i', (width, height) => {
  beforeAll(() => sizeWindow(app, width, height));

  it('the card shows beside the pointer over a card, flipped where the window would cut it', async () => {
    await openWorkspace();
    const shown = await pointAt(card);
    expect(shown.text).toContain('Note Content');
    expect(shown.text).toContain('Enthalpy');
    const { x, y } = shown.pointer!;
    const left = x + 20 + 288 > width ? x - 288 - 20 : x + 20;
    const top = y + 20 + 200 > height ? y - 200 - 20 : y + 20;
    expect(shown.box).toMatchObject({ left: expect.closeTo(left, 0), top: expect.closeTo(top, 0), width: 288 });
    picture('over a card', width);
  });

  it.each<[string, () => Promise<void>, string]>([
    ['removed with ×', async () => input.click(await centreOf(app, `${card} button[aria-label="Remove from bucket"]`)), 'memorized'],
    ['dragged onto another column', async () => input.drag(await centreOf(app, card), await centreOf(app, column('understood'))), 'understood'],
    [
      'renamed in place',
      async () => {
        input.moveTo(await centreOf(app, `${card} [title="Double click to rename"]`));
        await pause(80);
        execFileSync('xdotool', ['click', '--repeat', '2', '--delay', '80', '1']);
        await present(app, `${card} input`);
        input.key('ctrl+a');
        input.type('Enthalpy change');
        input.key('Return');
        await present(app, `${card} input`, false);
      },
      'memorized',
    ],
  ])('a card %s: once the pointer is over no card, no hover card is left', async (what, change, level) => {
    await openWorkspace();
    expect((await pointAt(card)).text).toContain('Enthalpy');
    await change();
    const from = (await hoverCard()).pointer!;
    await input.moveInSteps(from, await emptyOf(level), 8, 40);
    await pause(300);
    picture(`after ${what}`, width);
    expect(await hoverCard()).toMatchObject({ box: null });
    // over a card again, it shows again
    expect((await pointAt(`${column('practiced')} [data-note-id="a4"]`)).text).toContain('Carnot cycle');
  });

  it.each([
    ['Test Intelligence', 'button'],
    ['Memorize with AI', `${column('memorized')} button`],
  ])('the assessment that "%s" opens has no hover card above it, wherever the pointer goes', async (label, within) => {
    await openWorkspace();
    await pointAt(card);
    // the card under the pointer goes and the pointer jumps straight to the button
    await input.click(await centreOf(app, `${card} button[aria-label="Remove from bucket"]`));
    await present(app, card, false);
    input.moveTo(await centreOf(app, within, label));
    await pause(100);
    execFileSync('xdotool', ['click', '1']);
    await present(app, '[data-testid="knowledge-auditor"]');
    const a1 = await app.exec<Point>('const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };', `${column('memorized')} [data-note-id="a1"]`);
    // across where the cards lie under the assessment
    await input.moveInSteps({ x: 40, y: 40 }, a1, 10, 40);
    await pause(300);
    picture(`assessment from ${label}`, width);
    expect(await hoverCard()).toMatchObject({ box: null });
  });
});
