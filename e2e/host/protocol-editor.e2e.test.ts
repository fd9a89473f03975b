// The protocol editor's media picker inside the host: the host's file dialog, answered
// through the test build's scripted answers, fills the path input.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, tempHome, type Session } from './webdriver';

let app: Session;
let answers: string;

beforeAll(async () => {
  const home = tempHome();
  answers = join(home, 'dialog-answers');
  writeFileSync(answers, '');
  app = await openApp(home, { KELVADO_TEST_DIALOG_ANSWERS: answers });
});
afterAll(() => app?.close());

const click = (text: string) =>
  app.exec(`const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] || b.title === arguments[0]); b.click(); return 1;`, text);
const pathInput = () => app.exec<string>(`return document.querySelector('input[placeholder="C:/Users/..."]').value`);

describe('the protocol editor in the host', () => {
  it('fills the media path from the host file picker and keeps it on a cancel', async () => {
    await click('New Control Sheet');
    await app.waitFor<boolean>(`return document.querySelector('[role=tab]') !== null`, (v) => v);
    await click('3. Media');
    await app.waitFor<boolean>(`return document.querySelector('input[placeholder="C:/Users/..."]') !== null`, (v) => v);

    writeFileSync(answers, JSON.stringify('/home/u/lecture.webm') + '\n');
    await click('Pick file from computer');
    expect(await app.waitFor<string>(`return document.querySelector('input[placeholder="C:/Users/..."]').value`, (v) => v !== '')).toBe('/home/u/lecture.webm');
    expect(readFileSync(answers + '.log', 'utf8')).toContain('open Select Media File');

    writeFileSync(answers, 'null\n');
    await click('Pick file from computer');
    const opened = () => readFileSync(answers + '.log', 'utf8').split('\n').filter((l) => l.includes('open Select Media File')).length;
    for (let i = 0; i < 50 && opened() < 2; i++) await new Promise((r) => setTimeout(r, 100));
    expect(opened()).toBe(2);
    // the page's answer handler runs after the dialog's: give it a moment
    await new Promise((r) => setTimeout(r, 300));
    expect(await pathInput()).toBe('/home/u/lecture.webm');
  });
});
