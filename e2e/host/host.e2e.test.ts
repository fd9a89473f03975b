// The real host window: embedded assets, policy header, command admission, frames, scopes,
// dialogs, the link opener and the HTTP client's reply channel.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { httpsStandIn, type StandIn } from './https-standin';
import { APP_ORIGIN, inCrossOriginFrame, openApp, tempHome, type Session } from './webdriver';

let home: string;
let app: Session;
let stand: Server;
let standUrl: string;
let site: StandIn;
const siteRequests: string[] = [];

beforeAll(async () => {
  home = tempHome();
  stand = createServer((req, res) => {
    if (req.url === '/oembed?format=json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.write('{"title":');
      setTimeout(() => res.end('"Stand-in video"}'), 30);
    } else if (req.url === '/empty') {
      res.writeHead(204).end();
    } else {
      res.writeHead(200, { 'Content-Type': 'text/html' }).end('<p>elsewhere</p>');
    }
  });
  await new Promise<void>((ok) => stand.listen(0, '127.0.0.1', ok));
  standUrl = `http://127.0.0.1:${(stand.address() as AddressInfo).port}`;
  // An https site the window trusts, as any site on the web would be.
  site = await httpsStandIn((req, res) => {
    siteRequests.push(req.url ?? '');
    res.writeHead(200, { 'Content-Type': 'text/javascript', 'Access-Control-Allow-Origin': '*' }).end('window.__kelvadoRan = "elsewhere";');
  });
  app = await openApp(home, site.env);
});

afterAll(async () => {
  await app?.close();
  stand?.close();
  await site?.close();
});

describe('window', () => {
  it('opens titled "Kelvado | Knowledge Engine" at 800 x 600', async () => {
    const rect = await app.rect();
    expect([rect.width, rect.height]).toEqual([800, 600]);
    const names = execFileSync('xdotool', ['search', '--name', '^Kelvado \\| Knowledge Engine$', 'getwindowname', '%@'])
      .toString()
      .trim()
      .split('\n');
    expect(names).toContain('Kelvado | Knowledge Engine');
  });

  it('drawn in software (as under Xvfb), the page marks its root and its shadows lose their blur', async () => {
    const shadows = await app.exec<string[]>(
      `const probes = ['shadow-sm', 'shadow-md', 'shadow-2xl'].map((c) => { const d = document.createElement('div'); d.className = c; document.body.appendChild(d); return d; });
       const read = () => probes.map((d) => getComputedStyle(d).boxShadow).join(' | ');
       const marked = document.documentElement.getAttribute('data-paint') + ': ' + read();
       document.documentElement.removeAttribute('data-paint');
       const unmarked = read();
       document.documentElement.setAttribute('data-paint', 'software');
       probes.forEach((d) => d.remove());
       return [marked, unmarked];`,
    );
    // "offset-x offset-y blur spread": every layer's blur is 0 where the window is drawn in software
    const blurs = (text: string) => [...text.matchAll(/(-?[\d.]+)px (-?[\d.]+)px (-?[\d.]+)px (-?[\d.]+)px/g)].map((m) => Number(m[3]));
    expect(shadows[0].startsWith('software: ')).toBe(true);
    expect(blurs(shadows[0]).length).toBeGreaterThan(0);
    expect(blurs(shadows[0]).every((b) => b === 0)).toBe(true);
    // without the mark (a composited window) the shadows are the page's usual soft ones
    expect(blurs(shadows[1]).some((b) => b > 0)).toBe(true);
  });

  it('renders the page from the embedded assets and keeps a screenshot', async () => {
    expect(await app.url()).toBe(`${APP_ORIGIN}/index.html`);
    const script = await app.exec<string>('return document.querySelector("script[type=module]").src');
    expect(script).toMatch(new RegExp(`^${APP_ORIGIN}/assets/.+\\.js$`));
    expect(await app.exec('return !!document.querySelector("[data-testid=sidebar]")')).toBe(true);
    // The brand picture comes from the embedded table as a PNG the page can decode.
    const logoWidth = await app.waitFor<number>(
      'const img = document.querySelector("img[alt=\'Kelvado Logo\']"); return img && img.complete ? img.naturalWidth : 0',
      (w) => w > 0,
    );
    expect(logoWidth).toBe(512);
    mkdirSync('test-results/host', { recursive: true });
    writeFileSync('test-results/host/window.png', Buffer.from(await app.screenshot(), 'base64'));
  });
});

describe('asset server', () => {
  it.each(['/', '/no/such/page', '/index.html'])('answers %s with the page shell and its policy', async (path) => {
    const r = await app.execAsync<{ text: string; type: string; csp: string }>(
      `const [path, done] = arguments;
       fetch(path).then(async (r) => done({ text: await r.text(), type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy') }));`,
      path,
    );
    expect(r.text).toContain('<div id="root"></div>');
    expect(r.type).toBe('text/html');
    // scripts from the page itself alone, each script of it also named by its hash
    expect(r.csp).toMatch(/^default-src 'self' 'unsafe-inline' asset: .*; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+; style-src/);
    expect(r.csp).not.toContain("'unsafe-eval'");
    // Styles and fonts come from the page itself: no font service.
    expect(r.csp).toContain("; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src ");
    // the release sources, then the test build's loopback stand-ins
    const connect = /(?:^|; )connect-src ([^;]*);/.exec(r.csp)?.[1] ?? '';
    expect(connect.startsWith("'self' https://generativelanguage.googleapis.com https://openlibrary.org https://www.googleapis.com https://noembed.com blob:")).toBe(true);
    expect(connect.split(' ')).toEqual(expect.arrayContaining(['http://127.0.0.1:*', 'ws://127.0.0.1:*']));
  });

  it('serves scripts as text/javascript and the icon empty', async () => {
    const r = await app.execAsync<string[]>(
      `const done = arguments[0];
       const script = document.querySelector('script[type=module]').src;
       Promise.all([fetch(script), fetch('/favicon.ico')]).then(async ([s, f]) =>
         done([s.headers.get('content-type'), f.headers.get('content-type'), String((await f.arrayBuffer()).byteLength)]));`,
    );
    expect(r).toEqual(['text/javascript', 'image/vnd.microsoft.icon', '0']);
  });
});

describe('content policy', () => {
  // What an injected tag or string of code would try; each is refused before it runs, and the
  // page hears of it as a policy violation.
  it.each([
    ['an inline script', 'inline', `const s = document.createElement('script'); s.textContent = 'window.__kelvadoRan = "inline"'; document.head.appendChild(s);`],
    ['a script from another https origin', 'elsewhere', `const s = document.createElement('script'); s.src = site + '/elsewhere.js'; document.head.appendChild(s);`],
    ['a module from another https origin', 'elsewhere', `import(site + '/elsewhere.js').catch(() => {});`],
    ['evaluated code', 'eval', `try { eval('window.__kelvadoRan = "eval"'); } catch {}`],
    ['code built by the Function constructor', 'eval', `try { new Function('window.__kelvadoRan = "function"')(); } catch {}`],
  ])('refuses %s', async (_, blocked, attempt) => {
    siteRequests.length = 0;
    const r = await app.execAsync<{ ran: unknown; violations: { directive: string; blocked: string }[] }>(
      `const [site, done] = arguments;
       delete window.__kelvadoRan;
       const violations = [];
       const seen = (e) => violations.push({ directive: e.effectiveDirective || e.violatedDirective, blocked: e.blockedURI });
       document.addEventListener('securitypolicyviolation', seen);
       ${attempt}
       setTimeout(() => { document.removeEventListener('securitypolicyviolation', seen); done({ ran: window.__kelvadoRan ?? null, violations }); }, 1500);`,
      site.origin,
    );
    expect(r.ran).toBeNull();
    expect(r.violations.length).toBeGreaterThan(0);
    for (const v of r.violations) {
      expect(v.directive).toMatch(/^script-src/);
      expect(v.blocked).toBe(blocked === 'elsewhere' ? `${site.origin}/elsewhere.js` : blocked);
    }
    // the other origin never saw a request for the script
    expect(siteRequests).not.toContain('/elsewhere.js');
  });
});

describe('command bridge', () => {
  it('runs a granted command and refuses an ungranted one', async () => {
    const dir = join(home, 'vault');
    expect(await app.invoke('fileMakeDirectory', { path: dir, options: { recursive: true } })).toEqual({ ok: null });
    const path = join(dir, 'A note.md');
    expect(await app.invoke('fileWriteText', '# Über', { path: encodeURIComponent(path) })).toEqual({ ok: null });
    expect(readFileSync(path, 'utf8')).toBe('# Über');
    const read = (await app.invoke('fileReadText', { path })) as { bytes: number[] };
    expect(Buffer.from(read.bytes).toString('utf8')).toBe('# Über');
    expect(await app.invoke('fileListDirectory', { path: dir })).toEqual({
      ok: [{ name: 'A note.md', isDirectory: false, isFile: true, isSymlink: false }],
    });
    expect(await app.invoke('fileRemove', { path })).toEqual({ err: 'command fileRemove not allowed' });
    expect(existsSync(path)).toBe(true);
  });

  it('fails a file operation outside the scope with "forbidden path: "', async () => {
    expect(await app.invoke('fileListDirectory', { path: '/etc' })).toEqual({ err: 'forbidden path: /etc' });
    expect(await app.invoke('fileWriteText', 'x', { path: encodeURIComponent('/tmp/kelvado-outside.txt') })).toEqual({
      err: 'forbidden path: /tmp/kelvado-outside.txt',
    });
    expect(await app.invoke('fileWriteText', 'x')).toEqual({ err: 'missing file path' });
    expect(existsSync('/tmp/kelvado-outside.txt')).toBe(false);
  });

  it('keeps the bridge frozen and refuses a call without the per-launch token', async () => {
    const r = await app.execAsync<[boolean, number, string]>(
      `const done = arguments[0];
       const frozen = Object.isFrozen(window.__KELVADO_BRIDGE__);
       fetch('/__kelvado__/fileListDirectory', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ path: location.pathname }) })
         .then(async (r) => done([frozen, r.status, await r.text()]));`,
    );
    expect(r).toEqual([true, 403, "call refused: not from the application's page"]);
  });

  it('gives a cross-origin frame neither the bridge nor a working call', async () => {
    const target = join(home, 'from-frame');
    const r = await inCrossOriginFrame(app, () =>
      app.execAsync<[string, string]>(
        `const [url, target, done] = arguments;
         const seen = typeof window.__KELVADO_BRIDGE__;
         fetch(url, { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' },
           body: JSON.stringify({ path: target, options: { recursive: true } }) })
           .then(() => done([seen, 'answered']), (e) => done([seen, String(e)]));`,
        `${APP_ORIGIN}/__kelvado__/fileMakeDirectory`,
        target,
      ),
    );
    expect(r[0]).toBe('undefined');
    await new Promise((r) => setTimeout(r, 500));
    expect(existsSync(target)).toBe(false);
    await app.exec('document.querySelector("iframe")?.remove(); return 1');
  });

  it('refuses main-frame navigation away from the app origin', async () => {
    await app.exec('location.href = arguments[0]; return 1', `${standUrl}/elsewhere`);
    await new Promise((r) => setTimeout(r, 1500));
    expect(await app.url()).toBe(`${APP_ORIGIN}/index.html`);
    expect(await app.invoke('fileListDirectory', { path: '/etc' })).toEqual({ err: 'forbidden path: /etc' });
  });
});

describe('dialogs', () => {
  it('alert returns at once and confirm returns a promise answered by the native box', async () => {
    const r = await app.exec<[number, boolean]>(
      `const t = performance.now(); alert('Saved.'); const took = performance.now() - t;
       window.__answer = confirm('Proceed?'); return [took, window.__answer instanceof Promise];`,
    );
    expect(r[0]).toBeLessThan(50);
    expect(r[1]).toBe(true);
    // Two native boxes titled "Kelvado": the message and the question. Escape cancels the question.
    const ids = await waitForWindows('^Kelvado$', 2);
    expect(ids.length).toBeGreaterThanOrEqual(2);
    for (const id of ids) {
      try {
        execFileSync('xdotool', ['windowfocus', '--sync', id, 'key', 'Escape'], { stdio: 'ignore' });
      } catch {
        // a window of the pair that is not focusable (the group leader)
      }
    }
    const answer = await app.execAsync('const done = arguments[0]; window.__answer.then(done, (e) => done("failed " + e));');
    expect(answer).toBe(false);
  });
});

describe('HTTP client through the host', () => {
  it('streams an allowed address through a reply channel and refuses another', async () => {
    const r = await app.execAsync<{ head: { status: number }; text: string; indexes: number[]; end: number }>(
      `const [url, done] = arguments;
       const b = window.__KELVADO_BRIDGE__;
       (async () => {
         const rid = await b.invoke('httpOpen', { clientConfig: { method: 'GET', url, headers: [], data: null } });
         const head = await b.invoke('httpSend', { rid });
         const parts = []; const indexes = []; let end = -1;
         const ch = b.registerChannel((m) => { if (m.end) end = m.index; else { indexes.push(m.index); parts[m.index] = m.message; } });
         await b.invoke('httpReadBody', { rid: head.rid, onChunk: '__CHANNEL__:' + ch });
         while (end < 0) await new Promise((r) => setTimeout(r, 10));
         b.unregisterChannel(ch);
         let text = '';
         for (const p of parts) if (p[p.length - 1] === 0) text += new TextDecoder().decode(p.subarray(0, p.length - 1));
         done({ head, text, indexes: indexes.sort((x, y) => x - y), end, last: Array.from(parts[parts.length - 1]) });
       })().catch((e) => done({ error: String(e) }));`,
      `${standUrl}/oembed?format=json`,
    );
    expect(r.head.status).toBe(200);
    expect(JSON.parse(r.text)).toEqual({ title: 'Stand-in video' });
    expect(r.end).toBe(r.indexes.length);
    expect((r as unknown as { last: number[] }).last).toEqual([1]);
    const refused = await app.invoke('httpOpen', { clientConfig: { method: 'GET', url: 'https://example.com/oembed', headers: [] } });
    expect(refused).toEqual({ err: 'url not allowed on the configured scope: https://example.com/oembed' });
  });
});

async function waitForWindows(name: string, count: number): Promise<string[]> {
  let ids: string[] = [];
  for (let i = 0; i < 50; i++) {
    try {
      ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', name]).toString().trim().split('\n').filter(Boolean);
    } catch {
      ids = [];
    }
    if (ids.length >= count) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  return ids;
}
