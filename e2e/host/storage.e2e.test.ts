// The saved library inside the real host: WebKit counts its 5 MiB of local storage in bytes, two a
// character for a text beyond Latin-1. The page's written form must reach the one-byte limit, and a
// library of about 4 million characters with curly quotes, imported from a vault, must survive a
// restart.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { dialogAnswers } from './dialogAnswers';
import { present, typeText } from './pageInput';
import { APP_ORIGIN, openApp, tempHome, type Session } from './webdriver';

let app: Session | undefined;
afterEach(async () => {
  await app?.close();
  app = undefined;
});

describe('the saved library inside the host', () => {
  it('the written form of a text with curly quotes is kept up to the limit of a Latin-1 text', async () => {
    app = await openApp(tempHome());
    await app.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
    const limits = await app.exec<Record<string, number>>(`
      const { serializeState } = window.__KELVADO_HOSTTEST__;
      const keeps = (text) => {
        try {
          localStorage.setItem('probe', text);
          return true;
        } catch {
          return false;
        } finally {
          localStorage.removeItem('probe');
        }
      };
      // the length of the longest make(n) the storage keeps
      const longest = (make) => {
        let lo = 0;
        let hi = 6000000;
        while (lo < hi) {
          const mid = Math.ceil((lo + hi) / 2);
          if (keeps(make(mid))) lo = mid;
          else hi = mid - 1;
        }
        return make(lo).length;
      };
      const library = (n) => ({
        notes: { n1: { id: 'n1', name: 'It’s “quoted”', description: 'a'.repeat(n), path: 'A', component: 'A', tags: [], createdAt: '', modifiedAt: '' } },
        cSheets: {}, folders: ['A'], activeView: 'DASHBOARD', dashboardLogoUrl: null,
        settings: { useDirectSync: true, componentPaths: {}, enableAI: false },
      });
      return {
        latin1: longest((n) => 'é'.repeat(n)),
        rawCurly: longest((n) => '’' + 'a'.repeat(n)),
        written: longest((n) => serializeState(library(n), true)),
      };
    `);
    console.log(`WebKit local storage, characters kept under one key: ${JSON.stringify(limits)}`);
    expect(limits.rawCurly).toBeLessThan(limits.latin1 / 2 + 1000);
    expect(limits.written).toBeGreaterThan(limits.latin1 - 1000);
  });

  /** A vault of `notes` marked notes of `body`, imported through the settings into an empty library inside the host. */
  async function importVault(notes: number, body: (i: number) => string) {
    const home = tempHome();
    const vault = join(home, 'Vault');
    mkdirSync(vault);
    for (let i = 0; i < notes; i++) writeFileSync(join(vault, `note ${i}.md`), `---\nvado: yes\nid: v${i}\n---\n${body(i)}`);
    const answers = join(home, 'dialog-answers');
    writeFileSync(answers, '');
    const { answer, asked, waitUntil } = dialogAnswers(() => answers);
    const env = { KELVADO_TEST_DIALOG_ANSWERS: answers };

    app = await openApp(home, env);
    const state = { notes: {}, cSheets: {}, folders: ['A', 'B', 'C', 'D', 'E'], activeView: 'DASHBOARD', dashboardLogoUrl: null,
      settings: { useDirectSync: true, obsidianVaultPath: vault, componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: false } };
    await app.exec('localStorage.setItem("zyx_ai_state", arguments[0]); return 1', JSON.stringify(state));
    await app.navigate(`${APP_ORIGIN}/index.html`);
    await app.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
    answer(true);
    await app.exec('[...document.querySelectorAll("button")].find((b) => b.title === "Settings").click()');
    await app.waitFor<boolean>('return [...document.querySelectorAll("button")].some((b) => b.textContent.includes("Import from Obsidian"))', (v) => v);
    await app.exec('[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Import from Obsidian")).click()');
    await waitUntil(() => /message (Import Complete|The import could not be saved|Nothing of the import was kept)/.test(asked()), 'the import', 90_000);
    return { home, vault, env, asked };
  }

  const savedText = (s: Session) => s.exec<string>('return localStorage.getItem("zyx_ai_state")');
  const curlyBody = (i: number) => `Note ${i}: the author’s “working notes” on waves — ${'the medium carries energy, not matter. '.repeat(250)}`;

  it('a vault of about 4 million characters with curly quotes is imported, saved and back after a restart', async () => {
    const NOTES = 400;
    const { home, vault, env, asked } = await importVault(NOTES, curlyBody);
    expect(asked()).toContain(`message Import Complete! \n\nDirectly ingested ${NOTES} notes and 0 protocols from your vault.`);
    const written = await savedText(app!);
    expect(written.length).toBeGreaterThan(4_000_000);
    expect(readFileSync(join(vault, 'note 7.md'), 'utf8')).toBe(`---\nvado: done\nid: v7\n---\n${curlyBody(7)}`);
    await app!.close();

    app = await openApp(home, env);
    await app.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
    const back = JSON.parse(await savedText(app)) as { notes: Record<string, { content: string }> };
    expect(Object.keys(back.notes)).toHaveLength(NOTES);
    expect(back.notes.v7.content).toBe(curlyBody(7));
  });

  it('a vault the storage cannot keep is not kept, marks no file and says how large it was; a note typed afterwards is back after a restart', async () => {
    // About 6.8 million characters: more than the storage keeps in either form.
    const NOTES = 700;
    const { home, vault, env, asked } = await importVault(NOTES, curlyBody);
    expect(asked()).toMatch(
      /message Nothing of the import was kept: the storage of this window refused to keep the library with it\. The import adds [\d.]+ million bytes of saved text to the library's \d+ bytes, [\d.]+ million bytes in all, while the storage keeps about 5\.2 million bytes\./,
    );
    expect(asked()).not.toContain('Import Complete');
    expect(asked()).not.toContain('Your changes are no longer being saved');
    for (const i of [0, 7, NOTES - 1]) expect(readFileSync(join(vault, `note ${i}.md`), 'utf8')).toBe(`---\nvado: yes\nid: v${i}\n---\n${curlyBody(i)}`);

    // A note typed after the refused import is saved as every change before it.
    const click = (script: string) => app!.exec(`${script}.click(); return 1`);
    await click('[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Cancel")');
    await click('[...document.querySelectorAll("[data-testid=sidebar] button")].find((b) => b.textContent.includes("A - Assets"))');
    await click('document.querySelector("button[title=\'Add to A\']")');
    expect(await present(app!, '#note-editor-name')).toBe(true);
    await typeText(app!, '#note-editor-name', 'Typed after the import');
    await click('[...document.querySelectorAll("[role=dialog] button")].find((b) => /^(Save|Update) /.test(b.textContent.trim()))');
    await app!.waitFor<boolean>('return !document.querySelector("[role=dialog]")', (v) => v);
    await app!.close();

    app = await openApp(home, env);
    await app.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
    const back = JSON.parse(await savedText(app)) as { notes: Record<string, { name: string }> };
    expect(Object.values(back.notes).map((n) => n.name)).toEqual(['Typed after the import']);
  });
});
