// The message route of the bridge: the host's handler lives in the bridge's own script world,
// so neither the page's own scripts nor a cross-origin frame can post to it; the page's calls
// reach it only through the bridge object.
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { inCrossOriginFrame, openApp, tempHome, type Session } from './webdriver';

let home: string;
let app: Session;

beforeAll(async () => {
  home = tempHome();
  app = await openApp(home);
});

afterAll(async () => {
  await app?.close();
});

const post = `const [message, done] = arguments;
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvado;
  if (!h) { done('no handler'); return; }
  h.postMessage(message).then((a) => done(String(a)), (e) => done('rejected: ' + String(e)));`;

describe('message route', () => {
  it.each([
    ['without a token', (path: string) => JSON.stringify({ c: 'fileMakeDirectory', a: { path, options: { recursive: true } } })],
    ['with a wrong token', (path: string) => JSON.stringify({ t: 'f'.repeat(64), c: 'fileMakeDirectory', a: { path, options: { recursive: true } } })],
    ['that is not text', (path: string) => ({ t: 'x', c: 'fileMakeDirectory', a: { path } })],
  ])('has no handler for a message %s from the page, and runs nothing', async (name, message) => {
    const target = join(home, `from-page-${name.replace(/ /g, '-')}`);
    expect(await app.execAsync(post, message(target))).toBe('no handler');
    expect(existsSync(target)).toBe(false);
  });

  it('has no handler for a message from a cross-origin frame, and runs nothing', async () => {
    const target = join(home, 'from-frame-message');
    let answer: unknown;
    try {
      answer = await inCrossOriginFrame(app, () =>
        app.execAsync(post, JSON.stringify({ t: '', c: 'fileMakeDirectory', a: { path: target, options: { recursive: true } } })),
      );
    } finally {
      await app.exec('document.querySelector("iframe")?.remove(); return 1');
    }
    expect(answer).toBe('no handler');
    expect(existsSync(target)).toBe(false);
  });

  it('carries the bridge object\'s small calls and their failures', async () => {
    const vault = join(home, 'Vault');
    mkdirSync(join(vault, 'A'), { recursive: true });
    const r = await app.execAsync<[unknown, unknown]>(
      `const [dir, done] = arguments;
       const b = window.__KELVADO_BRIDGE__;
       b.invoke('fileListDirectory', { path: dir }).then(
         async (list) => done([list, await b.invoke('fileListDirectory', { path: '/etc' }).catch((e) => e)]),
         (e) => done(['failed', e]));`,
      vault,
    );
    expect(r[0]).toEqual([{ name: 'A', isDirectory: true, isFile: false, isSymlink: false }]);
    expect(r[1]).toBe('forbidden path: /etc');
  });
});
