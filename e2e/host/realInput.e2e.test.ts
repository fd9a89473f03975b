// The page under a user's hands in the real host: drags made with the display's pointer (press,
// move in steps, release) and focus moved with the Tab key, through GTK and WebKitGTK's own
// handling. What counts is what the user gets: the note filed, archived or sorted and saved.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { present } from './pageInput';
import { openApp, tempHome, type Session } from './webdriver';
import { centreOf, XInput } from './xinput';

const STATE = 'zyx_ai_state';

const note = (id: string, name: string, over: Record<string, unknown> = {}) => ({
  id,
  name,
  description: `About ${name}`,
  path: 'A',
  component: 'A',
  tags: [],
  topic: 'Physics',
  createdAt: '2025-01-01T00:00:00.000Z',
  modifiedAt: '2025-01-01T00:00:00.000Z',
  ...over,
});

function library() {
  const notes = [
    note('a1', 'Photon'),
    note('a2', 'Electron'),
    note('p1', 'Light project', { component: 'D', path: 'D', linkedNoteIds: ['a1', 'a2'], assignments: {} }),
  ];
  return {
    notes: Object.fromEntries(notes.map((n) => [n.id, n])),
    cSheets: {},
    folders: ['A', 'A/Physics', 'B', 'C', 'D', 'E'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: { useDirectSync: false, componentPaths: { A: 'A' }, enableAI: false },
  };
}

let app: Session;
let input: XInput;

type Saved = { notes: Record<string, { path: string; component: string; assignments?: Record<string, string> }> };
const saved = () => app.exec<Saved>(`return JSON.parse(localStorage.getItem(${JSON.stringify(STATE)}))`);
/** The saved state once `accept` holds for it, or the last one read after a few seconds. */
const savedOnce = (accept: (s: Saved) => boolean) =>
  app.waitFor<Saved>(`return JSON.parse(localStorage.getItem(${JSON.stringify(STATE)}))`, accept, 5_000);

/** A fresh start on the library, then the sidebar item that leads to the view (the page always opens on the dashboard). */
async function load(item: 'Dashboard' | 'A - Assets' | 'D - Delivery') {
  await app.exec(`localStorage.setItem(arguments[0], arguments[1]); window.__before = 1; location.reload(); return 1;`, STATE, JSON.stringify(library()));
  await app.waitFor<boolean>('return !window.__before && !!document.querySelector(\'[data-testid="sidebar"] nav button\')', (v) => v, 20_000);
  await app.exec(
    `[...document.querySelectorAll('[data-testid="sidebar"] nav button')].find((b) => b.textContent.includes(arguments[0])).click()`,
    item,
  );
}

/** Records, from here on, the drop events that reach the page, by the text of the sidebar item or the element hit. */
const watchDrops = () =>
  app.exec(
    `window.__drops = [];
     addEventListener('drop', (e) => window.__drops.push(e.target.closest('button')?.textContent.trim() ?? e.target.tagName), { capture: true });`,
  );
const drops = () => app.exec<string[]>('return window.__drops');

const sidebarE = () => centreOf(app, '[data-testid="sidebar"] nav button', 'E - End');

async function openProject() {
  await load('D - Delivery');
  await present(app, '[data-note-id="p1"]');
  await app.exec('document.querySelector(\'[data-note-id="p1"]\').click()');
  await present(app, '[data-bucket="practiced"]');
}

beforeAll(async () => {
  app = await openApp(tempHome());
  // Room for the workspace's columns beside the source list, as on a desktop screen.
  await app.cmd('POST', '/window/rect', { width: 1280, height: 900 });
  await load('A - Assets');
  input = await XInput.attach(app);
});

afterAll(async () => {
  await app?.close();
});

describe('dragging notes in the folder explorer', () => {
  it('a note dragged onto a sub-folder is filed there, and dragged onto the parent card comes back', async () => {
    await load('A - Assets');
    await present(app, '[data-note-id="a1"]');
    await input.drag(await centreOf(app, '[data-note-id="a1"]'), await centreOf(app, '[data-folder-path="A/Physics"]'));
    expect((await savedOnce((s) => s.notes.a1.path === 'A/Physics')).notes.a1).toMatchObject({ path: 'A/Physics', component: 'A' });

    await app.exec('document.querySelector(\'[data-folder-path="A/Physics"]\').click()');
    await present(app, '[data-testid="parent-card"]');
    await present(app, '[data-note-id="a1"]');
    await input.drag(await centreOf(app, '[data-note-id="a1"]'), await centreOf(app, '[data-testid="parent-card"]'));
    expect((await savedOnce((s) => s.notes.a1.path === 'A')).notes.a1).toMatchObject({ path: 'A', component: 'A' });
  });

  it('a note dragged onto the sidebar\'s E item is archived', async () => {
    await load('A - Assets');
    await present(app, '[data-note-id="a2"]');
    await input.drag(await centreOf(app, '[data-note-id="a2"]'), await sidebarE());
    expect((await savedOnce((s) => s.notes.a2.component === 'E')).notes.a2).toMatchObject({ component: 'E', path: 'E/Archive' });
  });
});

describe('sorting concepts in the project workspace', () => {
  const source = '[data-testid="source-list"] [data-note-id="a1"]';
  const column = (level: string) => `[data-bucket="${level}"]`;
  const inColumn = (level: string) => `[data-bucket="${level}"] [data-note-id="a1"]`;

  it('a source card dragged onto each column is assigned there and saved, and moves from column to column and back', async () => {
    await openProject();
    await input.drag(await centreOf(app, source), await centreOf(app, column('practiced')));
    expect((await savedOnce((s) => s.notes.p1.assignments?.a1 !== undefined)).notes.p1.assignments).toEqual({ a1: 'practiced' });
    await present(app, inColumn('practiced'));

    const moves: [string, string][] = [
      ['practiced', 'understood'],
      ['understood', 'memorized'],
      ['memorized', 'practiced'],
    ];
    for (const [from, to] of moves) {
      await input.drag(await centreOf(app, inColumn(from)), await centreOf(app, column(to)));
      expect((await savedOnce((s) => s.notes.p1.assignments?.a1 === to)).notes.p1.assignments).toEqual({ a1: to });
      await present(app, inColumn(to));
    }
    // The second concept joins the first; the column keeps both in the order they came.
    await input.drag(await centreOf(app, '[data-testid="source-list"] [data-note-id="a2"]'), await centreOf(app, column('practiced')));
    expect((await savedOnce((s) => s.notes.p1.assignments?.a2 !== undefined)).notes.p1.assignments).toEqual({ a1: 'practiced', a2: 'practiced' });
  });

  it.each([
    ['a source card', source],
    ['a column card', inColumn('memorized')],
  ])('%s dropped on the sidebar\'s E item leaves the note where it was', async (_, card) => {
    await openProject();
    if (card !== source) {
      await input.drag(await centreOf(app, source), await centreOf(app, column('memorized')));
      await savedOnce((s) => s.notes.p1.assignments?.a1 === 'memorized');
      await present(app, card);
    }
    const before = await saved();
    await watchDrops();
    await input.drag(await centreOf(app, card), await sidebarE());
    // The drop did reach the E item: a drag that WebKitGTK discarded would prove nothing.
    expect(await app.waitFor<string[]>('return window.__drops', (d) => d.length > 0, 3_000)).toEqual(['E - End']);
    await new Promise((ok) => setTimeout(ok, 500));
    const after = await saved();
    expect(after.notes.a1).toEqual(before.notes.a1);
    expect(after.notes.p1.assignments).toEqual(before.notes.p1.assignments);
    expect(await drops()).toEqual(['E - End']);
  });
});

describe('controls shown on hover', () => {
  /** How visible the element that `shown` picks is: its own opacity times its ancestors', zero when hidden. */
  const shownOpacity = (shown: string) => `const el = document.activeElement;
    let o = 1;
    for (let e = ${shown}; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.visibility === 'hidden' || s.display === 'none') return 0;
      o *= Number(s.opacity);
    }
    return o;`;

  // Each row: the view, what the focus must land on (a test of el), and what must then be seen.
  it.each([
    ['the folder\'s "Rename Folder" pen', 'A - Assets', 'el.matches(\'[data-folder-path="A/Physics"] button[title="Rename Folder"]\')', 'el'],
    ['the note card\'s "Rename" button', 'A - Assets', 'el.matches(\'[data-note-id="a1"] button[aria-label="Rename"]\')', 'el'],
    [
      'the profile picture\'s "Update Profile" caption',
      'Dashboard',
      "el.tagName === 'BUTTON' && el.textContent.includes('Update Profile')",
      "[...el.querySelectorAll('span')].find((s) => s.textContent.trim() === 'Update Profile')",
    ],
  ] as const)('%s is visible while Tab has put the focus on it', async (_, view, focusedOn, shown) => {
    await load(view);
    // The pointer rests on the page header, away from every card, so no hover reveals anything.
    await present(app, 'header h1');
    await input.click(await centreOf(app, 'header h1'));
    let focused = false;
    for (let i = 0; i < 80 && !focused; i++) {
      input.key('Tab');
      focused = await app.exec<boolean>(`const el = document.activeElement; return !!el && (${focusedOn});`);
    }
    expect(focused).toBe(true);
    expect(await app.waitFor<number>(shownOpacity(shown), (o) => o === 1, 3_000)).toBe(1);
  });
});
