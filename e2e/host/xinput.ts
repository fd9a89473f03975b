// Real input for the host runs: the pointer and the keyboard of the run's X display, driven by
// xdotool, so every event goes through GTK and WebKitGTK's own handling as a user's does
// (WebDriver's element actions skip it). Positions are given in the page's CSS pixels.
import { execFileSync } from 'node:child_process';
import { hostProcess, type Session } from './webdriver';

const pause = (ms: number) => new Promise((ok) => setTimeout(ok, ms));
const xdotool = (...args: string[]) => execFileSync('xdotool', args).toString().trim();

export interface Point {
  x: number;
  y: number;
}

/** The host's top-level X window of this session (the last visible one, as the screenshots take). */
export function hostWindow(app: Session): string {
  return xdotool('search', '--sync', '--onlyvisible', '--pid', String(hostProcess(app.driverPid))).split('\n').at(-1)!;
}

/**
 * The pointer and keyboard of the display, aimed at one host window. The offset from the window's
 * corner to the page's is measured once, by moving the pointer over the page and reading where
 * the page saw it.
 */
export class XInput {
  private constructor(
    readonly window: string,
    private offset: Point,
  ) {}

  static async attach(app: Session): Promise<XInput> {
    const window = hostWindow(app);
    xdotool('windowfocus', '--sync', window);
    await app.exec(
      `addEventListener('mousemove', (e) => { window.__xinputSeen = { x: e.clientX, y: e.clientY }; }, { capture: true });`,
    );
    const probe = { x: 40, y: 40 };
    let seen: Point | null = null;
    for (let i = 0; i < 5 && !seen; i++) {
      // A move to where the pointer already is sends no event: go there from elsewhere, and
      // forget that first move before the one that is measured.
      xdotool('mousemove', '--window', window, String(probe.x + 10 + i), String(probe.y + 10 + i));
      await pause(150);
      await app.exec('window.__xinputSeen = null;');
      xdotool('mousemove', '--window', window, String(probe.x), String(probe.y));
      seen = await app.waitFor<Point | null>('return window.__xinputSeen ?? null;', (s) => s !== null, 2_000);
    }
    if (!seen) throw new Error('the page saw no pointer move over the host window');
    return new XInput(window, { x: probe.x - seen.x, y: probe.y - seen.y });
  }

  private toWindow(p: Point): [string, string] {
    return [String(Math.round(p.x + this.offset.x)), String(Math.round(p.y + this.offset.y))];
  }

  /** Moves the pointer to a point of the page at once. */
  moveTo(p: Point) {
    xdotool('mousemove', '--window', this.window, ...this.toWindow(p));
  }

  /** Moves the pointer in even steps from one point to another, with a pause after each. */
  async moveInSteps(from: Point, to: Point, steps = 20, stepMs = 25) {
    for (let i = 1; i <= steps; i++) {
      this.moveTo({ x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps });
      await pause(stepMs);
    }
  }

  press(button = 1) {
    xdotool('mousedown', String(button));
  }

  release(button = 1) {
    xdotool('mouseup', String(button));
  }

  /**
   * A drag as a hand makes it: press on `from`, move past the drag threshold and on to `to` in
   * steps, linger there so the target sees the drag over it, release.
   */
  async drag(from: Point, to: Point, { steps = 12, stepMs = 25, lingerMs = 300 } = {}) {
    this.moveTo(from);
    await pause(100);
    this.press();
    await pause(100);
    await this.moveInSteps(from, { x: from.x + 12, y: from.y + 12 }, 4, 40);
    await this.moveInSteps({ x: from.x + 12, y: from.y + 12 }, to, steps, stepMs);
    // A last small wiggle over the target, as a hand never rests exactly still.
    await this.moveInSteps(to, { x: to.x + 3, y: to.y }, 2, 40);
    await this.moveInSteps({ x: to.x + 3, y: to.y }, to, 2, 40);
    await pause(lingerMs);
    this.release();
    await pause(200);
  }

  async click(p: Point) {
    this.moveTo(p);
    await pause(50);
    xdotool('click', '1');
  }

  // Keys go through the X server's test extension to the focused window: GTK ignores the
  // synthetic events that xdotool sends to a named window.

  /** Key presses by X key name ("Tab", "Return", "ctrl+a"), one after another. */
  key(...keys: string[]) {
    xdotool('windowfocus', '--sync', this.window);
    xdotool('key', '--clearmodifiers', ...keys);
  }

  /** Types text as key presses, `delayMs` between keys. */
  type(text: string, delayMs = 12) {
    xdotool('windowfocus', '--sync', this.window);
    xdotool('type', '--clearmodifiers', '--delay', String(delayMs), text);
  }
}

/**
 * The centre of the first element that the selector names (and whose text contains `text`, when
 * given), in page coordinates, after scrolling it into view.
 */
export async function centreOf(app: Session, selector: string, text?: string): Promise<Point> {
  // Waits for the element, as a user would: a dialog loaded on first use shows its parts a moment after it opens.
  const p = await app.waitFor<Point | null>(
    `const [selector, text] = ${JSON.stringify([selector, text ?? null])};
     const el = [...document.querySelectorAll(selector)].find((e) => text === null || e.textContent.includes(text));
     if (!el) return null;
     el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
     const r = el.getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
    (v) => v !== null,
    10_000,
  );
  if (!p) throw new Error(`nothing on the page for ${selector}${text ? ` with "${text}"` : ''}`);
  return p;
}
