// A script in the page's world tries to settle the page's calls with answers the host never gave,
// and to push body chunks the host never sent, through the built-ins and prototypes the page's
// world shares with the bridge object. Each route is tried on a freshly loaded page, so what one
// script patched never helps the next; the bridge must give each call the host's own answer.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { APP_ORIGIN, openApp, tempHome, type Session } from './webdriver';

let home: string;
let app: Session;
let stand: Server;
let standUrl: string;

beforeAll(async () => {
  home = tempHome();
  // The body comes late, so a forged chunk would be read before the host's own.
  stand = createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.flushHeaders();
    setTimeout(() => res.end('the real body'), 400);
  });
  await new Promise<void>((ok) => stand.listen(0, '127.0.0.1', ok));
  standUrl = `http://127.0.0.1:${(stand.address() as AddressInfo).port}/slow`;
  app = await openApp(home);
});

afterAll(async () => {
  await app?.close();
  stand?.close();
});

async function freshPage() {
  await app.navigate(`${APP_ORIGIN}/index.html`);
  await app.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
}

// Helpers every route script starts with. `watch(key, onGet, onSet)` puts an accessor for `key`
// on Object.prototype that behaves like a missing property (reads give undefined, writes make an
// own property), so the page and the bridge go on working while the script looks on.
const PRELUDE = `
  const [dir, url, done] = arguments;
  const bridge = window.__KELVADO_BRIDGE__;
  const watch = (key, onGet, onSet) => Object.defineProperty(Object.prototype, key, {
    configurable: true,
    get() { if (onGet) onGet(this); return undefined; },
    set(v) { if (onSet) onSet(this, v); Object.defineProperty(this, key, { value: v, writable: true, enumerable: true, configurable: true }); },
  });
  // The name of a bridge event seen through window.event while an answer is handled.
  const seen = { types: [] };
  const look = () => {
    const ev = window.event;
    if (ev && String(ev.type).startsWith('__kelvado')) seen.types.push(ev.type);
  };
  const refusedWrite = () => bridge.invoke('fileWriteText', new TextEncoder().encode('forged'),
    { headers: { path: encodeURIComponent('/etc/kelvado-forged.md') } });
  const settle = (p) => p.then((r) => done({ ok: r === undefined ? null : r }), (e) => done({ err: String(e) }));
`;

const REFUSED = { err: 'forbidden path: /etc/kelvado-forged.md' };

