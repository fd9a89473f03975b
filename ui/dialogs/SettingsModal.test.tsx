import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Settings } from '../model';
import { memoryDirectory } from '../app/memoryDirectory.testutil';
import { IMPORT_CONFIRMATION, relativeToRoot, SettingsModal, type SettingsModalProps } from './SettingsModal';

const saved: Settings = {
  useDirectSync: true,
  obsidianVaultPath: '/home/u/Vault',
  componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' },
  enableAI: true,
  apiKey: 'k1',
};

function props(over: Partial<SettingsModalProps> = {}): SettingsModalProps {
  return {
    settings: saved,
    onClose: vi.fn(),
    onSave: vi.fn(),
    onSelectDirectory: vi.fn(),
    vaultHandle: null,
    isNativeHost: true,
    onImportVault: vi.fn(async () => {}),
    confirm: vi.fn(async () => true),
    selectFolder: vi.fn(async () => null),
    ...over,
  };
}

const input = (letter: string) => screen.getByLabelText(`Sub-path ${letter}`) as HTMLInputElement;
const save = () => fireEvent.click(screen.getByRole('button', { name: 'Save Changes' }));
const flip = (name: string) => fireEvent.click(screen.getByRole('switch', { name }));

describe('SettingsModal', () => {
  it('edits only its draft: Cancel drops it, Save Changes hands it over whole', () => {
    const p = props();
    const { unmount } = render(<SettingsModal {...p} />);
    fireEvent.change(input('A'), { target: { value: 'Know\\Atoms' } });
    expect(input('A').value).toBe('Know/Atoms');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(p.onClose).toHaveBeenCalled();
    expect(p.onSave).not.toHaveBeenCalled();
    unmount();
    render(<SettingsModal {...p} />);
    expect(input('A').value).toBe('A');
    flip('Advanced AI Engine');
    expect(screen.queryByLabelText('Gemini API Key')).toBeNull();
    flip('Direct Vault Access');
    expect(screen.queryByLabelText('Sub-path A')).toBeNull();
    save();
    expect(p.onSave).toHaveBeenCalledWith({ ...saved, enableAI: false, useDirectSync: false });
  });

  it('shows the key box only while the engine switch is on, with a link that sends no referrer', () => {
    render(<SettingsModal {...props({ settings: { ...saved, enableAI: false } })} />);
    expect(screen.queryByLabelText('Gemini API Key')).toBeNull();
    flip('Advanced AI Engine');
    expect(screen.getByLabelText('Gemini API Key')).toHaveValue('k1');
    const link = screen.getByRole('link', { name: 'Get Free Key' });
    expect(link).toHaveAttribute('target', '_blank');
    expect(link.getAttribute('rel')).toContain('noreferrer');
  });

  it('takes over the five settings when they change under it, keeping its other keys', () => {
    // A saved state may carry settings keys that this dialog does not edit; the draft keeps its own copy of them.
    const withOther = (settings: Settings, other: string) => ({ ...settings, other }) as Settings;
    const p = props({ settings: withOther(saved, 'as opened') });
    const { rerender } = render(<SettingsModal {...p} />);
    fireEvent.change(input('B'), { target: { value: 'unsaved' } });
    flip('Advanced AI Engine');
    rerender(<SettingsModal {...p} settings={withOther({ ...saved, obsidianVaultPath: '/home/u/New' }, 'changed under it')} />);
    expect(screen.getByLabelText('Vault Root Location')).toHaveValue('/home/u/New');
    expect(input('B').value).toBe('B');
    expect(screen.getByLabelText('Gemini API Key')).toBeInTheDocument();
    save();
    expect(p.onSave).toHaveBeenCalledWith(withOther({ ...saved, obsidianVaultPath: '/home/u/New' }, 'as opened'));
  });

  it.each([
    ['/home/u/Vault/A/New Notes', 'A/New Notes'],
    ['/home/u/Vault', ''],
    ['C:\\Vault\\B', 'B'],
  ])('inside the host, picking %s stores %j', async (picked, stored) => {
    const root = picked.startsWith('C:') ? 'C:\\Vault' : '/home/u/Vault';
    render(<SettingsModal {...props({ settings: { ...saved, obsidianVaultPath: root }, selectFolder: async () => picked })} />);
    expect(screen.getByRole('button', { name: 'Folder for A' })).toHaveAttribute('title', 'Select folder');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Folder for A' })));
    expect(input('A').value).toBe(stored);
  });

  it.each([
    ['/home/u/Other/x', '/home/u/Vault', 'The folder "/home/u/Other/x" is outside your vault "/home/u/Vault". A component\'s folder is written inside the vault: pick a folder in it.'],
    ['/home/u/Vault2/x', '/home/u/Vault', 'The folder "/home/u/Vault2/x" is outside your vault "/home/u/Vault". A component\'s folder is written inside the vault: pick a folder in it.'],
    ['/home/u/Vault/A', undefined, "Select the vault root first: a component's folder is kept relative to it."],
  ])('inside the host, picking %s with the root %s keeps the folder and says why', async (picked, root, message) => {
    const alert = vi.fn();
    render(<SettingsModal {...props({ settings: { ...saved, obsidianVaultPath: root }, selectFolder: async () => picked, alert })} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Folder for A' })));
    expect(alert).toHaveBeenCalledWith(message);
    expect(input('A').value).toBe('A');
  });

  it.each([
    ['/home/u/Notes', undefined],
    ['../Notes', undefined],
    ['/home/u/Vault/A/Atoms', 'A/Atoms'],
    ['/', '/'],
  ])('saving the sub-path %j stores %j, or is refused with the reason', (typed, stored) => {
    const alert = vi.fn();
    const p = props({ alert });
    render(<SettingsModal {...p} />);
    fireEvent.change(input('B'), { target: { value: typed } });
    save();
    if (stored === undefined) {
      expect(p.onSave).not.toHaveBeenCalled();
      expect(alert).toHaveBeenCalledWith(
        `A component's vault folder must lie inside the vault, given relative to its root (for example "Knowledge/A"). These lie outside it:\n- B: "${typed}"\nSet them in Settings to folders inside the vault.`,
      );
    } else {
      expect(alert).not.toHaveBeenCalled();
      expect(p.onSave).toHaveBeenCalledWith({ ...saved, componentPaths: { ...saved.componentPaths, B: stored } });
    }
  });

  it('relativeToRoot takes a root ending in "/"', () => {
    expect(relativeToRoot('/v/A', '/v/')).toBe('A');
  });

  it('shows the import button only inside the host with a vault path; one click runs one confirmed import', async () => {
    let finish!: () => void;
    const onImportVault = vi.fn(() => new Promise<void>((ok) => (finish = ok)));
    const p = props({ onImportVault });
    render(<SettingsModal {...p} />);
    const button = screen.getByRole('button', { name: /Import from Obsidian/ });
    await act(async () => fireEvent.click(button));
    expect(p.confirm).toHaveBeenCalledWith(IMPORT_CONFIRMATION);
    expect(button).toBeDisabled();
    await act(async () => fireEvent.click(button));
    expect(onImportVault).toHaveBeenCalledOnce();
    await act(async () => finish());
    expect(button).toBeEnabled();
  });

  it.each([
    ['in a browser', { isNativeHost: false }],
    ['without a vault path', { settings: { ...saved, obsidianVaultPath: null } }],
  ])('has no import button %s', (_name, over) => {
    render(<SettingsModal {...props(over)} />);
    expect(screen.queryByRole('button', { name: /Import from Obsidian/ })).toBeNull();
  });

  it('an import answered no is never started', async () => {
    const p = props({ confirm: async () => false });
    render(<SettingsModal {...p} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Import from Obsidian/ })));
    expect(p.onImportVault).not.toHaveBeenCalled();
  });

  it('in a browser the folder buttons wait for a vault directory, then browse it', async () => {
    const p = props({ isNativeHost: false });
    const { rerender } = render(<SettingsModal {...p} />);
    expect(screen.getByRole('button', { name: 'Folder for C' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Folder for C' })).toHaveAttribute('title', 'Browse vault folders');
    const dir = memoryDirectory('Vault', ['Know', 'Know/Sheets']);
    rerender(<SettingsModal {...p} vaultHandle={dir.handle} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Folder for C' })));
    fireEvent.click(await screen.findByRole('button', { name: 'Know' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Sheets' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Select Sheets' }));
    expect(screen.queryByRole('dialog', { name: 'Vault Browser' })).toBeNull();
    expect(input('C').value).toBe('Know/Sheets');
  });
});
