import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { note, sheet } from '../app/testFixtures.testutil';
import type { Note } from '../model';
import { SyncSelectionModal, type SyncSelectionModalProps } from './SyncSelectionModal';

const byId = (...notes: Note[]) => Object.fromEntries(notes.map((n) => [n.id, n]));
const noWait = () => Promise.resolve();

function show(over: Partial<SyncSelectionModalProps> = {}) {
  const props: SyncSelectionModalProps = {
    notes: byId(note('a1', { name: 'Alpha' }), note('a2', { name: '' }), note('b1', { component: 'B', name: 'Block' }), note('c1', { component: 'C' }), note('e1', { component: 'E' }), note('x1', { component: 'X' as never })),
    cSheets: { p1: sheet('p1', { name: 'Plan' }) },
    onClose: vi.fn(),
    onExport: vi.fn(async () => {}),
    isSyncSupported: true,
    onConnectVault: vi.fn(),
    wait: noWait,
    ...over,
  };
  render(<SyncSelectionModal {...props} />);
  return props;
}

const count = () => screen.getByTestId('selected-count').textContent;
const button = (name: string) => screen.getByRole('button', { name: new RegExp(name) });

describe('SyncSelectionModal', () => {
  it('offers notes but E and C, then the protocols, all selected, in groups with their counts', () => {
    show();
    expect(screen.getAllByTestId(/^sync-group-/).map((g) => g.dataset.testid)).toEqual(['sync-group-A', 'sync-group-B', 'sync-group-C']);
    expect(within(screen.getByTestId('sync-group-A')).getByTestId('group-count').textContent).toBe('2 / 2');
    expect(within(screen.getByTestId('sync-group-A')).getByText('Untitled')).toBeInTheDocument();
    expect(within(screen.getByTestId('sync-group-C')).getByText('Plan')).toBeInTheDocument();
    // the stray-component note is selected, though no group shows it
    expect(count()).toBe('5');
    expect(screen.getByText(/items selected/).textContent).toBe('5 items selected');
  });

  it('a group header selects all of a partly selected group, and deselects all of a full one', () => {
    show();
    const group = screen.getByTestId('sync-group-A');
    fireEvent.click(within(group).getByText('Alpha'));
    expect(within(group).getByTestId('group-count').textContent).toBe('1 / 2');
    expect(within(group).getByLabelText('Not all selected')).toBeInTheDocument();
    fireEvent.click(within(group).getByText('Atomics'));
    expect(within(group).getByTestId('group-count').textContent).toBe('2 / 2');
    fireEvent.click(within(group).getByText('Atomics'));
    expect(within(group).getByTestId('group-count').textContent).toBe('0 / 2');
    expect(count()).toBe('3');
  });

  it('a library of only C and E notes shows no group and both export buttons disabled', () => {
    show({ notes: byId(note('c1', { component: 'C' }), note('e1', { component: 'E' })), cSheets: {} });
    expect(screen.queryAllByTestId(/^sync-group-/)).toEqual([]);
    expect(count()).toBe('0');
    expect(button('Download ZIP')).toBeDisabled();
    expect(button('Export to Obsidian')).toBeDisabled();
  });

  it('shows "Connect Vault" with its tooltip when a direct sync cannot be made', () => {
    const props = show({ isSyncSupported: false });
    expect(screen.queryByRole('button', { name: /Export to Obsidian/ })).toBeNull();
    const connect = button('Connect Vault');
    expect(connect).toHaveAttribute('title', 'Reconnect to your Obsidian Vault');
    fireEvent.click(connect);
    expect(props.onConnectVault).toHaveBeenCalledOnce();
  });

  it('is busy from the click until the export ends, then hands over the selection and the mode', async () => {
    let finish!: () => void;
    const onExport = vi.fn(() => new Promise<void>((ok) => (finish = ok)));
    show({ onExport });
    fireEvent.click(screen.getByText('Block'));
    await act(async () => fireEvent.click(button('Export to Obsidian')));
    expect(screen.getByText('Syncing...')).toBeInTheDocument();
    expect(button('Download ZIP')).toBeDisabled();
    expect(onExport).toHaveBeenCalledWith(new Set(['a1', 'a2', 'x1', 'p1']), 'direct');
    await act(async () => finish());
    expect(button('Export to Obsidian')).toBeEnabled();
  });

  it('logs a failed export as "Export failed" and becomes usable again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    show({ onExport: () => Promise.reject(new Error('no')) });
    await act(async () => fireEvent.click(button('Download ZIP')));
    expect(error).toHaveBeenCalledWith('Export failed', new Error('no'));
    expect(button('Download ZIP')).toBeEnabled();
  });
});
