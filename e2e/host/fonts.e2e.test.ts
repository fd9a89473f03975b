// The page's type inside the real host, with no network: Inter comes from the embedded assets
// and the citation mark draws as a colour emoji.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { APP_ORIGIN, openApp, tempHome, type Session } from './webdriver';

let app: Session;

beforeAll(async () => {
  app = await openApp(tempHome());
});
afterAll(() => app?.close());

// Engines write a face's values in their own forms (quotes, hex digits, relative addresses):
// the page script reduces them to plain ones.
const FACES = `
  const rules = [...document.styleSheets].flatMap((s) => [...s.cssRules]).filter((r) => r instanceof CSSFontFaceRule);
  const latin = (range) => /^U\\+0+-0*ff$/i.test(range.split(',')[0].trim());
  const family = (f) => f.replace(/["']/g, '').trim();
  const address = (src) => new URL(/url\\(["']?([^"')]+)/.exec(src)[1], location.href).href;`;

describe('Inter', () => {
  it('is the computed font of the page, loaded from a face the page itself serves', async () => {
    const r = await app.execAsync<{ family: string; loaded: string[]; sources: string[]; check: boolean }>(
      `const done = arguments[0];
       ${FACES}
       document.fonts.ready.then(() => done({
         family: family(getComputedStyle(document.body).fontFamily.split(',')[0]),
         loaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => family(f.family) + ' ' + f.weight + (latin(f.unicodeRange) ? ' latin' : '')),
         sources: rules.map((r) => address(r.style.getPropertyValue('src'))),
         check: document.fonts.check('700 16px "Inter Variable"', 'Kelvado'),
       }));`,
    );
    expect(r.family).toBe('Inter Variable');
    // The Latin face, for every weight from 100 to 900, is the one the page's text needed.
    expect(r.loaded).toContain('Inter Variable 100 900 latin');
    expect(r.check).toBe(true);
    expect(r.sources.length).toBeGreaterThan(0);
    for (const src of r.sources) expect(src).toMatch(new RegExp(`^${APP_ORIGIN}/assets/inter-[a-z-]+-wght-normal-[\\w-]+\\.woff2$`));
  });

  it('is served from the embedded assets as font/woff2', async () => {
    const r = await app.execAsync<{ type: string | null; size: number; magic: string }>(
      `const done = arguments[0];
       ${FACES}
       const rule = rules.find((r) => latin(r.style.getPropertyValue('unicode-range')));
       fetch(address(rule.style.getPropertyValue('src'))).then(async (res) => {
         const bytes = new Uint8Array(await res.arrayBuffer());
         done({ type: res.headers.get('content-type'), size: bytes.length, magic: String.fromCharCode(...bytes.slice(0, 4)) });
       });`,
    );
    expect(r).toMatchObject({ type: 'font/woff2', magic: 'wOF2' });
    expect(r.size).toBeGreaterThan(10_000);
  });
});

describe('the citation mark', () => {
  it('"📖" draws in colour, not as an empty box', async () => {
    // The mark drawn in the page's own font stack; an emoji font gives it coloured pixels, a
    // missing glyph only the grey of the text colour or nothing.
    const coloured = await app.exec<number>(
      `const c = document.createElement('canvas'); c.width = 64; c.height = 64;
       const g = c.getContext('2d');
       g.fillStyle = '#334155';
       g.font = '48px ' + getComputedStyle(document.body).fontFamily;
       g.textBaseline = 'top';
       g.fillText('\u{1F4D6}', 4, 4);
       const d = g.getImageData(0, 0, 64, 64).data;
       let n = 0;
       for (let i = 0; i < d.length; i += 4) {
         const max = Math.max(d[i], d[i + 1], d[i + 2]), min = Math.min(d[i], d[i + 1], d[i + 2]);
         if (d[i + 3] > 128 && max - min > 60) n++;
       }
       return n;`,
    );
    expect(coloured).toBeGreaterThan(100);
  });
});
