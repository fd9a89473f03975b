// HTTP bodies through the real host run no further ahead of the page than its reader has taken:
// a large body that the page leaves unread holds the server back, and the same body read
// through afterwards arrives byte for byte. A body has one reader: a second is refused.
import { createServer, type Server, type Socket } from 'node:net';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, tempHome, type Session } from './webdriver';

const BODY = 128 << 20;
// A body whose second half the server holds back until the test lets it go.
const HELD_BODY = 2 << 20;
let letHeldGo: () => void = () => undefined;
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

function serveHeld(socket: Socket): void {
  const bytes = Buffer.alloc(HELD_BODY);
  for (let i = 0; i < HELD_BODY; i++) bytes[i] = byteAt(i);
  const held = new Promise<void>((ok) => (letHeldGo = ok));
  socket.write(`HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: ${HELD_BODY}\r\nConnection: close\r\n\r\n`);
  socket.write(bytes.subarray(0, HELD_BODY / 2));
  void held.then(() => socket.end(bytes.subarray(HELD_BODY / 2)));
}

beforeAll(async () => {
  stand = createServer((socket) => {
    let head = '';
    socket.on('data', (d) => {
      if (head.includes('\r\n\r\n')) return;
      head += d.toString('latin1');
      if (head.includes('\r\n\r\n')) {
        if (head.startsWith('GET /held ')) serveHeld(socket);
        else serveBody(socket);
      }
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

describe('a second reader of one HTTP body', () => {
  it('is refused while the first reads, and the first gets the whole body', async () => {
    // The page's reader, on a channel of its own, keeps the body's messages by index.
    const began = await app.execAsync<string>(
      `const [url, done] = arguments;
       const bridge = window.__KELVADO_BRIDGE__;
       (async () => {
         const rid = await bridge.invoke('httpOpen', { clientConfig: { method: 'GET', url, headers: [], data: null } });
         const head = await bridge.invoke('httpSend', { rid });
         const first = { messages: [], endIndex: -1, count: 0 };
         let begun, ended;
         const firstMessage = new Promise((ok) => (begun = ok));
         first.end = new Promise((ok) => (ended = ok));
         // messages may come out of order: the body is whole once every index below the end has come
         const id = bridge.registerChannel((m) => {
           if (m.end) first.endIndex = m.index;
           else {
             first.messages[m.index] = m.message;
             first.count += 1;
             begun();
           }
           if (first.count === first.endIndex) ended();
         });
         first.call = bridge.invoke('httpReadBody', { rid: head.rid, onChunk: '__CHANNEL__:' + id }).then(() => 'read', (e) => String(e));
         window.__first = first;
         window.__rid = head.rid;
         await firstMessage;
         return 'reading';
       })().then(done, (e) => done(String(e)));`,
      `${standUrl}/held`,
    );
    expect(began).toBe('reading');
    // Another script's reader for the same body, while the server still holds half of it.
    const second = await app.execAsync<string>(
      `const done = arguments[0];
       const bridge = window.__KELVADO_BRIDGE__;
       let got = 0;
       const id = bridge.registerChannel((m) => { if (m.message) got += m.message.length - 1; });
       bridge.invoke('httpReadBody', { rid: window.__rid, onChunk: '__CHANNEL__:' + id })
         .then(() => done('read ' + got + ' bytes'), (e) => done(String(e)));`,
    );
    expect(second).toBe('body already being read');
    letHeldGo();
    const first = await app.execAsync<{ length: number; firstWrong: number; call: string }>(
      `const done = arguments[0];
       const first = window.__first;
       first.end.then(async () => {
         let length = 0, firstWrong = -1;
         for (const m of first.messages) {
           if (m[m.length - 1] === 1) break;
           for (let i = 0; i + 1 < m.length && firstWrong < 0; i++) if (m[i] !== (length + i) % 251) firstWrong = length + i;
           length += m.length - 1;
         }
         done({ length, firstWrong, call: await first.call });
       });`,
    );
    expect(first).toEqual({ length: HELD_BODY, firstWrong: -1, call: 'read' });
  });

  it("cannot learn the page's request id from one of its own: ids are random, not counted", async () => {
    const ids = await app.execAsync<number[]>(
      `const [url, done] = arguments;
       const bridge = window.__KELVADO_BRIDGE__;
       (async () => {
         const ids = [];
         for (let i = 0; i < 4; i++) ids.push(await bridge.invoke('httpOpen', { clientConfig: { method: 'GET', url, headers: [], data: null } }));
         for (const rid of ids) await bridge.invoke('httpCancel', { rid });
         return ids;
       })().then(done, (e) => done(String(e)));`,
      `${standUrl}/big`,
    );
    for (const id of ids) expect(Number.isSafeInteger(id) && id > 0, String(id)).toBe(true);
    for (let i = 1; i < ids.length; i++) expect(Math.abs(ids[i] - ids[i - 1]), `${ids[i - 1]} then ${ids[i]}`).toBeGreaterThan(1 << 20);
  });
});
