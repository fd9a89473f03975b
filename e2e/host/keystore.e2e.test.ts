// The API key in the Secret Service (gnome-keyring in run.sh's private D-Bus session).
import { execFileSync } from 'node:child_process';
import { afterEach, describe, expect, it } from 'vitest';
import { openApp, tempHome, type Session } from './webdriver';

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
