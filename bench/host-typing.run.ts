// Typing figures inside the real host: from a key, typed through the X display, to the paints that
// show it, for the project workspace's "Search atomics..." field and the header's search, at
// seven notes and at 10,000, beside a bare input field that the bench adds to the same page
// (the floor: the same keys, the same view behind it, nothing rendered in answer).
//
// A key's times run from its keydown event (the event's own time stamp, which WebKitGTK takes
// from the X event, so a key that waits behind page work counts its wait) to the end of two
// frames: the first in which the field shows the key (the field's own paint), and the first in
// which the list below it is the one for the new text (the list's paint; the same frame when
// both come together). A requestAnimationFrame loop checks the page, and a message posted from
// the frame that passes runs once that frame is drawn. Keys go one at a time, 120 ms apart, as
// a quick typist gives them; a burst figure types the whole text at 12 ms a key, from its first
// key to the list's paint for the last.
// Run: make bench-host  (or: KELVADO_VITEST_CONFIG=bench/host.vitest.config.ts bash e2e/host/run.sh bench/host-typing.run.ts)
import { it } from 'vitest';
import { openApp, tempHome, type Session } from '../e2e/host/webdriver';
import { clickElement, keyOf, pressKey, typeText } from '../e2e/host/xkeys';
import { RESULTS_PAGE } from '../ui/app/SearchResults';
import { SOURCE_BATCH } from '../ui/views/ProjectViewer';
import { expectedHits, expectedSource, TYPING_PROJECT, typingLibrary } from './typingLibrary';

const ROUNDS = 3;
const TEXT = 'note 10 entropy';
const BACKSPACES = 3;
const PAUSE_MS = 120;
const LIST_PREFIX = 120;

const WORKSPACE_FIELD = 'input[placeholder="Search atomics..."]';
const HEADER_FIELD = 'input[placeholder="Search imported notes..."]';
const BARE_FIELD = '#bench-bare-field';

type Mode = 'bare' | 'workspace' | 'header';
/** What the page must show once a key is answered; `batch`: how many cards its list mounts at first. */
type Expect = { mode: Mode; value: string; batch?: number; source?: string[]; hits?: { count: number; first: string | null } };

const sleep = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
const quantile = (xs: number[], q: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * q))];

/**
 * Runs inside the page: adds the bare field, watches keydown in the capture phase and, from
 * each armed key on, checks every frame whether the page shows what is expected.
 */
