// The native save dialog (GTK's, no scripted answers) opens in the user's documents folder or in
// the folder of the path the page suggests, never in the folder the host was started from: the
// driver starts it in the checkout. Enter takes the proposed name in the folder the dialog opened in.
import { execFile, execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bridge, openApp, tempHome, type BridgeResult, type Session } from './webdriver';

let home: string;
let app: Session;

beforeAll(async () => {
  home = tempHome();
  mkdirSync(join(home, 'Papers'));
  mkdirSync(join(home, 'Vault'));
  app = await openApp(home);
});

afterAll(async () => {
  await app?.close();
});

/** Asks the page's HostBridge.saveFile for `suggested` and answers the dialog with Enter; gives the chosen path. */
async function saveWithEnter(suggested: string): Promise<BridgeResult<string | null>> {
  const chosen = bridge<string | null>(app, 'saveFile', suggested, [{ name: 'JSON', extensions: ['json'] }]);
  // Waited for without blocking: the page's call is still on its way out.
  const found = await promisify(execFile)('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Save Production Build$'], { timeout: 30_000 });
  const id = found.stdout.trim().split('\n')[0];
  // The chooser fills its name field once it has shown the folder.
  await new Promise((ok) => setTimeout(ok, 1000));
  execFileSync('xdotool', ['windowfocus', '--sync', id, 'key', '--clearmodifiers', 'Return']);
  return chosen;
}

describe('the save dialog', () => {
  it.each([
    ['the documents folder that user-dirs names', 'XDG_DOCUMENTS_DIR="$HOME/Papers"\n', 'extraction_1765700000000.json', 'Papers/extraction_1765700000000.json'],
    ['the home folder without a documents folder', null, 'ZYX_AI_Vault_2025-01-31.json', 'ZYX_AI_Vault_2025-01-31.json'],
    ['the home folder when the documents folder is gone', 'XDG_DOCUMENTS_DIR="$HOME/Gone"\n', 'Production_Lab.json', 'Production_Lab.json'],
  ])('opens in %s', async (_what, userDirs, suggested, expected) => {
    rmSync(join(home, '.config/user-dirs.dirs'), { force: true });
    if (userDirs) writeFileSync(join(home, '.config/user-dirs.dirs'), userDirs);
    expect(await saveWithEnter(suggested)).toEqual({ ok: join(home, expected) });
  });

  it('opens in the folder of a suggested path', async () => {
    writeFileSync(join(home, '.config/user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Papers"\n');
    expect(await saveWithEnter(join(home, 'Vault', 'build.json'))).toEqual({ ok: join(home, 'Vault', 'build.json') });
  });
});
