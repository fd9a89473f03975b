import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { memoryDirectory } from '../app/memoryDirectory.testutil';
import { VaultBrowser } from './VaultBrowser';

describe('VaultBrowser', () => {
  it('lists folders only, in the locale order, and walks the breadcrumb', async () => {
    // by code units these would read B, a, f, é
    const dir = memoryDirectory('V', ['f', 'é', 'B', 'a', 'a/Deep']);
    dir.files.set('a-file.md', '');
    const onSelect = vi.fn();
    render(<VaultBrowser root={dir.handle} onClose={() => {}} onSelect={onSelect} />);
    await screen.findByRole('button', { name: 'a' });
    const rows = screen.getAllByRole('button').map((b) => b.textContent);
    expect(rows).toEqual(['Root', '', 'a', 'B', 'é', 'f', 'Select Root']);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'a' })));
    await screen.findByRole('button', { name: 'Deep' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Deep' })));
    await screen.findByText('No subfolders found');
    fireEvent.click(screen.getByRole('button', { name: 'Select Deep' }));
    expect(onSelect).toHaveBeenCalledWith('a/Deep');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Root' })));
    fireEvent.click(await screen.findByRole('button', { name: 'Select Root' }));
    expect(onSelect).toHaveBeenLastCalledWith('');
  });

  it('drops a late listing of a folder the user has already left', async () => {
    const dir = memoryDirectory('V', ['Slow', 'Slow/Inner', 'Fast', 'Fast/Here']);
    let release!: () => void;
    const gate = new Promise<void>((ok) => (release = ok));
    const root = dir.handle;
    const slowGet = root.getDirectoryHandle.bind(root);
    root.getDirectoryHandle = (async (name: string, opts?: FileSystemGetDirectoryOptions) => {
      if (name === 'Slow') await gate;
      return slowGet(name, opts);
    }) as typeof root.getDirectoryHandle;
    render(<VaultBrowser root={root} onClose={() => {}} onSelect={() => {}} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Slow' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Root' })));
    fireEvent.click(await screen.findByRole('button', { name: 'Fast' }));
    await screen.findByRole('button', { name: 'Here' });
    await act(async () => release());
    expect(screen.queryByRole('button', { name: 'Inner' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Here' })).toBeInTheDocument();
  });
});
