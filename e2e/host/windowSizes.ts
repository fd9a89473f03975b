// The two sizes the host runs read the window at, and its own pictures.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import type { Session } from './webdriver';
import type { XInput } from './xinput';

/** The size the window opens at, then a desktop screen's. */
export const WINDOW_SIZES: [number, number][] = [
  [800, 600],
  [1280, 900],
];

/** Gives the window the size (the first is the one it opens at) and waits until the page has it; throws if it never does. */
export async function sizeWindow(app: Session, width: number, height: number) {
  if (width !== WINDOW_SIZES[0][0] || height !== WINDOW_SIZES[0][1]) await app.cmd('POST', '/window/rect', { width, height });
  const [w, h] = await app.waitFor<number[]>('return [document.documentElement.clientWidth, document.documentElement.clientHeight]', ([w, h]) => w === width && h === height);
  if (w !== width || h !== height) throw new Error(`the page is ${w} x ${h}, not ${width} x ${height}`);
}

/**
 * A picture of the host's own window into test-results/host/<folder>/<name>.png. The window is
 * the one the input aims at: a tooltip is a window of its own, which may come and go.
 */
export function windowPicture(input: XInput, folder: string, name: string) {
  mkdirSync(`test-results/host/${folder}`, { recursive: true });
  writeFileSync(`test-results/host/${folder}/${name.replace(/[^a-z0-9]+/gi, '-')}.png`, execFileSync('import', ['-window', input.window, 'png:-']));
}
