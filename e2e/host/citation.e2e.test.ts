// A citation for a video address inside the real host: the page's extraction and citation
// requests go to a loopback Gemini stand-in, and the first oEmbed request goes through the
// host's HTTP client (httpOpen and httpSend in the test build's request log).
import { writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fill, present } from './pageInput';
import { closeLeavingNoKey, openApp, requests, tempHome, type Session } from './webdriver';

const STATE = 'zyx_ai_state';
const API_KEY = 'AIza-e2e-citation-51c0';
const VIDEO = 'https://www.youtube.com/watch?v=e2e-video';

let app: Session;
let stand: Server;
let standUrl: string;
let requestLog: string;
const seen: { method: string; url: string; key?: string; body?: string; via?: string }[] = [];

const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Access-Control-Allow-Methods': 'GET, POST, OPTIONS' };
const modelAnswer = (text: string) => JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text }] } }] });

beforeAll(async () => {
  const home = tempHome();
  requestLog = join(home, 'requests');
  writeFileSync(requestLog, '');
  stand = createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      const url = req.url ?? '';
      if (req.method === 'OPTIONS') return void res.writeHead(204, CORS).end();
      seen.push({ method: req.method!, url, key: req.headers['x-goog-api-key'] as string | undefined, body, via: req.headers['user-agent'] });
      if (url.startsWith('/oembed?')) {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        return void res.end(JSON.stringify({ title: 'Host-fetched clip', author_name: 'Loopback Channel' }));
      }
      if (/^\/v1beta\/models\/gemini-3-pro-preview:generateContent$/.test(url)) {
        res.writeHead(200, { ...CORS, 'Content-Type': 'application/json' });
        const citing = body.includes('expert academic bibliographer');
        return void res.end(modelAnswer(citing ? 'Loopback Channel. (2026). Host-fetched clip [Video].' : '[{"title":"Clip notes","concepts":[{"name":"Idea","description":"d"}]}]'));
      }
      res.writeHead(404, CORS).end();
    });
  });
  await new Promise<void>((ok) => stand.listen(0, '127.0.0.1', ok));
  standUrl = `http://127.0.0.1:${(stand.address() as AddressInfo).port}`;

  // A first run leaves a saved state with the engine on and a key, which the next run moves to the key store.
  app = await openApp(home, { KELVADO_TEST_REQUEST_LOG: requestLog });
  await app.exec(
    `const [name, key] = arguments;
     localStorage.setItem(name, JSON.stringify({ settings: { useDirectSync: false, componentPaths: {}, enableAI: true, apiKey: key } }));`,
    STATE,
    API_KEY,
  );
  await app.close();
  app = await openApp(home, { KELVADO_TEST_REQUEST_LOG: requestLog });
});

afterAll(async () => {
  await closeLeavingNoKey(app);
  stand?.close();
});

const clickButton = (text: string) =>
  app.exec(
    `const [text] = arguments;
     const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
     if (!b) throw new Error('no button ' + text);
     b.click();`,
    text,
  );

describe('a citation inside the host', () => {
  it('asks YouTube through the host\'s HTTP client and puts its answer in the prompt', async () => {
    await app.exec(
      `const [base] = arguments;
       window.__KELVADO_TEST_GEMINI_BASE_URL__ = base;
       window.__KELVADO_TEST_CATALOGUE_BASE_URL__ = base;`,
      standUrl,
    );
    await clickButton('AI Extraction');
    await fill(app, 'textarea', 'Notes on a clip');
    await clickButton('Start Extraction');
    expect(await present(app, '[data-testid="extraction-sandbox"]')).toBe(true);

    await fill(app, 'input[aria-label="Citation source"]', VIDEO);
    await clickButton('Generate');
    expect(await present(app, '[data-testid="extraction-citation"]')).toBe(true);
    expect(await app.exec('return document.querySelector(\'[data-testid="extraction-citation"]\').textContent')).toBe(
      'Loopback Channel. (2026). Host-fetched clip [Video].',
    );

    const log = requests(requestLog);
    expect(log).toContain('POST /__kelvado__/httpOpen');
    expect(log).toContain('POST /__kelvado__/httpSend');
    const oembed = seen.filter((r) => r.url.startsWith('/oembed?'));
    expect(oembed.map((r) => r.url)).toEqual([`/oembed?url=${encodeURIComponent(VIDEO)}&format=json`]);
    // the host's client sent it, not the web view
    expect(oembed[0].via ?? '').not.toMatch(/AppleWebKit/);
    const models = seen.filter((r) => r.url.includes(':generateContent'));
    expect(models.map((r) => r.key)).toEqual([API_KEY, API_KEY]);
    const citation = JSON.parse(models[1].body!);
    expect(citation.contents[0].parts[0].text).toContain(
      `\n[METADATA FROM YOUTUBE OEMBED]\nTitle: Host-fetched clip\nAuthor: Loopback Channel\nType: Video\nURL: ${VIDEO}\n[END METADATA]\n`,
    );
    expect(citation.tools).toEqual([{ googleSearch: {} }]);
    expect(app.output).not.toContain(API_KEY);
  });
});
