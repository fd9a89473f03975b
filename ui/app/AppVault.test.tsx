// The vault dialogs and operations as the root wires them.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHostBridge, type FakeHostBridge } from '../services/fakeHostBridge.testutil';
import App from './App';
import { STORAGE_KEY } from './persistence';
import { memoryStorage, note, quotaStorage, stateWith } from './testFixtures.testutil';
import { IMPORT_NOT_SAVED_MESSAGE } from './useVaultActions';

const VAULT = '/home/u/Vault';
const library = (path: string | null) =>
  JSON.stringify({ ...stateWith([note('a1', { name: 'One' })]), settings: { useDirectSync: true, obsidianVaultPath: path, componentPaths: { A: 'A' }, enableAI: false } });

let fake: FakeHostBridge | undefined;
afterEach(() => fake?.uninstall());

describe('the vault in App', () => {
  it('the dashboard action without a vault path alerts and opens the settings instead', async () => {
    const alert = vi.fn();
    render(<App deps={{ ...memoryStorage(library(null)), isNativeHost: false, alert }} />);
    await act(async () => fireEvent.click(screen.getByText('Sync to Obsidian')));
    expect(alert).toHaveBeenCalledWith("Please configure your Vault Root Path in 'Settings' before connecting.");
    expect(screen.getByRole('dialog', { name: 'System Settings' })).toBeInTheDocument();
    expect(screen.queryByRole('dialog', { name: 'Sync Selection' })).toBeNull();
  });

  it('inside the host the import is merged and saved before any marker is written', async () => {
    const { storage: store, saved } = memoryStorage(library(VAULT));
    const savedAtFirstWrite: string[][] = [];
    const files: Record<string, string> = { [`${VAULT}/n.md`]: '---\nvado: yes\nid: v1\n---\nbody' };
    fake = installFakeHostBridge({
      fileListDirectory: () => [{ name: 'n.md', isDirectory: false, isFile: true, isSymlink: false }],
      fileReadText: (a) => new TextEncoder().encode(files[(a as { path: string }).path]),
      fileReadBytes: (a) => new TextEncoder().encode(files[(a as { path: string }).path]),
      fileWriteBytes: (a, h) => {
        savedAtFirstWrite.push(Object.keys(saved().notes));
        files[decodeURIComponent(h!.path)] = new TextDecoder().decode(a as Uint8Array);
      },
    });
    const alert = vi.fn();
    const keyStore = { loadApiKey: async () => null, saveApiKey: async () => {} };
    render(
      <StrictMode>
        <App deps={{ storage: store, isNativeHost: true, alert, confirm: async () => true, keyStore }} />
      </StrictMode>,
    );
    await act(async () => fireEvent.click(screen.getByTitle('Settings')));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Import from Obsidian/ })));
    expect(savedAtFirstWrite).toEqual([['a1', 'v1']]);
    expect(files[`${VAULT}/n.md`]).toBe('---\nvado: done\nid: v1\n---\nbody');
    expect(saved().folders).toEqual(['A', 'B', 'C', 'D', 'E']);
    expect(alert).toHaveBeenCalledWith('Import Complete! \n\nDirectly ingested 1 notes and 0 protocols from your vault.');
    expect(screen.getByRole('dialog', { name: 'System Settings' })).toBeInTheDocument();
  });

  const refusing = () => {
    const refuse = () => {
      throw new DOMException('Access is denied for this document.', 'SecurityError');
    };
    return { getItem: refuse, setItem: refuse, removeItem: refuse, clear: refuse, key: refuse, length: 0 } as unknown as Storage;
  };
  it.each([
    ['the storage refuses the merged library', () => quotaStorage({ [STORAGE_KEY]: library(VAULT) }, library(VAULT).length + STORAGE_KEY.length + 2000)],
    ['saving is off for the run', refusing],
  ])('%s: no file is marked and the user hears that the import could not be saved', async (_case, storage) => {
    const note = `---\nvado: yes\nid: v1\n---\n${'x'.repeat(5000)}`;
    fake = installFakeHostBridge({
      dialogOpen: () => VAULT,
      fileListDirectory: () => [{ name: 'n.md', isDirectory: false, isFile: true, isSymlink: false }],
      fileReadText: () => new TextEncoder().encode(note),
      fileReadBytes: () => new TextEncoder().encode(note),
    });
    const alert = vi.fn();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const keyStore = { loadApiKey: async () => null, saveApiKey: async () => {} };
    render(<App deps={{ storage: storage() as unknown as Storage, isNativeHost: true, alert, confirm: async () => true, keyStore }} />);
    await act(async () => fireEvent.click(screen.getByTitle('Settings')));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Select Vault/ })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Import from Obsidian/ })));
    expect(fake.callsOf('fileReadText')).toHaveLength(1);
    expect([...fake.callsOf('fileWriteBytes'), ...fake.callsOf('fileWriteText')]).toEqual([]);
    expect(alert).toHaveBeenLastCalledWith(IMPORT_NOT_SAVED_MESSAGE);
    expect(alert.mock.calls.flat().some((m) => String(m).startsWith('Import Complete!'))).toBe(false);
    vi.restoreAllMocks();
  });

  it('"Select Vault" in the settings stores the picked folder at once and the draft shows it', async () => {
    fake = installFakeHostBridge({ dialogOpen: () => '/home/u/Picked' });
    const { storage: store, saved } = memoryStorage(library(VAULT));
    render(<App deps={{ storage: store, isNativeHost: true, keyStore: { loadApiKey: async () => null, saveApiKey: async () => {} } }} />);
    await act(async () => fireEvent.click(screen.getByTitle('Settings')));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Select Vault/ })));
    expect(saved().settings.obsidianVaultPath).toBe('/home/u/Picked');
    expect(screen.getByLabelText('Vault Root Location')).toHaveValue('/home/u/Picked');
  });
});
