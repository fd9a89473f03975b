// What a framed web page cannot do to the app: reach the bridge, navigate the window away,
// start a download or put a script dialog over it. The frame is a real https page served on
// loopback, so the window treats it as it would any site.
import { existsSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { httpsStandIn, type StandIn } from './https-standin';
import { FRAME_PERMISSIONS } from '../../ui/views/CSheetViewerPreview';
import { frameSandbox } from '../../ui/views/csheetViewerModel';
import { APP_ORIGIN, openApp, requests, tempHome, type Session } from './webdriver';

let home: string;
let app: Session;
let site: StandIn;
let requestLog: string;

const FRAME_PAGE = `<!doctype html><title>framed</title><body>
<a id="top-blank" href="about:blank" target="_top">blank</a>
<a id="top-data" href="data:text/html,<p>replaced</p>" target="_top">data</a>
<a id="top-site" href="/elsewhere" target="_top">site</a>
<a id="dl" href="/download">download</a>
<a id="dl-attr" href="/plain" download="kelvado-dl-attr.txt">download attribute</a>
</body>`;

beforeAll(async () => {
  site = await httpsStandIn((req, res) => {
    if (req.url === '/download') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Disposition': 'attachment; filename=".profile"' });
      res.end('echo owned\n');
    } else if (req.url === '/plain') {
      res.writeHead(200, { 'Content-Type': 'text/plain' }).end('plain');
    } else {
      res.writeHead(200, { 'Content-Type': 'text/html' }).end(req.url === '/frame' ? FRAME_PAGE : '<p>elsewhere</p>');
    }
  });
  home = tempHome();
  requestLog = join(home, 'requests');
  writeFileSync(requestLog, '');
  app = await openApp(home, { ...site.env, KELVADO_TEST_REQUEST_LOG: requestLog });
});

afterAll(async () => {
  await app?.close();
  await site?.close();
});

// Each case starts from the app, even when the one before it failed by leaving it.
afterEach(async () => {
  await app.cmd('POST', '/frame', { id: null }).catch(() => {});
  if ((await app.url()) !== `${APP_ORIGIN}/index.html`) {
    await app.navigate(`${APP_ORIGIN}/index.html`);
    await app.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
  }
});

async function withFrame<T>(run: () => Promise<T>, attributes: Record<string, string> = {}): Promise<T> {
  const loaded = await app.execAsync<string>(
    `const [src, attributes, done] = arguments;
     document.querySelectorAll('iframe').forEach((f) => f.remove());
     const f = document.createElement('iframe');
     for (const [k, v] of Object.entries(attributes)) f.setAttribute(k, v);
     f.onload = () => done('loaded');
     setTimeout(() => done('timed out'), 8000);
     f.src = src;
     document.body.appendChild(f);`,
    `${site.origin}/frame`,
    attributes,
  );
  expect(loaded).toBe('loaded');
  await app.cmd('POST', '/frame', { id: 0 });
  try {
    expect(await app.exec('return location.origin')).toBe(site.origin);
    return await run();
  } finally {
    await app.cmd('POST', '/frame/parent', {});
  }
}

async function appStillThere() {
  expect(await app.url()).toBe(`${APP_ORIGIN}/index.html`);
  expect(await app.exec('return typeof window.__KELVADO_BRIDGE__')).toBe('object');
  expect(await app.invoke('fileListDirectory', { path: '/etc' })).toEqual({ err: 'forbidden path: /etc' });
}

// Every file under the temporary HOME but the web view's own profile and caches.
function filesBelow(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (/\/\.local\/share\/app\.kelvado\.desktop$|\/\.cache$|\/\.local\/state$/.test(p)) continue;
    out.push(p);
    if (statSync(p).isDirectory()) out.push(...filesBelow(p));
  }
  return out.sort();
}

async function writesNothing(act: () => Promise<unknown>) {
  const before = filesBelow(home);
  await act();
  await new Promise((ok) => setTimeout(ok, 2500));
  expect(filesBelow(home).filter((p) => !before.includes(p))).toEqual([]);
}

// What the protocol viewer's preview of a web page puts around it.
const previewFrame = () => ({ sandbox: frameSandbox(`${site.origin}/frame`, APP_ORIGIN), allow: FRAME_PERMISSIONS });

// The host's message handler lives in the bridge's own script world: a frame's scripts find
// none to post to, so they cannot make the host read anything.
const handlerSeen = `const h = window.webkit && window.webkit.messageHandlers;
  return typeof (h && h.kelvado);`;

describe('the host\'s message handler', () => {
  it.each([
    ['a cross-origin https frame', () => ({})],
    ['the viewer\'s sandboxed preview frame', previewFrame],
  ])('is out of reach of %s', async (_name, attributes) => {
    expect(await withFrame(() => app.exec(handlerSeen), attributes())).toBe('undefined');
    await appStillThere();
  });

  it('is out of reach of the page\'s own scripts, which call through the bridge object', async () => {
    expect(await app.exec(handlerSeen)).toBe('undefined');
    await appStillThere();
  });
});

