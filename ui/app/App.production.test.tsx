import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AppState } from '../model';
import { installFakeHostBridge, type FakeHandler, type FakeHostBridge } from '../services/fakeHostBridge.testutil';
import { productionFileText, prepareProjectData } from '../services/productionService';
import { productionLibrary } from '../services/productionFixture.testutil';
import App from './App';
import { memoryStorage } from './testFixtures.testutil';

const translate = vi.hoisted(() => vi.fn(async (data: unknown) => data));
vi.mock('../services/aiService', async (original) => ({ ...(await original<typeof import('../services/aiService')>()), translatePackage: translate }));

const NOW = '2026-12-14T09:30:00.000Z';
let fake: FakeHostBridge | undefined;
afterEach(() => {
  fake?.uninstall();
  translate.mockReset();
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

/** The root inside the host, its dialogs answered by the fake bridge; timers run when the test says. */
function startInHost(handlers: Record<string, FakeHandler>, app: AppState = productionLibrary()) {
  fake = installFakeHostBridge(handlers);
  const { storage } = memoryStorage(JSON.stringify(app));
  const timers: [() => void, number][] = [];
  const alert = vi.fn();
  const keyStore = { loadApiKey: async () => null, saveApiKey: async () => {} };
  render(<App deps={{ storage, isNativeHost: true, now: () => NOW, alert, keyStore, setTimeout: (fn, ms) => timers.push([fn, ms]) }} />);
  return { alert, timers, fake: fake! };
}

const studio = () => screen.queryByRole('dialog', { name: 'Production Studio' });
const openStudio = (name: string) =>
  act(async () => {
    const row = screen.getAllByText(name).map((e) => e.closest('li')).find((li) => li?.querySelector('[title="Build Delivery (Production)"]'))!;
    fireEvent.click(within(row).getByTitle('Build Delivery (Production)'));
  });
const build = () => act(async () => fireEvent.click(within(studio()!).getByRole('button', { name: 'Build Delivery' })));

describe('production builds inside the host', () => {
  it('saves through the save dialog, closes the studio and tells the path 500 ms later', async () => {
    const { alert, timers, fake } = startInHost({ dialogSave: () => '/home/u/out.json', fileWriteText: () => null });
    await openStudio('Physics 101');
    fireEvent.click(within(studio()!).getByRole('button', { name: /Script \/ Patent/ }));
    await build();
    expect(fake.callsOf('dialogSave').map((c) => c.args)).toEqual([
      { options: { defaultPath: 'Production_Physics 101_script_English_2026-12-14.json', filters: [{ name: 'JSON', extensions: ['json'] }], title: 'Save Production Build' } },
    ]);
    expect(fake.callsOf('fileWriteText')[0].headers).toEqual({ path: encodeURIComponent('/home/u/out.json') });
    expect(studio()).toBeNull();
    expect(alert).not.toHaveBeenCalled();
    expect(timers.map(([, ms]) => ms)).toEqual([500]);
    timers[0][0]();
    expect(alert).toHaveBeenCalledWith('Production Build Saved! \n\nYour SCRIPT package has been saved to: \n/home/u/out.json');
  });

  it('a cancelled save writes nothing and leaves the studio open and enabled, options kept', async () => {
    const { alert, timers, fake } = startInHost({ dialogSave: () => null });
    await openStudio('Physics 101');
    fireEvent.click(within(studio()!).getByRole('button', { name: /Book \/ Creative/ }));
    await build();
    expect(fake.callsOf('fileWriteText')).toEqual([]);
    expect(within(studio()!).getByRole('button', { name: 'Build Delivery' })).toBeEnabled();
    expect(within(studio()!).getByRole('button', { name: /Book \/ Creative/ })).toHaveAttribute('aria-pressed', 'true');
    expect([alert.mock.calls, timers]).toEqual([[], []]);
  });

  it('a failing write is told with the host\'s text and the studio stays', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { alert, timers } = startInHost({
      dialogSave: () => '/home/u/out.json',
      fileWriteText: () => {
        throw 'No space left on device';
      },
    });
    await openStudio('Physics 101');
    await build();
    expect(alert.mock.calls).toEqual([['Failed to save the production build.\n\nNo space left on device']]);
    expect(studio()).not.toBeNull();
    expect(timers).toEqual([]);
    vi.restoreAllMocks();
  });

  it('the build keeps the project held at its start and leaves a studio opened since for another project', async () => {
    const answer = deferred<string | null>();
    const { fake } = startInHost({ dialogSave: () => answer.promise, fileWriteText: () => null });
    await openStudio('Physics 101');
    await build();
    await act(async () => fireEvent.click(within(studio()!).getByRole('button', { name: 'Cancel' })));
    await openStudio('Optics Lab');
    await act(async () => answer.resolve('/home/u/p.json'));
    expect(studio()).toHaveTextContent('Exporting Delivery: Optics Lab');
    const text = new TextDecoder().decode(fake.callsOf('fileWriteText')[0].args as Uint8Array);
    const lib = productionLibrary();
    expect(text).toBe(productionFileText(prepareProjectData(lib.notes['p-physics'], lib.notes, lib.cSheets, 'English', 'academic', () => NOW)));
  });

  it('a wanted translation goes to the translator with the key from the settings and its answer is saved', async () => {
    const lib = productionLibrary({ settings: { ...productionLibrary().settings, enableAI: true, apiKey: 'k-1' } });
    const translated = { title: 'Physik 101', sections: [], vault_stats: {}, content_groups: [] };
    translate.mockImplementation(async () => translated);
    const { fake } = startInHost({ dialogSave: () => '/home/u/de.json', fileWriteText: () => null }, lib);
    await act(async () => {}); // the key flow settles first
    await openStudio('Physics 101');
    fireEvent.change(within(studio()!).getByRole('combobox', { name: 'Target Output Language' }), { target: { value: 'German' } });
    fireEvent.click(within(studio()!).getByRole('switch', { name: 'AI Translation Pipeline' }));
    await build();
    expect(translate).toHaveBeenCalledWith(expect.objectContaining({ title: 'Physics 101', language: 'German' }), 'German', 'k-1');
    expect(new TextDecoder().decode(fake.callsOf('fileWriteText')[0].args as Uint8Array)).toBe(JSON.stringify(translated, null, 2));
  });
});
