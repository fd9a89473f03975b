// The page starts on its first script alone; the dialogs, the Gemini client and the ZIP writer
// are scripts of their own, served from the embedded assets when first used. Each is opened
// here as the user opens it, and the request log (test build) says which scripts the window
// asked for on the way.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { productionLibrary } from '../../ui/services/productionFixture.testutil';
import { readZipEntries } from '../../ui/services/zipEntries.testutil';
import { dialogAnswers } from './dialogAnswers';
import { fill, present } from './pageInput';
import { APP_ORIGIN, closeLeavingNoKey, openApp, requests, tempHome, type Session } from './webdriver';

const API_KEY = 'AIza-e2e-first-use';
const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Access-Control-Allow-Methods': 'GET, POST, OPTIONS' };
const TREE = [{ title: 'Optics', concepts: [{ name: 'Refraction', description: 'Bending of light' }] }];

let home: string;
let answers: string;
let requestLog: string;
let app: Session;
let gemini: Server;

const { answer, asked, waitUntil } = dialogAnswers(() => answers);

/** The scripts the window asked for, in order. */
const scripts = () => requests(requestLog).filter((line) => /^GET \/assets\/.+\.js$/.test(line)).map((line) => line.slice(4));

/** Waits until the script gives true; a timeout names what was awaited. */
async function until(script: string, what: string) {
  if (!(await app.waitFor<boolean>(script, (v) => v, 20_000))) throw new Error(`timed out waiting for ${what}`);
}

/** Clicks the element the selector names, or the enabled button with that text or title, once there is one. */
const click = (target: string) =>
  until(
    `const t = ${JSON.stringify(target)};
     const el = t.startsWith('[') ? document.querySelector(t) : [...document.querySelectorAll('button')].find((b) => (b.textContent.trim().includes(t) || b.title === t) && !b.disabled);
     if (el) el.click();
     return !!el;`,
    `something to click for "${target}"`,
  );

const dialogShown = (text: string) =>
  until(`return [...document.querySelectorAll('[role=dialog]')].some((d) => d.textContent.includes(${JSON.stringify(text)}))`, `the dialog "${text}"`);

beforeAll(async () => {
  home = tempHome();
  answers = join(home, 'dialog-answers');
  requestLog = join(home, 'requests');
  writeFileSync(answers, '');
  writeFileSync(requestLog, '');
  gemini = createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      if (req.method === 'OPTIONS') return void res.writeHead(204, CORS).end();
      const text = req.url?.includes('gemini-3-pro-preview') ? JSON.stringify(TREE) : JSON.stringify({ classifications: [] });
      res.writeHead(200, { ...CORS, 'Content-Type': 'application/json' }).end(JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text }] } }] }));
    });
  });
  await new Promise<void>((ok) => gemini.listen(0, '127.0.0.1', ok));
  app = await openApp(home, { KELVADO_TEST_DIALOG_ANSWERS: answers, KELVADO_TEST_REQUEST_LOG: requestLog });
  const library = productionLibrary();
  const vault = join(home, 'Vault');
  mkdirSync(vault);
  library.settings = { ...library.settings, useDirectSync: true, obsidianVaultPath: vault, enableAI: true, apiKey: API_KEY };
  await app.exec('localStorage.setItem("zyx_ai_state", arguments[0]); return 1', JSON.stringify(library));
  writeFileSync(requestLog, '');
  await app.navigate(`${APP_ORIGIN}/index.html`);
  await app.waitFor<number>('return document.querySelectorAll("[title=\\"Build Delivery (Production)\\"]").length', (n) => n > 0, 20_000);
  await app.exec('window.__KELVADO_TEST_GEMINI_BASE_URL__ = arguments[0]; return 1', `http://127.0.0.1:${(gemini.address() as AddressInfo).port}`);
});

afterAll(async () => {
  await closeLeavingNoKey(app);
  gemini?.close();
});

describe('scripts loaded on first use inside the host', () => {
  it('the dashboard starts on the script the page shell names alone, which holds neither the Gemini client nor the ZIP writer', async () => {
    const shell = await app.exec<string>('return new URL(document.querySelector("script[type=module]").src).pathname');
    expect(scripts()).toEqual([shell]);
    const text = await app.execAsync<string>(`const done = arguments[0]; fetch(document.querySelector('script[type=module]').src).then((r) => r.text()).then(done);`);
    expect(text).not.toContain('x-goog-api-key'); // the Gemini client's key header
    expect(text).not.toContain('invalid zip data'); // one of the ZIP writer's own messages
    expect(text).not.toContain('Production Studio');
  });

  // In the order a user might meet them; each row's scripts are those asked for on its way.
  it.each([
    ['the extraction dialog and the Gemini client', ['ExtractionModal', 'genAi'], async () => {
      await click('AI Extraction');
      await dialogShown('AI Extraction');
      await fill(app, 'textarea', 'Notes on optics');
      await click('Start Extraction');
      await present(app, '[data-testid="extraction-sandbox"]');
      await until('return [...document.querySelectorAll("[data-testid=extraction-sandbox] input")].some((i) => i.value === "Refraction")', 'the extracted concept');
      await click('[aria-label="Close"]');
    }],
    ['the production studio', ['ProductionStudio'], async () => {
      await click('[title="Build Delivery (Production)"]');
      await dialogShown('Production Studio');
      await click('[role=dialog] [aria-label="Close"]');
    }],
    ['the sync dialog and the ZIP writer', ['SyncSelectionModal', 'zipWriter'], async () => {
      const target = join(home, 'first-use.zip');
      answer(target);
      await click('Sync to Obsidian');
      await dialogShown('Sync Selection');
      await click('Download ZIP');
      await waitUntil(() => asked().includes('message Export Complete: Vault saved as ZIP.'), 'the ZIP');
      expect(existsSync(target) && readZipEntries(readFileSync(target)).some((e) => e.name.endsWith('.md'))).toBe(true);
    }],
    ['the settings dialog', ['SettingsModal'], async () => {
      await click('Settings');
      await present(app, '[aria-label="System Settings"]');
      await click('[aria-label="System Settings"] [aria-label="Close"]');
    }],
    ['the live assessment', ['KnowledgeAuditor'], async () => {
      await click('Full Vault Test');
      await present(app, '[data-testid="auditor-card"]');
      await click('[data-testid="auditor-card"] [aria-label="Close"]');
    }],
    ['the note editor', ['NoteEditor'], async () => {
      await click('[title="A - Assets"]');
      await click('Add to A');
      await present(app, '[aria-labelledby="note-editor-title"]');
      await click('[aria-labelledby="note-editor-title"] [aria-label="Close"]');
    }],
  ] as const)('%s: its scripts load from the embedded assets when first opened', async (_, names, open) => {
    const before = scripts().length;
    await open();
    const asked = scripts().slice(before);
    for (const name of names) expect(asked.some((path) => new RegExp(`^/assets/${name}-[\\w-]+\\.js$`).test(path)), `${name} in ${asked.join(', ')}`).toBe(true);
    // Nothing stopped on the way: no notice of a part that could not be loaded.
    expect(await app.exec<boolean>('return !document.querySelector("[role=alertdialog]")')).toBe(true);
  });
});