function installProbe() {
  const w = window as unknown as Record<string, unknown>;
  if (w.__typing) return;
  const bare = document.createElement('input');
  bare.id = 'bench-bare-field';
  bare.setAttribute('aria-label', 'bench floor');
  bare.style.cssText = 'position:fixed;right:16px;bottom:16px;width:220px;z-index:2147483647;padding:6px;border:1px solid #94a3b8;background:#fff;font-size:14px';
  document.body.appendChild(bare);

  type Probe = { expect: Expect | null; burst: boolean; start: number | null; samples: { key: number; field: number; paint: number; dom: number; frame: number; stamp: number; seen: number }[] };
  const probe: Probe = { expect: null, burst: false, start: null, samples: [] };
  // When the page last changed its document: what the page's own script did for a key ends there,
  // and what follows up to the paint is WebKit's style, layout and paint (and the wait for the frame).
  let changed = 0;
  new MutationObserver(() => (changed = performance.now())).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  const text = (el: Element | null) => (el ? el.textContent ?? '' : '');
  const field = (mode: Mode) =>
    document.querySelector<HTMLInputElement>(
      mode === 'bare' ? '#bench-bare-field' : mode === 'workspace' ? 'input[placeholder="Search atomics..."]' : 'input[placeholder="Search imported notes..."]',
    );
  const shows = (e: Expect): boolean => {
    if (field(e.mode)?.value !== e.value) return false;
    if (e.mode === 'workspace') {
      // Cards of a box that an earlier text hid are not on screen.
      const ids = [...document.querySelectorAll<HTMLElement>('[data-testid=source-list] [data-side=source]')].filter((c) => !c.closest('[data-outgoing]')).map((c) => c.dataset.noteId);
      const want = e.source!;
      if (ids.length === 0) return want.length === 0;
      if (ids.length !== want.length && ids.length < e.batch!) return false;
      return ids.every((id, i) => i >= want.length || id === want[i]);
    }
    if (e.mode === 'header') {
      const { count, first } = e.hits!;
      if (e.value === '') return true;
      const heading = document.querySelector('[data-testid=body] h2');
      if (text(heading) !== `Search Results (${count})`) return false;
      const cards = document.querySelectorAll('ul:not([data-outgoing]) [data-testid=search-result]');
      if (count === 0) return cards.length === 0 && text(document.querySelector('[data-testid=body]')).includes(`No matches found for "${e.value}"`);
      return cards.length > 0 && text(cards[0]).includes(first!) && (cards.length === count || cards.length >= e.batch!);
    }
    return true;
  };
  // A message to the window itself, not a MessageChannel: WebKit carries a channel's messages
  // through its network process (about 2 ms each here), and a channel left open stays
  // registered there, so each key's probe slowed every later one.
  let posted = 0;
  const afterPaint = (fn: () => void) => {
    const tag = `bench-after-paint-${++posted}`;
    const take = (event: MessageEvent) => {
      if (event.source !== window || event.data !== tag) return;
      window.removeEventListener('message', take);
      fn();
    };
    window.addEventListener('message', take);
    window.postMessage(tag, '*');
  };
  window.addEventListener(
    'keydown',
    (event) => {
      const e = probe.expect;
      if (!e) return;
      const seen = performance.now();
      // The event's own stamp, when it is a time of this document (WebKitGTK's is the X event's).
      const stamp = event.timeStamp > 0 && event.timeStamp <= seen + 1 && event.timeStamp > seen - 10_000 ? event.timeStamp : seen;
      if (probe.burst && probe.start !== null) return;
      probe.start = stamp;
      // The field's paint of the last key: a burst's earlier keys are shown on the way.
      let fieldPaint: number | null = null;
      let fieldShown = false;
      const frame = (frameStart?: number) => {
        if (probe.expect !== e) return;
        if (!fieldShown && field(e.mode)?.value === e.value) {
          fieldShown = true;
          afterPaint(() => (fieldPaint = performance.now()));
        }
        if (!shows(e)) return void requestAnimationFrame(frame);
        const dom = changed;
        const begun = frameStart ?? performance.now();
        afterPaint(() => {
          const paint = performance.now();
          probe.samples.push({ key: probe.start!, field: fieldPaint ?? paint, paint, dom, frame: begun, stamp, seen });
          probe.expect = null;
        });
      };
      requestAnimationFrame(frame);
    },
    true,
  );
  w.__typing = {
    arm(e: Expect, burst: boolean) {
      probe.expect = e;
      probe.burst = burst;
      probe.start = null;
    },
    take(count: number, done: (s: unknown) => void) {
      const until = performance.now() + 30_000;
      const poll = () => {
        if (probe.samples.length >= count) return done(probe.samples.slice(count - 1, count)[0]);
        if (performance.now() > until) return done(null);
        setTimeout(poll, 5);
      };
      poll();
    },
    count: () => probe.samples.length,
  };
}

type Sample = { key: number; field: number; paint: number; dom: number; frame: number; stamp: number; seen: number };
/**
 * One key: to the field's own paint and to the list's paint (ms); for the list's paint, from the
 * key to the page's last change of its document before it (`script`) and from the start of the
 * frame that drew it to its end (`drawn`).
 */
type KeyTimes = { text: string; field: number; list: number; script: number; drawn: number };

class Typist {
  constructor(
    private app: Session,
    private library: ReturnType<typeof typingLibrary>,
  ) {}

  private expectFor(mode: Mode, value: string): Expect {
    if (mode === 'workspace') return { mode, value, batch: SOURCE_BATCH, source: expectedSource(this.library, value).slice(0, LIST_PREFIX) };
    if (mode === 'header') {
      const hits = expectedHits(this.library, value);
      return { mode, value, batch: RESULTS_PAGE, hits: { count: hits.length, first: hits[0] ?? null } };
    }
    return { mode, value };
  }

