import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { memoryDirectory, memoryDisk } from '../app/memoryDirectory.testutil';
import { initialUi, type RootState } from '../app/rootState';
import { note, sheet, stateWith } from '../app/testFixtures.testutil';
import { createVaultActions } from '../app/useVaultActions';
import type { Note } from '../model';
import { installFakeHostBridge, type FakeHostBridge } from '../services/fakeHostBridge.testutil';
import { readZipEntries } from '../services/zipEntries.testutil';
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

describe('an export to a disk that takes two names for one file', () => {
  const VAULT = '/home/u/Vault';
  // Disks as they compare names: NTFS and exFAT through upper case, APFS also in one normal form.
  const disks: [string, (path: string) => string][] = [
    ['folds letter case', (path) => path.toUpperCase()],
    ['compares names in NFC', (path) => path.normalize('NFC')],
  ];
  const ways = ['direct in a browser', 'direct inside the host', 'zip inside the host'] as const;
  const [nfc, nfd] = ['Caf\u00e9', 'Cafe\u0301'];
  const library = () =>
    stateWith([
      note('q1', { name: 'Quantum Field', description: 'Waves of the vacuum' }),
      note('q2', { name: 'quantum field', path: 'A/Lectures', description: 'Lecture notes' }),
      note('c1', { name: nfc, content: 'Opening hours' }),
      note('c2', { name: nfd, content: 'Menu' }),
      note('k', { name: 'Cafe', content: 'Plain' }),
    ]);
  const lines =
    '\n- "Quantum Field" (in A, "Waves of the vacuum"): A/Quantum Field.md holds "quantum field" instead' +
    `\n- "${nfc}" ("Opening hours"): A/${nfc}.md holds "${nfd}" instead`;

  let fake: FakeHostBridge | undefined;
  afterEach(() => fake?.uninstall());

  it.each(disks.flatMap(([disk, sameName]) => ways.map((way) => [disk, way, sameName] as const)))(
    'a disk that %s, %s: the later text stays, and the record it replaces is named in the question first',
    async (_disk, way, sameName) => {
      const disk = memoryDisk(sameName);
      const dir = memoryDirectory('Vault', [], undefined, sameName);
      const app = library();
      const root: RootState = {
        app: { ...app, settings: { ...app.settings, obsidianVaultPath: way === 'direct in a browser' ? 'Vault' : VAULT } },
        ui: { ...initialUi(), syncModalOpen: true, vaultHandle: way === 'direct in a browser' ? dir.handle : null },
      };
      const ref = { current: root };
      fake = installFakeHostBridge({
        fileWriteText: (text, headers) => disk.write(decodeURIComponent(headers!.path).slice(VAULT.length + 1), new TextDecoder().decode(text as Uint8Array)),
        dialogSave: () => '/home/u/out.zip',
        fileWriteBytes: (bytes) => {
          for (const entry of readZipEntries(bytes as Uint8Array)) if (!entry.name.endsWith('/')) disk.write(entry.name, new TextDecoder().decode(entry.data));
        },
      });
      const confirm = vi.fn(async (_message: string) => true);
      const actions = createVaultActions(ref, (change) => void (ref.current = change(ref.current)), () => ({ kept: true }), {
        isNativeHost: way !== 'direct in a browser',
        now: () => '2025-04-05T06:07:08.000Z',
        alert: () => {},
        confirm,
        setTimeout: () => {},
      });
      show({ notes: app.notes, cSheets: {}, onExport: actions.exportVault });
      await act(async () => fireEvent.click(button(way.startsWith('zip') ? 'Download ZIP' : 'Export to Obsidian')));

      const [question] = confirm.mock.calls.map(([message]) => message);
      if (way.startsWith('zip')) expect(question).toBe(`Not in the archive, since a later record takes the same file:${lines}\n\nMake the archive anyway?`);
      else expect(question.endsWith(`\n\nNot written, since a later record takes the same file:${lines}`)).toBe(true);
      const written = way === 'direct in a browser' ? dir.files : disk.files;
      expect([...written].map(([path, text]) => [path, text.slice(text.lastIndexOf('\n') + 1)])).toEqual([
        ['A/Quantum Field.md', 'Lecture notes'],
        [`A/${nfc}.md`, 'Menu'],
        ['A/Cafe.md', 'Plain'],
      ]);
    },
  );
});