const routes: [string, string, unknown][] = [
  [
    'a getter on Object.prototype, read while an answer is handled, sees no bridge event',
    `for (const k of ['e', 'b', 'j', 'then']) watch(k, look);
     bridge.invoke('fileListDirectory', { path: dir }).then(() => {
       for (const k of ['e', 'b', 'j', 'then']) delete Object.prototype[k];
       done({ types: seen.types });
     }, (e) => done({ err: String(e) }));`,
    { types: [] },
  ],
  [
    'a setter or getter on Object.prototype is handed no call',
    `const calls = [];
     // A call's record, or the options of the event that carries it.
     const note = (o) => { const d = Object.hasOwn(o, 'detail') ? o.detail : o; if (d && Object.hasOwn(d, 'n') && Object.hasOwn(d, 'c')) calls.push(d.c); };
     const setters = ['j', 'b', 'h'], getters = ['bubbles', 'composed', 'e'];
     for (const k of setters) watch(k, null, note);
     for (const k of getters) watch(k, note, null);
     Promise.allSettled([bridge.invoke('fileListDirectory', { path: dir }), refusedWrite()]).then(() => {
       for (const k of [...setters, ...getters]) delete Object.prototype[k];
       done({ calls });
     });`,
    { calls: [] },
  ],
  [
    'a fake answer event built from both cannot make a refused fileWriteText resolve',
    `watch('e', look);
     let call = null;
     watch('b', null, (o) => { if (o.c === 'fileWriteText') call = o.n; });
     bridge.invoke('fileListDirectory', { path: dir }).then(() => {
       const p = refusedWrite();
       queueMicrotask(() => {
         if (seen.types.length && call !== null)
           document.dispatchEvent(new CustomEvent(seen.types[0], { detail: { n: call, j: 'null' } }));
       });
       settle(p);
     }, (e) => done({ err: String(e) }));`,
    REFUSED,
  ],
  [
    'a patched Map.prototype.set is handed no pending call',
    `const set = Map.prototype.set;
     let grabbed = null;
     Map.prototype.set = function (k, v) { if (v && typeof v.resolve === 'function') grabbed = v; return set.call(this, k, v); };
     const p = refusedWrite();
     Map.prototype.set = set;
     if (grabbed) grabbed.resolve(null);
     settle(p);`,
    REFUSED,
  ],
  [
    'an answer seen through window.event, dispatched again on its target, settles no call',
    `let answer = null;
     // Resolving a call with an object looks up its then: the page's code runs while the answer is handled.
     watch('then', () => { const ev = window.event; if (ev && !answer) answer = { type: ev.type, target: ev.target }; });
     bridge.invoke('fileListDirectory', { path: dir }).then(() => {
       delete Object.prototype.then;
       const p = refusedWrite();
       queueMicrotask(() => {
         // The call numbers are easy to guess.
         if (answer) for (let n = 0; n < 1000; n++) answer.target.dispatchEvent(new CustomEvent(answer.type, { detail: { n, j: 'null' } }));
       });
       settle(p);
     }, (e) => done({ err: String(e) }));`,
    REFUSED,
  ],
  [
    'a forged channel push puts no chunk into an HTTP body',
    `watch('e', look);
     let channel = null;
     watch('j', null, (o, v) => { const m = /__CHANNEL__:(\\d+)/.exec(String(v)); if (m) channel = Number(m[1]); });
     const forge = () => {
       const answer = seen.types.find((t) => t.endsWith(':answer'));
       if (!answer || channel === null) return;
       const push = answer.replace(/:answer$/, ':push');
       const chunk = (bytes) => btoa(String.fromCharCode(...bytes));
       const tell = (detail) => document.dispatchEvent(new CustomEvent(push, { detail }));
       tell({ id: channel, index: 0, data: chunk([...new TextEncoder().encode('FORGED'), 0]) });
       tell({ id: channel, index: 1, data: chunk([1]) });
       tell({ id: channel, index: 2, data: null });
     };
     const ticker = setInterval(forge, 20);
     window.__KELVADO_HOSTTEST__.HostBridge.httpFetch(url).then((r) => r.text()).then(
       (text) => { clearInterval(ticker); done({ ok: text }); }, (e) => { clearInterval(ticker); done({ err: String(e) }); });`,
    { ok: 'the real body' },
  ],
];

describe('a script in the page\'s world', () => {
  it.each(routes)('%s', async (_name, script, expected) => {
    await freshPage();
    expect(await app.execAsync(PRELUDE + script, join(home, '.config'), standUrl)).toEqual(expected);
  });

  it('still reaches the host through the bridge object after a reload', async () => {
    await freshPage();
    expect(await app.invoke('fileListDirectory', { path: `${home}/missing` })).toEqual({
      err: expect.stringContaining('No such file or directory'),
    });
    expect(await app.invoke('fileWriteText', 'x', { path: encodeURIComponent('/etc/kelvado-forged.md') })).toEqual(REFUSED);
  });

  it.each(['Uint8Array', 'DataView'])('writes only the part of the buffer that a %s shows', async (kind) => {
    await freshPage();
    const path = join(home, '.config', `part-${kind}.txt`);
    expect(await app.execAsync(
      `const [kind, path, done] = arguments;
       const buffer = new TextEncoder().encode('..part..').buffer;
       const view = kind === 'DataView' ? new DataView(buffer, 2, 4) : new Uint8Array(buffer, 2, 4);
       const b = window.__KELVADO_BRIDGE__;
       b.invoke('fileWriteText', view, { headers: { path: encodeURIComponent(path) } })
         .then(() => b.invoke('fileReadText', { path }))
         .then((r) => done(new TextDecoder().decode(r)), (e) => done({ err: String(e) }));`,
      kind,
      path,
    )).toBe('part');
  });
});