describe('a cross-origin https frame', () => {
  it('sees no bridge, cannot reach the parent\'s, and its call to the bridge address is refused', async () => {
    const target = join(home, 'made-by-frame');
    const r = await withFrame(() =>
      app.execAsync<{ own: string; parent: string; fetched: string }>(
        `const [url, target, done] = arguments;
         let parent;
         try { parent = typeof window.top.__KELVADO_BRIDGE__; } catch (e) { parent = 'blocked'; }
         fetch(url, { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' },
           body: JSON.stringify({ path: target, options: { recursive: true } }) })
           .then(() => 'answered', (e) => 'failed')
           .then((fetched) => done({ own: typeof window.__KELVADO_BRIDGE__, parent, fetched }));`,
        `${APP_ORIGIN}/__kelvado__/fileMakeDirectory`,
        target,
      ),
    );
    expect(r.own).toBe('undefined');
    expect(r.parent).toBe('blocked');
    await new Promise((ok) => setTimeout(ok, 300));
    expect(existsSync(target)).toBe(false);
    // The call reached the host, which refused it (no token: it never came from the injected script).
    expect(r.fetched).toBe('answered');
    expect(requests(requestLog)).toContain('POST /__kelvado__/fileMakeDirectory');
    await appStillThere();
  });

  it('puts no script dialog over the app: alert, confirm and prompt answer unseen', async () => {
    const r = await withFrame(() =>
      app.exec<[unknown, unknown, number]>(
        `const t = performance.now();
         alert('Session expired');
         const c = confirm('Continue?');
         const p = prompt('Enter your Gemini API key');
         return [c, p, performance.now() - t];`,
      ),
    );
    expect(r[0]).toBe(false);
    expect(r[1]).toBe(null);
    expect(r[2]).toBeLessThan(2000);
    await appStillThere();
  });

  it.each(['top-blank', 'top-data', 'top-site'])('cannot navigate the window with a target=_top link (%s)', async (id) => {
    await withFrame(() => app.exec('document.getElementById(arguments[0]).click(); return 1', id));
    await new Promise((ok) => setTimeout(ok, 1000));
    await appStillThere();
  });

  it('cannot move the window to a bridge address', async () => {
    await withFrame(() => app.exec('top.location = arguments[0]; return 1', `${APP_ORIGIN}/__kelvado__/fileListDirectory`));
    await new Promise((ok) => setTimeout(ok, 1000));
    await appStillThere();
    expect(await app.exec('return !!document.querySelector("[data-testid=sidebar]")')).toBe(true);
  });

  it('cannot show the app\'s page inside itself', async () => {
    const inner = await withFrame(async () => {
      await app.execAsync(
        `const [src, done] = arguments;
         const f = document.createElement('iframe');
         f.onload = () => done(1);
         setTimeout(() => done(0), 3000);
         f.src = src;
         document.body.appendChild(f);`,
        `${APP_ORIGIN}/index.html`,
      );
      await app.cmd('POST', '/frame', { id: 0 });
      try {
        return await app.exec<[string, boolean]>('return [location.href, !!window.__KELVADO_HOSTTEST__ || !!document.getElementById("root")]');
      } finally {
        await app.cmd('POST', '/frame/parent', {});
      }
    });
    expect(inner[1]).toBe(false);
    expect(inner[0]).not.toBe(`${APP_ORIGIN}/index.html`);
    await appStillThere();
  });

  it.each(['dl', 'dl-attr'])('starts no download (%s)', async (id) => {
    await writesNothing(() => withFrame(() => app.exec('document.getElementById(arguments[0]).click(); return 1', id)));
    expect(existsSync(join(home, '.profile'))).toBe(false);
  });
});

describe('the app\'s page in a frame of its own', () => {
  it('does not load: one copy of the app runs in the window', async () => {
    const r = await app.execAsync<[string, boolean]>(
      `const [src, done] = arguments;
       const f = document.createElement('iframe');
       const report = () => { let doc = null; try { doc = f.contentDocument; } catch (e) {}
         done([String(f.contentWindow && (() => { try { return f.contentWindow.location.href; } catch (e) { return 'other origin'; } })()),
               !!(doc && doc.getElementById('root'))]); f.remove(); };
       f.onload = () => setTimeout(report, 500);
       setTimeout(report, 4000);
       f.src = src;
       document.body.appendChild(f);`,
      `${APP_ORIGIN}/index.html`,
    );
    expect(r[1]).toBe(false);
    expect(r[0]).not.toBe(`${APP_ORIGIN}/index.html`);
    await appStillThere();
  });
});

describe('main-frame navigation away from the app', () => {
  it.each([
    ['about:blank', `'about:blank'`],
    ['data:', `'data:text/html,<p>replaced</p>'`],
    ['blob:', `URL.createObjectURL(new Blob(['<p>replaced</p>'], { type: 'text/html' }))`],
    ['https site', `arguments[0] + '/elsewhere'`],
    ['a bridge address', `'${APP_ORIGIN}/__kelvado__/fileListDirectory'`],
  ])('is refused for %s', async (_name, address) => {
    await app.exec(`location.href = ${address}; return 1`, site.origin);
    await new Promise((ok) => setTimeout(ok, 1000));
    await appStillThere();
    expect(await app.exec('return !!document.querySelector("[data-testid=sidebar]")')).toBe(true);
  });

  it('the app\'s own link with a download attribute writes nothing either', async () => {
    await writesNothing(() =>
      app.exec(`const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob(['x'])); a.download = 'kelvado-dl-own.txt';
        document.body.appendChild(a); a.click(); a.remove(); return 1`),
    );
  });
});
