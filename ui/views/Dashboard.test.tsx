import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import type { AppState, CSheet, Note } from '../model';
import { Dashboard, type DashboardProps } from './Dashboard';

let seq = 0;
function note(component: Note['component'], extra: Partial<Note> = {}): Note {
  seq += 1;
  return {
    id: `n${seq}`,
    name: `Note ${seq}`,
    description: '',
    path: component,
    component,
    tags: [],
    createdAt: '2025-01-01T00:00:00.000Z',
    modifiedAt: '2025-01-01T00:00:00.000Z',
    ...extra,
  };
}
function sheet(id: string, name: string, blocks: string[] = []): CSheet {
  return {
    id,
    name,
    path: 'C',
    intent: { statement: '', mission: '', vision: '', questions: [] },
    blocks,
    media: [],
    delivery: { name },
  };
}
function state(notes: Note[] = [], cSheets: CSheet[] = [], logo: string | null = null): AppState {
  return {
    notes: Object.fromEntries(notes.map((n) => [n.id, n])),
    cSheets: Object.fromEntries(cSheets.map((s) => [s.id, s])),
    folders: ['A', 'B', 'C', 'D', 'E'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: logo,
    settings: { useDirectSync: false, componentPaths: {}, enableAI: false },
  };
}
function show(s: AppState) {
  const props: DashboardProps = {
    state: s,
    onNavigate: vi.fn(),
    onCreateCSheet: vi.fn(),
    onOpenCSheet: vi.fn(),
    onOpenProject: vi.fn(),
    onUpdateLogo: vi.fn(),
    onStartVaultTest: vi.fn(),
    onExportVault: vi.fn(),
    onOpenDeliveryExport: vi.fn(),
  };
  render(<Dashboard {...props} />);
  return props;
}

describe('Dashboard', () => {
  it('shows an empty library', () => {
    show(state());
    for (const c of ['A', 'B', 'C', 'D']) expect(screen.getByTestId(`count-${c}`)).toHaveTextContent('0');
    expect(screen.getByRole('button', { name: /Full Vault Test/ })).toBeDisabled();
    expect(screen.getByText('No protocols yet')).toBeInTheDocument();
    expect(screen.getByText('No active deliveries')).toBeInTheDocument();
    expect(screen.getByText('Interest Map Standby')).toBeInTheDocument();
    expect(screen.queryByRole('img', { name: 'User Profile' })).toBeNull();
  });

  it('counts notes per component; the C card counts C notes, not protocols', () => {
    show(state([note('A'), note('A'), note('B'), note('E'), note('E')], [sheet('imported', 'From the vault')]));
    expect(['A', 'B', 'C', 'D'].map((c) => screen.getByTestId(`count-${c}`).textContent)).toEqual(['2', '1', '0', '0']);
    expect(screen.getByText('From the vault')).toBeInTheDocument();
  });

  it.each([
    ['category card A', () => screen.getByTestId('category-A'), 'onNavigate', 'A'],
    ['category card D', () => screen.getByTestId('category-D'), 'onNavigate', 'D'],
    ['protocols arrow', () => screen.getByRole('button', { name: 'Open Protocols' }), 'onNavigate', 'C'],
    ['deliveries arrow', () => screen.getByRole('button', { name: 'Open Deliveries' }), 'onNavigate', 'D'],
    ['New Control Sheet', () => screen.getByRole('button', { name: /New Control Sheet/ }), 'onCreateCSheet', undefined],
    ['Full Vault Test', () => screen.getByRole('button', { name: /Full Vault Test/ }), 'onStartVaultTest', undefined],
    ['Sync to Obsidian', () => screen.getByRole('button', { name: /Sync to Obsidian/ }), 'onExportVault', undefined],
  ] as const)('%s calls %s', (_name, target, callback, arg) => {
    const props = show(state([note('A')]));
    fireEvent.click(target());
    const fn = props[callback] as ReturnType<typeof vi.fn>;
    expect(fn).toHaveBeenCalledTimes(1);
    if (arg !== undefined) expect(fn).toHaveBeenCalledWith(arg);
  });

  it('lists the first three protocols in map order, whatever their names or dates', () => {
    const props = show(state([], [sheet('s1', 'Zulu', ['b1', 'b2']), sheet('s2', ''), sheet('s3', 'Alpha'), sheet('s4', 'Fourth')]));
    const panel = screen.getByText('Protocols (C)').closest('section')!;
    const rows = within(panel).getAllByRole('listitem');
    expect(rows.map((r) => r.textContent)).toEqual(['Zulu2 Sections', 'Untitled Protocol0 Sections', 'Alpha0 Sections']);
    fireEvent.click(within(rows[1]).getByRole('button'));
    expect(props.onOpenCSheet).toHaveBeenCalledWith('s2');
  });

  it('lists the three latest projects by modification time', () => {
    const projects = [
      note('D', { name: 'old', modifiedAt: '2024-01-01T00:00:00.000Z' }),
      note('D', { name: 'newest', modifiedAt: '2025-06-01T10:00:00.000Z', linkedNoteIds: ['a', 'b'] }),
      note('D', { name: 'tie-first', modifiedAt: '2025-03-01T00:00:00.000Z' }),
      note('D', { name: 'tie-second', modifiedAt: '2025-03-01T00:00:00.000Z' }),
    ];
    show(state(projects));
    const panel = screen.getByText('Deliveries (D)').closest('section')!;
    expect(within(panel).getAllByRole('listitem').map((r) => r.textContent)).toEqual(['newest2 Assets', 'tie-first0 Assets', 'tie-second0 Assets']);
  });

  it('opens the production studio from the build button without opening the project', () => {
    const project = note('D', { name: 'Build me' });
    const props = show(state([project]));
    fireEvent.click(screen.getByTitle('Build Delivery (Production)'));
    expect(props.onOpenDeliveryExport).toHaveBeenCalledWith(project);
    expect(props.onOpenProject).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Build me'));
    expect(props.onOpenProject).toHaveBeenCalledWith(project.id);
  });

  it('maps the A notes and shows the saved profile picture', () => {
    show(state([note('A', { topic: 'Physics' }), note('A', { topic: '', tags: ['Physics '] })], [], 'data:image/jpeg;base64,/9j/'));
    expect(screen.getByRole('img', { name: 'User Profile' })).toHaveAttribute('src', 'data:image/jpeg;base64,/9j/');
    expect(screen.getByText('Physics')).toBeInTheDocument();
    expect(screen.getByText('100%')).toBeInTheDocument();
    expect(screen.getByText('Map Active')).toBeInTheDocument();
  });
});
