// The protocol viewer inside the real host: local previews read through the file service,
// the load error for paths it refuses or cannot read, and "Open in Browser" through the opener.
import { mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeMediaFiles, mediaProtocolLibrary } from './mediaFiles';
import { openApp, tempHome, type Session } from './webdriver';

const KEY = 'zyx_ai_state';
const LOAD_ERROR = 'Could not load file. It may be too large or locked.';

let app: Session;
let home: string;
let openerLog: string;
const outside = mkdtempSync(join(tmpdir(), 'kelvado-viewer-outside-'));

// Pictures and documents of a few bytes; the audio and the video are real files, since a
// player that cannot take its file leaves a message in its place.
const files: Record<string, Buffer> = {
  'pic.png': Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]),
  'Photo.JPG': Buffer.from([0xff, 0xd8, 0xff, 0xe0, 4, 5]),
  'paper.pdf': Buffer.from('%PDF-1.4\n%%EOF\n'),
};
const MEDIA = { 'talk.wav': 'talk.wav', 'clip.webm': 'clip-vp8.webm' };

function library() {
  const res = (id: string, type: string, path: string) => ({ id, type, path, name: id });
  return mediaProtocolLibrary([
    res('png', 'image', join(home, 'pic.png')),
    res('jpg', 'image', join(home, 'Photo.JPG')),
    res('wav', 'audio', join(home, 'talk.wav')),
    res('webm', 'video', join(home, 'clip.webm')),
    res('pdf', 'pdf', join(home, 'paper.pdf')),
    res('outside', 'video', join(outside, 'secret.mp4')),
    res('missing', 'audio', join(home, 'gone.mp3')),
    res('site', 'website', 'https://example.com/article?x=1'),
  ]);
}

/** Clicks the first button whose text holds the given text. */
const click = (text: string) =>
  app.exec(
    `const [t] = arguments; const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes(t));
     if (!b) return false; b.click(); return true;`,
    text,
  );

const closePreview = () => app.exec('document.querySelector("[aria-label=\'Close preview\']").click(); return 1');

/** The object address of the preview's element, its type and size as the page reads it back. */
async function previewObject(selector: string): Promise<{ src: string; type: string; size: number } | { error: string }> {
  await app.waitFor<boolean>(
    `const el = document.querySelector('[data-testid=preview-body] ${selector}');
     return Boolean(el && el.src) || Boolean(document.querySelector('[data-testid=preview-body] [role=alert]'));`,
    (v) => v,
  );
  return app.execAsync(
    `const [sel, done] = arguments;
     const el = document.querySelector('[data-testid=preview-body] ' + sel);
     if (!el) return done({ error: document.querySelector('[data-testid=preview-body]').textContent });
     fetch(el.src).then((r) => r.blob()).then((b) => done({ src: el.src, type: b.type, size: b.size }), (e) => done({ error: String(e) }));`,
    selector,
  );
}

beforeAll(async () => {
  home = tempHome();
  const made = mkdtempSync(join(tmpdir(), 'kelvado-viewer-media-'));
  makeMediaFiles(made, Object.values(MEDIA));
  for (const [name, source] of Object.entries(MEDIA)) files[name] = readFileSync(join(made, source));
  for (const [name, bytes] of Object.entries(files)) writeFileSync(join(home, name), bytes);
  writeFileSync(join(outside, 'secret.mp4'), 'not yours');
  openerLog = join(home, 'opened');
  app = await openApp(home, { KELVADO_TEST_OPENER_LOG: openerLog });
  await app.exec(`localStorage.setItem(arguments[0], arguments[1]); location.reload(); return 1`, KEY, JSON.stringify(library()));
  await app.waitFor<boolean>('return [...document.querySelectorAll("button")].some((b) => b.textContent.includes("Media protocol"))', (v) => v);
  await click('Media protocol');
  await app.waitFor<boolean>('return document.body.textContent.includes("C-Sheet Control Node")', (v) => v);
});
afterAll(() => app?.close());

describe('local previews inside the host', () => {
  it.each([
    ['png', 'img', 'image/png', 'pic.png'],
    ['jpg', 'img', 'image/png', 'Photo.JPG'],
    ['wav', 'audio', 'audio/wav', 'talk.wav'],
    ['webm', 'video', 'video/webm', 'clip.webm'],
    ['pdf', 'iframe', 'application/pdf', 'paper.pdf'],
  ])('%s shows in a %s at an object address of type %s', async (row, element, type, file) => {
    expect(await click(row)).toBe(true);
    const object = await previewObject(element);
    expect(object).toMatchObject({ type, size: files[file].length });
    expect((object as { src: string }).src).toMatch(/^blob:/);
    await closePreview();
  });

  it.each([
    ['outside', 'a path outside the file scope'],
    ['missing', 'a missing file'],
  ])('%s (%s) shows the load error', async (row) => {
    expect(await click(row)).toBe(true);
    await app.waitFor<string>('return document.querySelector("[data-testid=preview-body]").textContent', (t) => t === LOAD_ERROR);
    expect(await app.exec('return document.querySelector("[data-testid=preview-body]").textContent')).toBe(LOAD_ERROR);
    await closePreview();
  });
});

describe('"Open in Browser" inside the host', () => {
  it('hands a website to the opener; a local PDF opens nothing', async () => {
    await click('site');
    await click('Open in Browser');
    await closePreview();
    await click('pdf');
    await previewObject('iframe');
    await click('Open in Browser');
    await closePreview();
    await new Promise((r) => setTimeout(r, 500));
    expect(existsSync(openerLog) ? readFileSync(openerLog, 'utf8') : '').toBe('https://example.com/article?x=1\n');
  });
});