  private async measure(e: Expect, burst: boolean, send: () => void): Promise<Sample> {
    const before = await this.app.exec<number>('window.__typing.arm(arguments[0], arguments[1]); return window.__typing.count();', e, burst);
    send();
    const s = await this.app.execAsync<Sample | null>('window.__typing.take(arguments[0], arguments[1]);', before + 1);
    if (!s) throw new Error(`the page did not show ${JSON.stringify(e.value)} in the ${e.mode} field within 30 s`);
    return s;
  }

  /** The text key by key, then some backspaces; each key's time from keydown to paint (ms). */
  async keys(mode: Mode, selector: string): Promise<KeyTimes[]> {
    if (!(await clickElement(this.app, selector))) throw new Error(`${selector} did not take the focus`);
    const times: KeyTimes[] = [];
    const steps = [...TEXT].map((c, i) => ({ key: keyOf(c), value: TEXT.slice(0, i + 1) }));
    for (let i = 1; i <= BACKSPACES; i++) steps.push({ key: 'BackSpace', value: TEXT.slice(0, -i) });
    for (const step of steps) {
      const s = await this.measure(this.expectFor(mode, step.value), false, () => pressKey(step.key));
      times.push({ text: step.value, field: s.field - s.key, list: s.paint - s.key, script: Math.max(0, s.dom - s.key), drawn: s.paint - s.frame });
      await sleep(PAUSE_MS);
    }
    await this.clear(mode);
    return times;
  }

  /** The whole text at 12 ms a key: from the first keydown to the paint of the last key (ms). */
  async burst(mode: Mode, selector: string): Promise<number> {
    if (!(await clickElement(this.app, selector))) throw new Error(`${selector} did not take the focus`);
    const s = await this.measure(this.expectFor(mode, TEXT), true, () => typeText(TEXT, 12));
    await this.clear(mode);
    return s.paint - s.key;
  }

  private async clear(mode: Mode) {
    await sleep(PAUSE_MS);
    await this.measure(this.expectFor(mode, ''), false, () => pressKey('ctrl+a', 'BackSpace'));
    await sleep(500);
  }
}

async function openLibrary(count: number) {
  const library = typingLibrary(count);
  const app = await openApp(tempHome());
  await app.cmd('POST', '/timeouts', { script: 300_000 });
  await app.cmd('POST', '/window/rect', { width: 1280, height: 900 }).catch(() => undefined);
  await app.exec('localStorage.setItem("zyx_ai_state", arguments[0]); location.reload(); return 1', JSON.stringify(library));
  await app.waitFor<boolean>(`return document.body.textContent.includes(${JSON.stringify(TYPING_PROJECT)})`, (v) => v, 60_000);
  await app.exec(`(${installProbe.toString()})(); return 1`);
  return { app, library };
}

async function showWorkspace(app: Session) {
  await app.exec(
    `[...document.querySelectorAll('li')].find((li) => li.textContent.includes(arguments[0])).click(); return 1`,
    TYPING_PROJECT,
  );
  await app.waitFor<boolean>(`return !!document.querySelector(${JSON.stringify(WORKSPACE_FIELD)})`, (v) => v, 60_000);
  await sleep(1000);
}

async function showDashboard(app: Session) {
  await app.exec(`document.querySelector('[aria-label=Back]').click(); return 1`);
  await app.waitFor<boolean>(`return document.body.textContent.includes(${JSON.stringify(TYPING_PROJECT)}) && !document.querySelector(${JSON.stringify(WORKSPACE_FIELD)})`, (v) => v, 60_000);
  await sleep(1000);
}

type Cell = { keys: KeyTimes[]; bursts: number[] };
const cell = (): Cell => ({ keys: [], bursts: [] });

