// One user's road inside the real host, from a fresh state: the settings (vault folder through
// the folder dialog, the engine and a key, which goes to the key store), an extraction from
// pasted text answered by a loopback Gemini stand-in with that key, synced into A and B, and
// those notes written straight into the vault folder after the confirmation.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { dialogAnswers } from './dialogAnswers';
import { fill, present } from './pageInput';
import { closeLeavingNoKey, openApp, tempHome, type Session } from './webdriver';

const API_KEY = 'AIza-e2e-integration-7f3a';
const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Access-Control-Allow-Methods': 'GET, POST, OPTIONS' };
const modelAnswer = (text: string) => JSON.stringify({ candidates: [{ content: { role: 'model', parts: [{ text }] } }] });
const TREE = [{ title: 'Optics', description: 'Light', concepts: [{ name: 'Refraction', description: 'Bending of light' }] }];

let home: string;
let vault: string;
let answers: string;
let app: Session;
let stand: Server;
let standUrl: string;
const models: { model: string; key?: string }[] = [];

beforeAll(async () => {
  home = tempHome();
  vault = join(home, 'My Vault');
  mkdirSync(vault);
  answers = join(home, 'dialog-answers');
  writeFileSync(answers, '');
  stand = createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      if (req.method === 'OPTIONS') return void res.writeHead(204, CORS).end();
      const model = /^\/v1beta\/models\/([^:]+):generateContent$/.exec(req.url ?? '')?.[1];
      if (!model) return void res.writeHead(404, CORS).end();
      models.push({ model, key: req.headers['x-goog-api-key'] as string | undefined });
      const text = model === 'gemini-3-pro-preview' ? JSON.stringify(TREE) : JSON.stringify({ classifications: [{ name: 'Refraction', topic: 'Physics' }] });
      res.writeHead(200, { ...CORS, 'Content-Type': 'application/json' }).end(modelAnswer(text));
    });
  });
  await new Promise<void>((ok) => stand.listen(0, '127.0.0.1', ok));
  standUrl = `http://127.0.0.1:${(stand.address() as AddressInfo).port}`;
  app = await openApp(home, { KELVADO_TEST_DIALOG_ANSWERS: answers });
});

afterAll(async () => {
  await closeLeavingNoKey(app);
  stand?.close();
});

const { answer, asked, waitUntil } = dialogAnswers(() => answers);

/** Clicks the enabled element the selector names, or the enabled button with that text or title, once there is one. */
async function click(target: string, timeoutMs = 5_000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const found = await app.exec<boolean>(
      `const [t] = arguments;
       const el = t.startsWith('[') ? document.querySelector(t) : [...document.querySelectorAll('button')].find((b) => (b.textContent.trim().includes(t) || b.title === t) && !b.disabled);
       const ok = !!el && !el.disabled; // read before the click, whose render may disable it
       if (ok) el.click();
       return ok;`,
      target,
    );
    if (found) return;
    if (Date.now() > until) throw new Error(`nothing enabled to click for "${target}"`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const saved = () => app.exec<Record<string, any>>('return JSON.parse(localStorage.getItem("zyx_ai_state"))');

describe('a new user inside the host', () => {
  it('saves the settings with the key in the key store, extracts with that key, and syncs the notes into the vault folder', async () => {
    // Settings: the vault switch is on in a fresh host state; pick the folder, switch the engine on, type a key.
    await click('Settings');
    await present(app, '[aria-label="System Settings"]');
    answer(vault);
    await click('Select Vault');
    await app.waitFor<string>('return document.querySelector(\'[aria-label="Vault Root Location"]\').value', (v) => v === vault);
    await click('[aria-label="Advanced AI Engine"]');
    await present(app, '#settings-api-key');
    await fill(app, '#settings-api-key', API_KEY);
    await fill(app, '[aria-label="Sub-path A"]', 'Knowledge\\Atoms');
    await click('Save Changes');
    await present(app, '[aria-label="System Settings"]', false);
    expect(await app.invoke('keyStoreLoad')).toEqual({ ok: API_KEY });
    const settings = (await saved()).settings;
    expect(settings).toMatchObject({ useDirectSync: true, obsidianVaultPath: vault, enableAI: true, componentPaths: { A: 'Knowledge/Atoms' } });
    expect(settings.apiKey).toBeUndefined();

    // Extraction from pasted text, synced into A and B.
    await app.exec('window.__KELVADO_TEST_GEMINI_BASE_URL__ = arguments[0]; return 1', standUrl);
    await click('AI Extraction');
    await fill(app, 'textarea', 'Notes on optics');
    await click('Start Extraction');
    await present(app, '[data-testid="extraction-sandbox"]');
    await click('Sync to Library');
    await present(app, '[data-testid="extraction-sandbox"]', false);
    expect(models).toEqual([
      { model: 'gemini-3-pro-preview', key: API_KEY },
      { model: 'gemini-3-flash-preview', key: API_KEY },
    ]);

    // Straight into the vault folder, after the confirmation.
    answer(true);
    await click('Sync to Obsidian');
    await click('Export to Obsidian');
    await waitUntil(() => asked().includes('message Deep Sync Complete: Vault updated directly.'), 'the sync');
    expect(asked()).toContain(`confirm Ready to Sync:\n- 1 items to [Knowledge/Atoms]\n- 1 items to [B]\n\nTarget Vault: ${vault}`);
    expect(readdirSync(join(vault, 'Knowledge', 'Atoms'))).toEqual(['Refraction.md']);
    expect(readFileSync(join(vault, 'B', 'Optics.md'), 'utf8')).toContain('[[Knowledge/Atoms/Refraction|Refraction]]');
    expect(app.output).not.toContain(API_KEY);
  });
});
