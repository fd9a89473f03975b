// The host's commands at their edges, in the real window: names and header bytes that are not
// UTF-8, files that are not regular or too large, long names, parallel new files, links out of
// the scope, bodies that are not raw, the opener's limits, and many waiting dialogs.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, statSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:net';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, requests, tempHome, type Session } from './webdriver';

let home: string;
let vault: string;
let app: Session;
let answers: string;
let openerLog: string;
let raw: Server;
let rawUrl: string;
let requestLog: string;

beforeAll(async () => {
  home = tempHome();
  vault = join(home, 'Vault');
  mkdirSync(vault);
  answers = join(home, 'dialog-answers');
  openerLog = join(home, 'opened');
  writeFileSync(answers, '');
  // Answers byte for byte as written: a header value with bytes of 0x80 and more.
  raw = createServer((socket) => {
    socket.once('data', (request) => {
      if (request.toString('latin1').startsWith('GET /latin-redirect ')) {
        socket.end(Buffer.concat([
          Buffer.from('HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2:1/caf'),
          Buffer.from([0xe9]),
          Buffer.from('\r\nContent-Length: 0\r\nConnection: close\r\n\r\n'),
        ]));
        return;
      }
      socket.end(Buffer.concat([
        Buffer.from('HTTP/1.1 200 OK\r\nX-Name: caf'),
        Buffer.from([0xe9, 0xff]),
        Buffer.from('\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok'),
      ]));
    });
  });
  await new Promise<void>((ok) => raw.listen(0, '127.0.0.1', ok));
  rawUrl = `http://127.0.0.1:${(raw.address() as AddressInfo).port}/raw`;
  requestLog = join(home, 'requests');
  writeFileSync(requestLog, '');
  app = await openApp(home, { KELVADO_TEST_DIALOG_ANSWERS: answers, KELVADO_TEST_OPENER_LOG: openerLog, KELVADO_TEST_REQUEST_LOG: requestLog });
});

afterAll(async () => {
  await app?.close();
  raw?.close();
});

const alive = async () => expect(await app.invoke('fileListDirectory', { path: '/etc' })).toEqual({ err: 'forbidden path: /etc' });

describe('text that is not UTF-8', () => {
  it('a listed file name comes with U+FFFD in place of the byte, and the host lives on', async () => {
    const dir = join(vault, 'bytes');
    mkdirSync(dir);
    writeFileSync(Buffer.concat([Buffer.from(dir + '/'), Buffer.from([0xff]), Buffer.from('.md')]), 'x');
    writeFileSync(join(dir, 'plain.md'), 'y');
    const r = (await app.invoke('fileListDirectory', { path: dir })) as { ok: { name: string }[] };
    expect(r.ok.map((e) => e.name).sort()).toEqual(['plain.md', '\ufffd.md']);
    await alive();
  });

  it.each([
    ['dialogOpen', { directory: true, multiple: false, title: 'Select Obsidian Vault Folder' }],
    ['dialogSave', { defaultPath: 'build.json', filters: [], title: 'Save Production Build' }],
  ])('a path picked in %s comes with U+FFFD in place of the byte', async (command, options) => {
    const picked = Buffer.concat([Buffer.from(vault + '/'), Buffer.from([0xff]), Buffer.from('-picked')]);
    writeFileSync(answers, JSON.stringify({ hex: picked.toString('hex') }) + '\n');
    expect(await app.invoke(command, { options })).toEqual({ ok: `${vault}/\ufffd-picked` });
    await alive();
  });

  it('an answer header byte of 0x80 or more from a remote server comes replaced', async () => {
    const r = await app.execAsync<{ status: number; headers: [string, string][] }>(
      `const [url, done] = arguments;
       const b = window.__KELVADO_BRIDGE__;
       (async () => {
         const rid = await b.invoke('httpOpen', { clientConfig: { method: 'GET', url, headers: [], data: null } });
         done(await b.invoke('httpSend', { rid }));
       })().catch((e) => done({ error: String(e) }));`,
      rawUrl,
    );
    expect(r.status).toBe(200);
    expect(r.headers).toContainEqual(['X-Name', 'caf\ufffd\ufffd']);
    await alive();
  });
});