it('host typing figures', async () => {
  const rows: string[][] = [];
  const slow: string[] = [];
  for (const count of [7, 10_000]) {
    const { app, library } = await openLibrary(count);
    const cells = { workspace: cell(), workspaceFloor: cell(), header: cell(), headerFloor: cell() };
    try {
      const typist = new Typist(app, library);
      await sleep(2000);
      for (let round = 0; round < ROUNDS; round++) {
        // The header's search with the dashboard behind it, its floor on the same page.
        cells.headerFloor.keys.push(...(await typist.keys('bare', BARE_FIELD)));
        cells.header.keys.push(...(await typist.keys('header', HEADER_FIELD)));
        cells.headerFloor.bursts.push(await typist.burst('bare', BARE_FIELD));
        cells.header.bursts.push(await typist.burst('header', HEADER_FIELD));
        await sleep(500);
        await showWorkspace(app);
        cells.workspaceFloor.keys.push(...(await typist.keys('bare', BARE_FIELD)));
        cells.workspace.keys.push(...(await typist.keys('workspace', WORKSPACE_FIELD)));
        cells.workspaceFloor.bursts.push(await typist.burst('bare', BARE_FIELD));
        cells.workspace.bursts.push(await typist.burst('workspace', WORKSPACE_FIELD));
        await showDashboard(app);
      }
    } finally {
      await app.close();
    }
    const notes = `${count.toLocaleString('en')} notes`;
    for (const [name, field, floor] of [
      ['"Search atomics..." (workspace)', cells.workspace, cells.workspaceFloor],
      ['"Search imported notes..." (header)', cells.header, cells.headerFloor],
    ] as const) {
      // The bare field has no list: its one paint is the floor of both figures.
      const floorPaint = floor.keys.map((k) => k.list);
      const floorMedian = quantile(floorPaint, 0.5);
      for (const [paint, times, target] of [
        ["key to the field's paint", field.keys.map((k) => k.field), '≤ 1.5× floor'],
        ["key to the list's paint", field.keys.map((k) => k.list), 'p90 ≤ 33'],
      ] as const) {
        rows.push([
          notes,
          name,
          paint,
          quantile(times, 0.5).toFixed(0),
          quantile(times, 0.9).toFixed(0),
          Math.max(...times).toFixed(0),
          floorMedian.toFixed(0),
          quantile(floorPaint, 0.9).toFixed(0),
          (quantile(times, 0.5) / floorMedian).toFixed(2),
          target,
        ]);
      }
      rows.push([notes, name, `burst of ${TEXT.length} keys, to the list's paint`, quantile(field.bursts, 0.5).toFixed(0), '', '', quantile(floor.bursts, 0.5).toFixed(0), '', '', '—']);
      // Where the keys past two frames spent their time, beside the floor's frame.
      const late = field.keys.filter((k) => k.list > 33);
      const floorDrawn = quantile(floor.keys.map((k) => k.drawn), 0.5);
      slow.push(
        `${notes}, ${name}: ${late.length} of ${field.keys.length} keys past 33 ms (floor's frame drawn in ${floorDrawn.toFixed(0)} ms)` +
          late.map((k) => `\n  ${JSON.stringify(k.text).padEnd(18)} ${k.list.toFixed(0).padStart(3)} ms: script ${k.script.toFixed(0).padStart(3)} ms to its last change of the page, its frame drawn in ${k.drawn.toFixed(0)} ms`).join(''),
      );
    }
  }
  const head = ['library', 'field', 'figure', 'median', 'p90', 'max', 'floor median', 'floor p90', 'ratio of medians', 'target'];
  const all = [head, ...rows];
  const widths = head.map((_, i) => Math.max(...all.map((row) => row[i].length)));
  const line = (row: string[]) => row.map((c, i) => c.padEnd(widths[i])).join('  ').trimEnd();
  console.log(
    `\nkey to paint inside the host (ms; ${ROUNDS} rounds of ${TEXT.length} keys and ${BACKSPACES} backspaces a field; floor: a bare input on the same page)\n` +
      [line(head), ...rows.map(line)].join('\n') +
      '\n\nkeys whose list was drawn later than 33 ms after the key\n' +
      slow.join('\n') +
      '\n',
  );
});
