// The vault export and the settings in a plain browser: the ZIP download, the direct sync into a
// directory handle (the browser's private file system stands in for the picked folder), the
// settings draft and "Connect Vault" after a reload.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { readZipEntries } from '../ui/services/zipEntries.testutil';
import { useHarness } from './browser';
import { acceptDialogs, privateFolderFiles, privateFolderPicker, savedState, STATE_KEY as KEY } from './pageTools';

const h = useHarness();

function note(id: string, over: Record<string, unknown> = {}) {
  return { id, name: id, description: `About ${id}`, path: 'A', component: 'A', tags: [], createdAt: '2025-01-01T00:00:00.000Z', modifiedAt: '2025-01-01T00:00:00.000Z', ...over };
}

function library(settings: Record<string, unknown> = {}) {
  const notes = [
    note('a1', { name: 'Grüße ✓' }),
    note('a2', { name: 'What?' }),
    note('b1', { name: 'Waves', component: 'B', path: 'B', assetIds: ['a1'] }),
    note('e1', { name: 'Old', component: 'E', path: 'E/Archive' }),
  ];
  return JSON.stringify({
    notes: Object.fromEntries(notes.map((n) => [n.id, n])),
    cSheets: {},
    folders: ['A', 'B', 'C', 'D', 'E'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: { useDirectSync: true, obsidianVaultPath: 'MyVault', componentPaths: { A: 'Knowledge/Atoms/', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: false, ...settings },
  });
}

async function openSync(page: Page) {
  await page.goto(h.baseUrl);
  await page.getByText('Sync to Obsidian').click();
  return page.getByRole('dialog', { name: 'Sync Selection' });
}

describe('the vault export in a browser', () => {
  it('downloads the selection as a ZIP of stored entries, folders first, names in UTF-8', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: library() } });
    const sync = await openSync(page);
    await sync.getByRole('button', { name: 'What?' }).click();
    await expect(sync.getByTestId('selected-count').textContent()).resolves.toBe('2');
    const [download] = await Promise.all([page.waitForEvent('download'), sync.getByRole('button', { name: /Download ZIP/ }).click()]);
    expect(download.suggestedFilename()).toBe(`ZYX_AI_Vault_${new Date().toISOString().slice(0, 10)}.zip`);
    await sync.waitFor({ state: 'detached' });
    const entries = readZipEntries(readFileSync(await download.path()));
    expect(entries.map((e) => e.name)).toEqual(['Knowledge/', 'Knowledge/Atoms/', 'Knowledge/Atoms/Grüße ✓.md', 'B/', 'B/Waves.md']);
    expect(entries.every((e) => e.method === 0)).toBe(true);
    expect(entries[2].utf8).toBe(true);
    const text = (i: number) => new TextDecoder().decode(entries[i].data);
    expect(text(2)).toMatch(/^---\ncomponent: A\ntags: \[\]\ntopic: ""\nmodifiedAt: 2025-01-01T00:00:00.000Z\nid: a1\n---\n\n# Grüße ✓\n\nAbout a1$/);
    expect(text(4)).toContain('## Concepts\n- [[Knowledge/Atoms/Grüße ✓|Grüße ✓]]\n');
  });

  it('after a reload offers "Connect Vault"; once connected it syncs straight into the folder', async () => {
    const { page, context } = await h.newPage({ storage: { [KEY]: library() } });
    await privateFolderPicker(context);
    const sync = await openSync(page);
    const connect = sync.getByRole('button', { name: /Connect Vault/ });
    await expect(connect.getAttribute('title')).resolves.toBe('Reconnect to your Obsidian Vault');
    await connect.click();
    const dialogs = acceptDialogs(page);
    await sync.getByRole('button', { name: /Export to Obsidian/ }).click();
    await sync.waitFor({ state: 'detached' });
    await expect.poll(() => dialogs.length).toBe(2);
    expect(dialogs).toEqual([
      'Ready to Sync:\n- 2 items to [Knowledge/Atoms/]\n- 1 items to [B]\n\nTarget Vault: MyVault',
      'Deep Sync Complete: Vault updated directly.',
    ]);
    const files = await privateFolderFiles(page);
    expect(Object.keys(files).sort()).toEqual(['B/Waves.md', 'Knowledge/Atoms/Grüße ✓.md', 'Knowledge/Atoms/What_.md']);
    expect(files['Knowledge/Atoms/What_.md']).toContain('# What?\n\nAbout a2');
  });

  it('a summary answered no writes nothing and keeps the dialog open', async () => {
    const { page, context } = await h.newPage({ storage: { [KEY]: library() } });
    await privateFolderPicker(context);
    const sync = await openSync(page);
    await sync.getByRole('button', { name: /Connect Vault/ }).click();
    const asked = new Promise<string>((ok) => page.on('dialog', (d) => void d.dismiss().then(() => ok(d.type()))));
    await sync.getByRole('button', { name: /Export to Obsidian/ }).click();
    await expect(asked).resolves.toBe('confirm');
    await expect.poll(() => sync.getByRole('button', { name: /Export to Obsidian/ }).isEnabled()).toBe(true);
    const entries = await page.evaluate(async () => {
      const names: string[] = [];
      const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle('MyVault');
      for await (const handle of (dir as unknown as { values(): AsyncIterable<FileSystemHandle> }).values()) names.push(handle.name);
      return names;
    });
    expect(entries).toEqual([]);
  });
});

describe('the settings in a browser', () => {
  it('Cancel drops the draft; Save Changes stores it; backslashes become "/"', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: library() } });
    await page.goto(h.baseUrl);
    await page.getByTitle('Settings').click();
    const settings = page.getByRole('dialog', { name: 'System Settings' });
    await settings.getByLabel('Sub-path B').fill('Structures\\Blocks');
    await settings.getByRole('switch', { name: 'Advanced AI Engine' }).click();
    await settings.getByLabel('Gemini API Key').fill('AIza-test');
    await settings.getByRole('button', { name: 'Cancel' }).click();
    expect((await savedState(page)).settings.componentPaths.B).toBe('B');
    await page.getByTitle('Settings').click();
    await expect(settings.getByLabel('Sub-path B').inputValue()).resolves.toBe('B');
    expect(await settings.getByRole('button', { name: 'Folder for A' }).isDisabled()).toBe(true);
    await settings.getByLabel('Sub-path B').fill('Structures\\Blocks');
    await settings.getByRole('switch', { name: 'Advanced AI Engine' }).click();
    await settings.getByLabel('Gemini API Key').fill('AIza-test');
    await settings.getByRole('switch', { name: 'Advanced AI Engine' }).click();
    // with a vault path, where the host would show the import button beside "Select Vault"
    await settings.getByRole('button', { name: /Select Vault/ }).waitFor();
    expect(await settings.getByRole('button', { name: /Import from Obsidian/ }).count()).toBe(0);
    await settings.getByRole('button', { name: 'Save Changes' }).click();
    await settings.waitFor({ state: 'detached' });
    const after = (await savedState(page)).settings;
    expect(after).toMatchObject({ enableAI: false, apiKey: 'AIza-test', componentPaths: { B: 'Structures/Blocks' } });
  });
});