describe('reads and writes', () => {
  it.each([
    ['a FIFO', 'fifo', (p: string) => execFileSync('mkfifo', [p]), (p: string) => `not a regular file: ${p}`],
    ['a sparse file over 512 MiB', 'big.webm', (p: string) => { writeFileSync(p, ''); truncateSync(p, 512 * 1024 * 1024 + 1); },
      (p: string) => `file too large to read (over 512 MiB): ${p}`],
    ['a link under HOME to /etc', 'etc-link/hostname', () => symlinkSync('/etc', join(vault, 'etc-link')),
      (p: string) => `forbidden path: ${p}`],
  ])('fileReadBytes of %s fails at once with an error text', async (_name, rel, make, error) => {
    const p = join(vault, rel);
    make(p);
    const started = Date.now();
    for (const command of ['fileReadBytes', 'fileReadText']) expect(await app.invoke(command, { path: p })).toEqual({ err: error(p) });
    expect(Date.now() - started).toBeLessThan(5000);
    await alive();
  });

  it('a name of 255 bytes is written and replaced', async () => {
    const p = join(vault, 'n'.repeat(252) + '.md');
    for (const text of ['first', 'second'])
      expect(await app.invoke('fileWriteText', text, { path: encodeURIComponent(p) })).toEqual({ ok: null });
    expect(readFileSync(p, 'utf8')).toBe('second');
  });

  it('parallel writes of new files all get the process umask', async () => {
    const dir = join(vault, 'parallel');
    mkdirSync(dir);
    const done = await app.execAsync<number>(
      `const [dir, done] = arguments;
       const b = window.__KELVADO_BRIDGE__;
       Promise.all(Array.from({ length: 200 }, (_, i) =>
         b.invoke('fileWriteText', new TextEncoder().encode('x'), { headers: { path: encodeURIComponent(dir + '/f' + i + '.md') } })))
         .then((r) => done(r.length), (e) => done(String(e)));`,
      dir,
    );
    expect(done).toBe(200);
    const expected = 0o666 & ~process.umask();
    const modes = new Set(Array.from({ length: 200 }, (_, i) => statSync(join(dir, `f${i}.md`)).mode & 0o777));
    expect([...modes]).toEqual([expected]);
    const folder = join(vault, 'after-writes');
    expect(await app.invoke('fileMakeDirectory', { path: folder, options: { recursive: true } })).toEqual({ ok: null });
    expect(statSync(folder).mode & 0o777).toBe(0o777 & ~process.umask());
  });

  it('a fileWriteText whose content came as JSON is refused and the file kept', async () => {
    const p = join(vault, 'keep.md');
    writeFileSync(p, 'keep me');
    expect(await app.invoke('fileWriteText', { contents: 'x' }, { path: encodeURIComponent(p) })).toEqual({
      err: 'invalid args for command fileWriteText: the content must come as a raw body',
    });
    expect(readFileSync(p, 'utf8')).toBe('keep me');
  });
});

describe('every answer is valid text, on either route', () => {
  // A raw body of at most 64 KiB travels as a message, a larger one to the app's scheme.
  it.each([['a message', 10], ['the scheme', 70 * 1024]])('a path header that is not UTF-8 is named with U+FFFD (%s)', async (_route, size) => {
    expect(await app.invoke('fileWriteText', 'x'.repeat(size), { path: '%FF' })).toEqual({ err: 'forbidden path: \ufffd' });
  });

  it('a redirect to an address with a Latin-1 byte is refused in words', async () => {
    const r = await app.execAsync<unknown>(
      `const [url, done] = arguments;
       const b = window.__KELVADO_BRIDGE__;
       b.invoke('httpOpen', { clientConfig: { method: 'GET', url, headers: [], data: null } })
         .then((rid) => b.invoke('httpSend', { rid })).then((v) => done({ ok: v }), (e) => done({ err: e }));`,
      rawUrl.replace('/raw', '/latin-redirect'),
    );
    expect(r).toEqual({ err: expect.stringMatching(/^url not allowed on the configured scope: http:\/\/127\.0\.0\.2:1\/caf(\ufffd|%[0-9A-F]{2})$/) });
  });

  it('the opener\'s refusal is cut between characters', async () => {
    const path = 'ftp:/' + '\u00e9'.repeat(150);  // byte 200 falls inside a character
    expect(await app.invoke('openWithDefaultHandler', { path })).toEqual({ err: 'not allowed to open path ftp:/' + '\u00e9'.repeat(97) });
  });

  it.each([['a message', 10], ['the scheme', 300_000]])('a string with a lone surrogate is an argument error (%s)', async (_route, size) => {
    const r = await app.execAsync<unknown>(
      `const [size, done] = arguments;
       window.__KELVADO_BRIDGE__.invoke('dialogMessage', { message: 'x'.repeat(size) + String.fromCharCode(0xd800) })
         .then((v) => done({ ok: v }), (e) => done({ err: e }));`,
      size,
    );
    expect(r).toEqual({ err: 'invalid args for command dialogMessage: a string holds a lone surrogate' });
  });
});

