// Keys and clicks through the run's X display, as a user gives them: xdotool's XTEST events reach
// the host's GTK window and go through WebKitGTK's own input handling, which WebDriver's element
// actions skip.
import { execFileSync } from 'node:child_process';
import type { Session } from './webdriver';
import { hostWindow } from './xinput';

const xdotool = (...args: string[]) => execFileSync('xdotool', args).toString().trim();

/** Gives the host's window the keyboard focus. */
export function focusWindow(app: Session): string {
  const win = hostWindow(app);
  xdotool('windowfocus', '--sync', win);
  return win;
}

/** A left click at a point of the page (CSS pixels from the view's top left corner). */
export function clickAt(app: Session, x: number, y: number): void {
  const win = focusWindow(app);
  xdotool('mousemove', '--window', win, '--sync', String(Math.round(x)), String(Math.round(y)));
  xdotool('click', '1');
}

/** Clicks the middle of the first element the selector names; gives whether that element then has the focus. */
export async function clickElement(app: Session, selector: string): Promise<boolean> {
  const box = await app.exec<{ x: number; y: number } | null>(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     el.scrollIntoView({ block: 'center' });
     const r = el.getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
    selector,
  );
  if (!box) throw new Error(`nothing on the page matches ${selector}`);
  clickAt(app, box.x, box.y);
  return app.waitFor<boolean>(`return document.activeElement === document.querySelector(${JSON.stringify(selector)})`, (v) => v, 5000);
}

/** Types the text into whatever has the focus, `delayMs` between keys (xdotool's own default is 12). */
export function typeText(text: string, delayMs = 12): void {
  xdotool('type', '--delay', String(delayMs), '--', text);
}

/** Presses and releases keys by their X names ("BackSpace", "Return", "ctrl+a"), in turn. */
export function pressKey(...keys: string[]): void {
  xdotool('key', '--delay', '12', '--', ...keys);
}

/** The X name of the key that types one character, for pressKey. */
export function keyOf(char: string): string {
  if (char === ' ') return 'space';
  if (/^[A-Za-z0-9]$/.test(char)) return char;
  const named: Record<string, string> = { '-': 'minus', '.': 'period', ',': 'comma', '/': 'slash', "'": 'apostrophe', '#': 'numbersign' };
  const name = named[char];
  if (!name) throw new Error(`no key name for ${JSON.stringify(char)}`);
  return name;
}
