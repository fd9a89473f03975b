// The vault dialogs and operations as the root wires them.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHostBridge, type FakeHostBridge } from '../services/fakeHostBridge';
import App from './App';
import { memoryStorage, note, stateWith } from './testFixtures';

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
      fileWriteText: (a, h) => {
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