describe('arguments', () => {
  it('httpOpen refuses data values that are not bytes', async () => {
    for (const data of [[256], [-1], [1.5], ['7']])
      expect(await app.invoke('httpOpen', { clientConfig: { method: 'POST', url: rawUrl, headers: [], data } })).toEqual({
        err: 'invalid args for command httpOpen: data must hold byte values 0 to 255',
      });
  });

  it('a body over its limit is refused before it is all read', async () => {
    const sent = 65 * 1024 * 1024;
    const r = await app.execAsync<unknown>(
      `const [length, done] = arguments;
       window.__KELVADO_BRIDGE__.invoke('dialogMessage', { message: 'x'.repeat(length) })
         .then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`,
      sent,
    );
    expect(r).toEqual({ err: 'could not read the request body, or it is too large' });
    // The host stops at the first read past its 64 MiB, however long the body is.
    const line = requests(requestLog).find((l) => l.startsWith('POST /__kelvado__/dialogMessage body refused after '));
    const read = Number(line?.match(/after (\d+) bytes$/)?.[1]);
    expect(read).toBeGreaterThan(64 * 1024 * 1024);
    expect(read).toBeLessThanOrEqual(64 * 1024 * 1024 + 256 * 1024);
    expect(read).toBeLessThan(sent);
    await alive();
  });

  it('a message that is not text is refused', async () => {
    expect(await app.invoke('dialogMessage', { message: { nested: [[[1]]] } })).toEqual({
      err: 'invalid args for command dialogMessage: message must be a string',
    });
  });

  it('the opener refuses a 60,000-character address and mail addresses lose attach=', async () => {
    expect(await app.invoke('openWithDefaultHandler', { path: 'https://example.com/' + 'a'.repeat(60_000) })).toEqual({
      err: expect.stringMatching(/^not allowed to open path https:\/\/example\.com\/a+$/),
    });
    await alive();
    expect(await app.invoke('openWithDefaultHandler', { path: 'mailto:a@example.com?subject=Hi&attach=/etc/passwd&body=B' })).toEqual({ ok: null });
    expect(readFileSync(openerLog, 'utf8')).toBe('mailto:a@example.com?subject=Hi&body=B\n');
  });

  it('the dialog service asks a yes/no question', async () => {
    writeFileSync(answers, 'true\n');
    expect(await app.invoke('dialogAsk', { message: 'Replace the file?' })).toEqual({ ok: true });
    expect(readFileSync(answers + '.log', 'utf8')).toContain('ask Replace the file?');
  });
});

describe('many waiting dialogs', () => {
  it('leave the other commands answerable', async () => {
    const other = await openApp(tempHome());
    try {
      const started = await other.exec<number>(
        `window.__waiting = Array.from({ length: 70 }, (_, i) => confirm('Waiting ' + i)); return window.__waiting.length;`,
      );
      expect(started).toBe(70);
      await new Promise((ok) => setTimeout(ok, 1500));
      const t = Date.now();
      expect(await other.invoke('fileListDirectory', { path: '/etc' })).toEqual({ err: 'forbidden path: /etc' });
      expect(Date.now() - t).toBeLessThan(5000);
    } finally {
      await other.close();
    }
  });
});
