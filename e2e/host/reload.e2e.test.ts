// What a reload leaves of the page before it: no HTTP body stream goes on, and nothing of one
// reaches the new page's own streams.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, tempHome, type Session } from './webdriver';

let app: Session;
let stand: Server;
let standUrl: string;
let trickled = 0;
let trickleClosed = false;

beforeAll(async () => {
  stand = createServer((req, res) => {
    if (req.url === '/trickle') {
      // A body that never ends by itself: a chunk every 100 ms.
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      const timer = setInterval(() => {
        trickled++;
        res.write('old-');
      }, 100);
      res.on('close', () => {
        clearInterval(timer);
        trickleClosed = true;
      });
    } else if (req.url === '/fresh') {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.write('fresh ');
      setTimeout(() => res.write('body '), 300);
      setTimeout(() => res.end('whole'), 600);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => stand.listen(0, '127.0.0.1', ok));
  standUrl = `http://127.0.0.1:${(stand.address() as AddressInfo).port}`;
  app = await openApp(tempHome());
});

afterAll(async () => {
  await app?.close();
  stand?.close();
});

const until = async (test: () => boolean, ms = 5000) => {
  for (const end = Date.now() + ms; !test() && Date.now() < end; ) await new Promise((ok) => setTimeout(ok, 50));
  return test();
};

describe('a reload', () => {
  it('cancels the old page\'s body streams, and the new page reads its own bodies whole', async () => {
    await app.exec(
      `window.__KELVADO_HOSTTEST__.HostBridge.httpFetch(arguments[0]).then(async (r) => {
         const reader = r.body.getReader();
         for (;;) if ((await reader.read()).done) break;
       }).catch(() => {});
       return 1;`,
      `${standUrl}/trickle`,
    );
    expect(await until(() => trickled >= 3)).toBe(true);
    await app.exec('location.reload(); return 1');
    await app.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
    const texts = await app.execAsync<unknown>(
      `const [url, done] = arguments;
       const fetch = () => window.__KELVADO_HOSTTEST__.HostBridge.httpFetch(url).then((r) => r.text());
       Promise.all([fetch(), fetch()]).then(done, (e) => done(String(e)));`,
      `${standUrl}/fresh`,
    );
    expect(texts).toEqual(['fresh body whole', 'fresh body whole']);
    expect(await until(() => trickleClosed)).toBe(true);
  });
});
