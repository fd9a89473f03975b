// The API key in the Secret Service (gnome-keyring in run.sh's private D-Bus session).
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { bridge, openApp, requests, tempHome, type Session } from './webdriver';

const KEY = 'AIza-e2e-secret-3f9c1d';
let app: Session | undefined;

afterEach(async () => {
  await app?.close();
  app = undefined;
});

describe('key store', () => {
  it('keeps a saved key across a restart and deletes it on an empty save', async () => {
    const home = tempHome();
    app = await openApp(home);
    // The keyring is shared by every file of the host run; start from an empty store.
    expect(await app.invoke('keyStoreSave', { key: '' })).toEqual({ ok: null });
    expect(await app.invoke('keyStoreLoad')).toEqual({ ok: null });
    expect(await app.invoke('keyStoreSave', { key: 'AIza-first' })).toEqual({ ok: null });
    expect(await app.invoke('keyStoreSave', { key: KEY })).toEqual({ ok: null });
    const firstRun = app.output;
    await app.close();

    app = await openApp(home);
    expect(await app.invoke('keyStoreLoad')).toEqual({ ok: KEY });
    // One item, labelled after the identifier, holding the second key only.
    const found = execFileSync('secret-tool', ['search', '--all', 'application', 'app.kelvado.desktop'], {
      stdio: ['ignore', 'pipe', 'pipe'],
    }).toString();
    expect(found.match(/^label = /gm)?.length).toBe(1);
    expect(found).toContain('label = app.kelvado.desktop API key');
    expect(await app.invoke('keyStoreSave', { key: '' })).toEqual({ ok: null });
    expect(await app.invoke('keyStoreLoad')).toEqual({ ok: null });
    expect(await app.invoke('keyStoreSave', { key: '' })).toEqual({ ok: null });  // nothing stored: still fine
    expect(firstRun + app.output).not.toContain(KEY);
  });
});

describe('key store with U+0000 in the key', () => {
  // As the issue reported it, and a key that begins with the character.
  const KEYS = ['AIza-first\u0000second-half', '\u0000AIza-after-a-nul'];

  it('keeps every key whole, through the bridge and the page, and after a restart', async () => {
    const home = tempHome();
    app = await openApp(home);
    for (const key of KEYS) {
      expect(await app.invoke('keyStoreSave', { key })).toEqual({ ok: null });
      expect(await app.invoke('keyStoreLoad')).toEqual({ ok: key });
      expect(await bridge(app, 'saveApiKey', key)).toEqual({ ok: null });
      expect(await bridge(app, 'loadApiKey')).toEqual({ ok: key });
    }
    await app.close();

    app = await openApp(home);
    expect(await app.invoke('keyStoreLoad')).toEqual({ ok: KEYS[KEYS.length - 1] });
    expect(await app.invoke('keyStoreSave', { key: '' })).toEqual({ ok: null });
    expect(await app.invoke('keyStoreLoad')).toEqual({ ok: null });
  });
});

describe('API-key flow of the page', () => {
  const FLOW_KEY = 'AIza-e2e-flow-7a41b2';
  const STATE = 'zyx_ai_state';
  const savedText = (s: Session) => s.exec<string | null>(`return localStorage.getItem(${JSON.stringify(STATE)})`);

  it('moves a key from the saved state to the key store and loads it back after a restart', async () => {
    const home = tempHome();
    const requestLog = join(home, 'requests');
    writeFileSync(requestLog, '');
    const env = { KELVADO_TEST_REQUEST_LOG: requestLog };
    const until = async (accept: () => boolean | Promise<boolean>) => {
      for (let i = 0; i < 100 && !(await accept()); i++) await new Promise((r) => setTimeout(r, 100));
      expect(await accept()).toBe(true);
    };

    // A first run leaves a saved state that carries a key, as an older version would have.
    app = await openApp(home, env);
    expect(await bridge(app, 'saveApiKey', '')).toEqual({ ok: null });
    await app.exec(
      `const [name, key] = arguments;
       const state = JSON.parse(localStorage.getItem(name) ?? '{}');
       state.settings = { ...(state.settings ?? {}), apiKey: key };
       localStorage.setItem(name, JSON.stringify(state));`,
      STATE,
      FLOW_KEY,
    );
    await app.close();

    // Second run: the key goes to the store, and the saved text is written again without it.
    writeFileSync(requestLog, '');
    app = await openApp(home, env);
    await until(() => requests(requestLog).includes('POST /__kelvado__/keyStoreSave'));
    await until(async () => !(await savedText(app!))?.includes(FLOW_KEY));
    expect(JSON.parse((await savedText(app))!).settings).toBeDefined();
    expect(requests(requestLog)).not.toContain('POST /__kelvado__/keyStoreLoad');
    expect(await bridge(app, 'loadApiKey')).toEqual({ ok: FLOW_KEY });
    const secondRun = app.output;
    await app.close();

    // Third run: nothing in the saved text, so the page loads the key from the store.
    writeFileSync(requestLog, '');
    app = await openApp(home, env);
    await until(() => requests(requestLog).includes('POST /__kelvado__/keyStoreLoad'));
    expect(requests(requestLog)).not.toContain('POST /__kelvado__/keyStoreSave');
    expect(await bridge(app, 'loadApiKey')).toEqual({ ok: FLOW_KEY });
    expect(await savedText(app)).not.toContain(FLOW_KEY);
    expect(secondRun + app.output).not.toContain(FLOW_KEY);

    expect(await bridge(app, 'saveApiKey', '')).toEqual({ ok: null });
    expect(await bridge(app, 'loadApiKey')).toEqual({ ok: null });
  });
});
