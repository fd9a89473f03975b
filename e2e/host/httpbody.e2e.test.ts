// HTTP bodies through the real host run no further ahead of the page than its reader has taken:
// a large body that the page leaves unread holds the server back, and the same body read
// through afterwards arrives byte for byte.
import { createServer, type Server, type Socket } from 'node:net';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, tempHome, type Session } from './webdriver';

const BODY = 128 << 20;
// What the host may hold or have sent to the page (4 MiB), and what the two sockets between
// the server and the host buffer on loopback, with room to spare: far below the body.
const SENT_AHEAD_BOUND = 40 << 20;
const byteAt = (i: number) => i % 251;

let app: Session;
let stand: Server;
let standUrl: string;
let flushed = 0; // body bytes the server's socket has taken
let clientGone = false;

function serveBody(socket: Socket): void {
  socket.write(`HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: ${BODY}\r\nConnection: close\r\n\r\n`);
  const block = Buffer.alloc(64 << 10);
  let at = 0;
  const next = () => {
    while (at < BODY) {
      const n = Math.min(block.length, BODY - at);
      for (let i = 0; i < n; i++) block[i] = byteAt(at + i);
      at += n;
      // counted once the socket has taken the bytes, so a server held back stops counting
      const more = socket.write(Buffer.from(block.subarray(0, n)), (error) => {
        if (!error) flushed += n;
      });
      if (!more) return void socket.once('drain', next);
    }
    socket.end();
  };
  next();
}

beforeAll(async () => {
  stand = createServer((socket) => {
    let head = '';
    socket.on('data', (d) => {
      if (head.includes('\r\n\r\n')) return;
      head += d.toString('latin1');
      if (head.includes('\r\n\r\n')) serveBody(socket);
    });
    socket.on('error', () => undefined);
    socket.on('close', () => (clientGone = true));
  });
  await new Promise<void>((ok) => stand.listen(0, '127.0.0.1', ok));
  standUrl = `http://127.0.0.1:${(stand.address() as AddressInfo).port}`;
  app = await openApp(tempHome());
  await app.cmd('POST', '/timeouts', { script: 120_000 });
});

afterAll(async () => {
  await app?.close();
  stand?.close();
});

/** The server's count once it has not moved for a second and a half. */
async function settledFlushed(): Promise<number> {
  for (let before = -1; ; ) {
    await new Promise((ok) => setTimeout(ok, 1500));
    if (flushed === before && flushed > 0) return flushed;
    before = flushed;
  }
}

describe('an HTTP body the page does not read', () => {
  it('holds the server back to a few MiB, then reads through to the exact bytes', async () => {
    await app.execAsync(
      `const [url, done] = arguments;
       window.__body = window.__KELVADO_HOSTTEST__.HostBridge.httpFetch(url);
       window.__body.then(() => done(1), (e) => done(String(e)));`,
      `${standUrl}/big`,
    );
    const held = await settledFlushed();
    expect(held).toBeLessThan(SENT_AHEAD_BOUND);
    expect(clientGone).toBe(false);

    const read = await app.execAsync<{ length: number; firstWrong: number } | string>(
      `const done = arguments[0];
       (async () => {
         const reader = (await window.__body).body.getReader();
         let at = 0, firstWrong = -1;
         for (;;) {
           const { done: end, value } = await reader.read();
           if (end) break;
           for (let i = 0; i < value.length && firstWrong < 0; i++) if (value[i] !== (at + i) % 251) firstWrong = at + i;
           at += value.length;
         }
         return { length: at, firstWrong };
       })().then(done, (e) => done(String(e)));`,
    );
    expect(read).toEqual({ length: BODY, firstWrong: -1 });
    expect(flushed).toBe(BODY);
  });
});
