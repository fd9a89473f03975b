// Production builds in the host: the save dialog answered by the test build's script.
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { prepareProjectData, productionFileText } from '../../ui/services/productionService';
import { productionLibrary } from '../../ui/services/productionFixture.testutil';
import { APP_ORIGIN, openApp, tempHome, type Session } from './webdriver';

const STATE = 'zyx_ai_state';
const NAME = 'Lab/Physics: 101';
const library = productionLibrary();
library.notes = { ...library.notes, 'p-physics': { ...library.notes['p-physics'], name: NAME } };

let app: Session;
let answers: string;
const outside = mkdtempSync(join(tmpdir(), 'kelvado-production-'));
const log = () => (existsSync(answers + '.log') ? readFileSync(answers + '.log', 'utf8') : '');

async function until(accept: () => boolean | Promise<boolean>) {
  for (let i = 0; i < 100 && !(await accept()); i++) await new Promise((r) => setTimeout(r, 100));
  expect(await accept()).toBe(true);
}

const studioShown = () => app.exec<boolean>(`return [...document.querySelectorAll('[role=dialog]')].some((d) => d.textContent.includes('Production Studio'))`);
const buildEnabled = () =>
  app.exec<boolean>(`const b = [...document.querySelectorAll('[role=dialog] button')].find((x) => x.textContent.trim() === 'Build Delivery'); return !!b && !b.disabled`);

/** Opens the studio for the project, picks the script template and German, and presses the build button. */
async function buildScriptInGerman() {
  await app.exec(
    `const [name] = arguments;
     const row = [...document.querySelectorAll('li')].find((li) => li.textContent.includes(name) && li.querySelector('[title="Build Delivery (Production)"]'));
     row.querySelector('[title="Build Delivery (Production)"]').click();`,
    NAME,
  );
  await until(studioShown);
  await app.exec(`
    const dialog = [...document.querySelectorAll('[role=dialog]')].find((d) => d.textContent.includes('Production Studio'));
    [...dialog.querySelectorAll('button[aria-pressed]')].find((b) => b.textContent.startsWith('Script / Patent')).click();
    const select = dialog.querySelector('select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'German');
    select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await until(async () => (await app.exec<string>(`return document.querySelector('[role=dialog] select').value`)) === 'German');
  await app.exec(`[...document.querySelectorAll('[role=dialog] button')].find((x) => x.textContent.trim() === 'Build Delivery').click()`);
}

beforeAll(async () => {
  const home = tempHome();
  answers = join(home, 'dialog-answers');
  writeFileSync(answers, '');
  app = await openApp(home, { KELVADO_TEST_DIALOG_ANSWERS: answers });
  await app.exec(`localStorage.setItem(arguments[0], arguments[1])`, STATE, JSON.stringify(library));
  await app.navigate(`${APP_ORIGIN}/index.html`);
  await app.waitFor<number>('return document.querySelectorAll("[title=\\"Build Delivery (Production)\\"]").length', (n) => n > 0);
});
afterAll(() => app?.close());

describe('production builds in the host', () => {
  it('a save answered outside the file scope holds the package; the log shows the cleaned suggested name, then the message with the path', async () => {
    const target = join(outside, 'delivery.json');
    writeFileSync(answers, JSON.stringify(target) + '\n');
    await buildScriptInGerman();
    await until(() => log().includes('message Production Build Saved!'));
    const day = new Date().toISOString().slice(0, 10);
    const saveLine = `save Save Production Build as Production_Lab_Physics_ 101_script_German_${day}.json`;
    const message = `message Production Build Saved! \n\nYour SCRIPT package has been saved to: \n${target}`;
    expect(log()).toContain(saveLine);
    expect(log()).toContain(message);
    expect(log().indexOf(saveLine)).toBeLessThan(log().indexOf(message));
    const expected = productionFileText(prepareProjectData(library.notes['p-physics'], library.notes, library.cSheets, 'German', 'script', () => ''));
    const written = readFileSync(target, 'utf8');
    expect(written.replace(/"generatedAt": "[^"]*"/, '"generatedAt": ""')).toBe(expected);
    expect(await studioShown()).toBe(false);
  });

  it('a cancelled save writes nothing, says nothing and leaves the studio open and enabled', async () => {
    writeFileSync(answers, 'null\n');
    const before = log();
    await buildScriptInGerman();
    await until(() => log().length > before.length);
    await new Promise((r) => setTimeout(r, 800)); // past the delay of a closing message
    const added = log().slice(before.length);
    expect(added).toMatch(/^save Save Production Build as Production_Lab_Physics_ 101_script_German_\d{4}-\d{2}-\d{2}\.json\n$/);
    expect(await studioShown()).toBe(true);
    expect(await buildEnabled()).toBe(true);
  });
});
