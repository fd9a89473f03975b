// Dialog admissions and the link opener, answered through the test build's seams.
import { mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { APP_ORIGIN, openApp, tempHome, type Session } from './webdriver';

let app: Session;
let answers: string;
let openerLog: string;
const outside = mkdtempSync(join(tmpdir(), 'kelvado-outside-'));

beforeAll(async () => {
  const home = tempHome();
  answers = join(home, 'dialog-answers');
  openerLog = join(home, 'opened');
  writeFileSync(answers, '');
  app = await openApp(home, { KELVADO_TEST_DIALOG_ANSWERS: answers, KELVADO_TEST_OPENER_LOG: openerLog });
});
afterAll(() => app?.close());

describe('dialog admissions', () => {
  it('a picked folder admits its direct entries for the run, not deeper ones', async () => {
    const sub = join(outside, 'A');
    expect(await app.invoke('fileMakeDirectory', { path: sub, options: { recursive: true } })).toEqual({ err: `forbidden path: ${sub}` });
    writeFileSync(answers, JSON.stringify(outside) + '\n');
    expect(await app.invoke('dialogOpen', { options: { directory: true, multiple: false, title: 'Select Obsidian Vault Folder' } })).toEqual({
      ok: outside,
    });
    expect(readFileSync(answers + '.log', 'utf8')).toContain('open Select Obsidian Vault Folder');
    expect(await app.invoke('fileMakeDirectory', { path: sub, options: { recursive: true } })).toEqual({ ok: null });
    const note = join(sub, 'n.md');
    expect(await app.invoke('fileWriteText', 'x', { path: encodeURIComponent(note) })).toEqual({ err: `forbidden path: ${note}` });
    expect(await app.invoke('fileListDirectory', { path: outside })).toEqual({
      ok: [{ name: 'A', isDirectory: true, isFile: false, isSymlink: false }],
    });
  });

  it('cancel gives null; a saved file is admitted by itself', async () => {
    writeFileSync(answers, 'null\n');
    expect(await app.invoke('dialogOpen', { options: { directory: false, multiple: false, title: 'Select Media File' } })).toEqual({ ok: null });
    const target = join(outside, 'build.json');
    writeFileSync(answers, JSON.stringify(target) + '\n');
    expect(
      await app.invoke('dialogSave', { options: { defaultPath: 'build.json', filters: [{ name: 'JSON', extensions: ['json'] }], title: 'Save Production Build' } }),
    ).toEqual({ ok: target });
    expect(await app.invoke('fileWriteText', '{}', { path: encodeURIComponent(target) })).toEqual({ ok: null });
    expect(readFileSync(target, 'utf8')).toBe('{}');
  });

  it('confirm answers true through its promise', async () => {
    writeFileSync(answers, 'true\n');
    expect(await app.execAsync('const done = arguments[0]; confirm("Sync now?").then(done)')).toBe(true);
  });
});

describe('link opener', () => {
  it('hands _blank web links to the default handler and leaves other links to the view', async () => {
    await app.exec(`
      for (const [id, href, target] of [['web', 'https://aistudio.google.com/app/apikey', '_blank'], ['same', '#here', ''], ['file', 'file:///etc/passwd', '_blank']]) {
        const a = document.createElement('a'); a.id = id; a.href = href; a.target = target;
        const span = document.createElement('span'); span.textContent = id; a.appendChild(span);
        document.body.appendChild(a);
      }
      document.querySelector('#web span').click();
      document.querySelector('#file span').click();
      return 1;`);
    await new Promise((r) => setTimeout(r, 500));
    expect(readFileSync(openerLog, 'utf8')).toBe('https://aistudio.google.com/app/apikey\n');
    expect(await app.url()).toBe(`${APP_ORIGIN}/index.html`);
    expect(await app.invoke('openWithDefaultHandler', { path: '/home/u/doc.pdf' })).toEqual({ err: 'not allowed to open path /home/u/doc.pdf' });
    expect(await app.invoke('openWithDefaultHandler', { path: 'https://example.com/x', with: 'xterm' })).toEqual({
      err: 'opening with a named program is not allowed',
    });
    expect(existsSync(openerLog) && readFileSync(openerLog, 'utf8').split('\n').length).toBe(2);
  });
});
