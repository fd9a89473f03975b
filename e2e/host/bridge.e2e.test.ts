// The page's own HostBridge inside the real host: vault writes and reads under the temporary
// HOME, scope refusals, fetches through the host's HTTP client, and the httpFetch chunk loaded
// on first use only. The test build embeds the page built with --mode hosttest, which hands
// HostBridge to these scripts.
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bridge, openApp, requests, tempHome, type Session } from './webdriver';

let home: string;
let vault: string;
let requestLog: string;
let app: Session;
let stand: Server;
let standUrl: string;

beforeAll(async () => {
  home = tempHome();
  vault = join(home, 'Vault');
  requestLog = join(home, 'requests');
  writeFileSync(requestLog, '');
  stand = createServer((req, res) => {
    if (req.url === '/oembed?format=json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.write('{"title":"Stand-in ');
      setTimeout(() => res.end('video","width":200}'), 30);
    } else if (req.url === '/empty') {
      res.writeHead(204).end();
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => stand.listen(0, '127.0.0.1', ok));
  standUrl = `http://127.0.0.1:${(stand.address() as AddressInfo).port}`;
  app = await openApp(home, { KELVADO_TEST_REQUEST_LOG: requestLog });
});

afterAll(async () => {
  await app?.close();
  stand?.close();
});

const httpFetchChunk = () => readdirSync('dist-hosttest/assets').find((f) => /^hostHttpFetch-.*\.js$/.test(f))!;

describe('the test hook', () => {
  it('is in the test build\'s page and absent from the release page', () => {
    const carries = (dir: string) => readdirSync(dir).some((f) => readFileSync(join(dir, f), 'utf8').includes('__KELVADO_HOSTTEST__'));
    expect(carries('dist-hosttest/assets')).toBe(true);
    expect(carries('dist/assets')).toBe(false);
  });
});

describe('the httpFetch chunk', () => {
  // First in this file, so no call before it has loaded the chunk.
  it('is loaded on the first httpFetch only', async () => {
    const chunk = `GET /assets/${httpFetchChunk()}`;
    expect(requests(requestLog)).toContainEqual(expect.stringMatching(/^GET \/assets\/index-.*\.js$/));
    expect(requests(requestLog)).not.toContain(chunk);
    for (let i = 0; i < 2; i++) {
      const r = await app.execAsync<number>(
        `const [url, done] = arguments;
         window.__KELVADO_HOSTTEST__.HostBridge.httpFetch(url).then((r) => done(r.status), (e) => done(String(e)));`,
        `${standUrl}/empty`,
      );
      expect(r).toBe(204);
      expect(requests(requestLog).filter((l) => l === chunk)).toHaveLength(1);
    }
  });
});

describe('vault files through HostBridge', () => {
  const files = {
    'A/Grüße ✓.md': '---\nvado: done\n---\n# Grüße ✓\n',
    'B\\Structures\\block.md': '# block\n[[A/Grüße ✓|Grüße ✓]]\n',
    'C/protocol.md': '# protocol\n',
  };

  it('writeFiles creates the folders and files in order; readText and listDirectory read them back', async () => {
    expect(await bridge(app, 'writeFiles', vault, files)).toEqual({ ok: null });
    expect(readFileSync(join(vault, 'A/Grüße ✓.md'), 'utf8')).toBe(files['A/Grüße ✓.md']);
    expect(readFileSync(join(vault, 'B/Structures/block.md'), 'utf8')).toBe(files['B\\Structures\\block.md']);
    // writeFiles sends its steps in the map's order (the host runs them in that order)
    const writes = requests(requestLog).filter((l) => /__kelvado__\/(fileMakeDirectory|fileWriteText)$/.test(l));
    expect(writes).toEqual([
      'POST /__kelvado__/fileMakeDirectory', 'POST /__kelvado__/fileWriteText',
      'POST /__kelvado__/fileMakeDirectory', 'POST /__kelvado__/fileWriteText',
      'POST /__kelvado__/fileMakeDirectory', 'POST /__kelvado__/fileWriteText',
    ]);

    expect(await bridge(app, 'readText', `${vault}/A/Grüße ✓.md`)).toEqual({ ok: files['A/Grüße ✓.md'] });
    const listed = (await bridge<{ name: string; isDirectory: boolean; isFile: boolean }[]>(app, 'listDirectory', vault)) as {
      ok: { name: string }[];
    };
    expect(listed.ok.map((e) => e.name).sort()).toEqual(['A', 'B', 'C']);
    expect(listed.ok).toContainEqual({ name: 'B', isDirectory: true, isFile: false, isSymlink: false });
    expect(await bridge(app, 'listDirectory', `${vault}/B/Structures`)).toEqual({
      ok: [{ name: 'block.md', isDirectory: false, isFile: true, isSymlink: false }],
    });
    expect(await bridge(app, 'listDirectory', `${vault}/missing`)).toEqual({ ok: [] });
  });

  it.each([
    ['writeFiles', ['/opt/kelvado-outside', { 'A/note.md': 'x' }], '/opt/kelvado-outside/A/note.md'],
    ['writeText', ['/etc/kelvado-note.md', 'x'], '/etc/kelvado-note.md'],
    ['readText', ['/etc/hostname'], '/etc/hostname'],
  ])('%s outside the scope fails with "forbidden path: "', async (member, args, path) => {
    expect(await bridge(app, member, ...args)).toEqual({ err: `forbidden path: ${path}` });
    expect(existsSync('/opt/kelvado-outside')).toBe(false);
  });
});

describe('a write-back that names the bytes it read', () => {
  const read = '---\nvado: yes\n---\nBody';
  const marked = '---\nvado: done\n---\nBody';
  it.each<[string, ((p: string) => void) | null, { ok: null } | 'refused', string | null]>([
    ['the file still holds them: it is replaced', null, { ok: null }, marked],
    ['the editor saved the file meanwhile: the edit stays', (p) => writeFileSync(p, '---\nvado: yes\n---\nBody, edited'), 'refused', '---\nvado: yes\n---\nBody, edited'],
    ['the file was removed meanwhile: nothing is made', (p) => rmSync(p), 'refused', null],
  ])('%s', async (_case, meanwhile, answer, after) => {
    mkdirSync(join(vault, 'W'), { recursive: true });
    const p = join(vault, 'W', 'note.md');
    writeFileSync(p, read);
    meanwhile?.(p);
    const result = await app.execAsync<{ ok: null } | { err: string }>(
      `const [path, before, after, done] = arguments;
       const { HostBridge } = window.__KELVADO_HOSTTEST__;
       const bytes = (t) => new TextEncoder().encode(t);
       HostBridge.writeBinary(path, bytes(after), bytes(before)).then(() => done({ ok: null }), (e) => done({ err: String(e) }));`,
      p, read, marked,
    );
    expect(result).toEqual(answer === 'refused' ? { err: `the file changed since it was read: ${p}` } : answer);
    expect(existsSync(p) ? readFileSync(p, 'utf8') : null).toBe(after);
    expect(readdirSync(join(vault, 'W')).length).toBe(after === null ? 0 : 1);
  });
});

describe('httpFetch through the host', () => {
  it('gives a 200 JSON answer readable with .json()', async () => {
    const r = await app.execAsync<unknown>(
      `const [url, done] = arguments;
       window.__KELVADO_HOSTTEST__.HostBridge.httpFetch(url).then(
         async (r) => done({ status: r.status, ok: r.ok, url: r.url, type: r.headers.get('content-type'), json: await r.json() }),
         (e) => done({ err: String(e) }));`,
      `${standUrl}/oembed?format=json`,
    );
    expect(r).toEqual({
      status: 200,
      ok: true,
      url: `${standUrl}/oembed?format=json`,
      type: 'application/json',
      json: { title: 'Stand-in video', width: 200 },
    });
  });

  it('gives a 204 with no body', async () => {
    const r = await app.execAsync<unknown>(
      `const [url, done] = arguments;
       window.__KELVADO_HOSTTEST__.HostBridge.httpFetch(url).then(
         async (r) => done({ status: r.status, body: r.body, text: await r.text() }), (e) => done({ err: String(e) }));`,
      `${standUrl}/empty`,
    );
    expect(r).toEqual({ status: 204, body: null, text: '' });
    // no body was asked for
    expect(requests(requestLog).filter((l) => l.endsWith('/httpReadBody'))).toHaveLength(1);
  });

  it('passes the host\'s refusal of an address outside the allow list on', async () => {
    expect(await bridge(app, 'httpFetch', 'https://example.com/oembed')).toEqual({
      err: 'url not allowed on the configured scope: https://example.com/oembed',
    });
  });
});
