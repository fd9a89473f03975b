import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import type { Note } from '../model';
import { note as baseNote } from '../app/testFixtures.testutil';
import { FolderExplorer, type FolderExplorerProps } from './FolderExplorer';
import { stubIntersectionObserver } from './intersectionStub.testutil';

const note = (id: string, extra: Partial<Note> = {}): Note =>
  baseNote(id, { path: 'A', component: 'A', createdAt: '2025-12-14T09:00:00.000Z', modifiedAt: '2025-12-14T09:00:00.000Z', ...extra });

function show(overrides: Partial<FolderExplorerProps> = {}) {
  const props: FolderExplorerProps = {
    notes: [],
    folders: ['A', 'B', 'C', 'D', 'E'],
    component: 'A',
    currentPath: 'A',
    onPathChange: vi.fn(),
    onArchive: vi.fn(),
    onDelete: vi.fn(),
    onMoveNote: vi.fn(),
    onAddFolder: vi.fn(),
    onRenameFolder: vi.fn(),
    onRenameNote: vi.fn(),
    onAddNote: vi.fn(),
    onEditNote: vi.fn(),
    ...overrides,
  };
  const view = render(<FolderExplorer {...props} />);
  return { props, ...view };
}

const items = () => screen.getByTestId('explorer-items');
const card = (id: string) => items().querySelector(`[data-note-id="${id}"]`) as HTMLElement;
const folderCard = (path: string) => items().querySelector(`[data-folder-path="${path}"]`) as HTMLElement;
const shownIds = () => [...items().querySelectorAll('[data-note-id]')].map((e) => e.getAttribute('data-note-id'));
const shownFolders = () => [...items().querySelectorAll('[data-folder-path]')].map((e) => e.getAttribute('data-folder-path'));

function fakeTransfer(text = '') {
  const data: Record<string, string> = text ? { 'text/plain': text } : {};
  return {
    data,
    effectAllowed: 'all',
    dropEffect: 'none',
    setData: (type: string, value: string) => void (data[type] = value),
    getData: (type: string) => data[type] ?? '',
  };
}

describe('what the explorer shows', () => {
  it('shows the notes of this component in exactly this folder, in map order', () => {
    show({
      notes: [note('zed'), note('other', { component: 'B' }), note('alpha'), note('deeper', { path: 'A/x' })],
    });
    expect(shownIds()).toEqual(['zed', 'alpha']);
  });

  it('sorts sub-folders, derives implied ones and shows a repeated entry once', () => {
    show({ folders: ['A', 'A/alpha', 'A/Zeta', 'A/Zeta', 'A/x/y'], notes: [note('n', { path: 'A/fromNote' })] });
    expect(shownFolders()).toEqual(['A/Zeta', 'A/alpha', 'A/x']);
  });

  it.each([
    ['A', 'A', ['ROOT']],
    ['A/A', 'A', ['ROOT', 'ROOT']],
    ['B/Science/Physics', 'B', ['ROOT', 'Science', 'Physics']],
  ] as const)('breadcrumb of %s reads %j', (path, component, labels) => {
    show({ currentPath: path, component });
    const crumbs = within(screen.getByRole('navigation', { name: 'Breadcrumb' })).getAllByRole('button');
    expect(crumbs.map((b) => b.textContent)).toEqual(labels);
  });

  it('goes to a breadcrumb segment and closes the new-folder form', () => {
    const { props } = show({ currentPath: 'A/x/y', folders: ['A/x/y'] });
    fireEvent.click(screen.getByRole('button', { name: /New Folder/ }));
    expect(screen.getByPlaceholderText('Folder name...')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'x' }));
    expect(props.onPathChange).toHaveBeenCalledWith('A/x');
    expect(screen.queryByPlaceholderText('Folder name...')).toBeNull();
  });

  it.each([
    ['A', 'Atomic Assets', 'Add Asset'],
    ['B', 'Structure Blocks', 'Add Block'],
    ['C', 'Control Center', 'Add Item'],
    ['D', 'Project Delivery', 'Add Item'],
    ['E', 'Archives', 'Add Item'],
  ] as const)('component %s is headed %s with the button %s', (component, heading, add) => {
    const { props } = show({ component, currentPath: component });
    expect(screen.getByRole('heading', { name: heading })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: add }));
    expect(props.onAddNote).toHaveBeenCalledWith(component);
  });

  it('has no add button without onAddNote and no rename without onRenameNote', () => {
    show({ notes: [note('n')], onAddNote: undefined, onRenameNote: undefined });
    expect(screen.queryByRole('button', { name: /Add Asset/ })).toBeNull();
    expect(within(card('n')).queryByRole('button', { name: 'Rename' })).toBeNull();
  });

  it('shows the parent card with the last segment of the parent; a click on it does nothing', () => {
    const { props } = show({ component: 'D', currentPath: 'D/Projects/2024' });
    const parent = screen.getByTestId('parent-card');
    expect(parent).toHaveTextContent('Move Up ToProjects');
    fireEvent.click(parent);
    expect(props.onPathChange).not.toHaveBeenCalled();
  });

  it.each([
    ['A/x', 'ROOT'],
    ['A', null],
  ])('parent card in %s reads %s', (path, label) => {
    show({ currentPath: path });
    if (label === null) expect(screen.queryByTestId('parent-card')).toBeNull();
    else expect(screen.getByTestId('parent-card')).toHaveTextContent(label);
  });
});

describe('layouts', () => {
  const full = note('n', { description: 'about it', topic: 'Optics', bibliography: 'Book, 2020' });

  it.each([
    ['Grid View', 'GRID', ['Rename', 'Open', 'Archive', 'Delete'], true],
    ['List View', 'LIST', ['Rename', 'Open', 'Archive', 'Delete'], true],
    ['Compact View', 'COMPACT', ['Open', 'Delete'], false],
  ])('%s offers %j', (title, layout, buttons, description) => {
    show({ notes: [full] });
    fireEvent.click(screen.getByTitle(title));
    expect(items()).toHaveAttribute('data-layout', layout);
    expect(within(card('n')).getAllByRole('button').map((b) => b.getAttribute('aria-label'))).toEqual(buttons);
    expect(within(card('n')).queryByText('about it') !== null).toBe(description);
  });

  it('marks a cited note and shows its topic as the one label in the grid', () => {
    show({ notes: [full, note('plain', { tags: ['t1', 't2', 't3', 't4'] })] });
    expect(within(card('n')).getByTitle('Has Citation')).toHaveTextContent('📖');
    expect(within(card('n')).getByTitle('Optics')).toBeInTheDocument();
    expect(within(card('plain')).queryByTitle('Has Citation')).toBeNull();
    expect(['t1', 't2', 't3', 't4'].map((t) => within(card('plain')).queryByTitle(t) !== null)).toEqual([true, true, true, false]);
  });

  it('shows tag chips in the list layout', () => {
    show({ notes: [note('plain', { tags: ['t1', 't2'] })] });
    fireEvent.click(screen.getByTitle('List View'));
    expect(within(card('plain')).getByText('#t1')).toBeInTheDocument();
  });
});

describe('folder actions', () => {
  it.each([
    ['  Physics  ', 'B/Science/Physics'],
    ['x/y', 'B/Science/x/y'],
  ])('a new folder named %j adds %s and closes the form', (name, path) => {
    const { props } = show({ component: 'B', currentPath: 'B/Science', folders: ['B/Science'] });
    fireEvent.click(screen.getByRole('button', { name: /New Folder/ }));
    const field = screen.getByPlaceholderText('Folder name...');
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: name } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(props.onAddFolder).toHaveBeenCalledWith(path);
    expect(screen.queryByPlaceholderText('Folder name...')).toBeNull();
  });

  it('ignores a blank new-folder name and keeps the text of a closed form', () => {
    const { props } = show();
    fireEvent.click(screen.getByRole('button', { name: /New Folder/ }));
    fireEvent.change(screen.getByPlaceholderText('Folder name...'), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create Folder' }));
    expect(props.onAddFolder).not.toHaveBeenCalled();
    fireEvent.change(screen.getByPlaceholderText('Folder name...'), { target: { value: 'Draft' } });
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    fireEvent.click(screen.getByRole('button', { name: /New Folder/ }));
    expect(screen.getByPlaceholderText('Folder name...')).toHaveValue('Draft');
  });

  it.each([
    ['New', 'A/Math/New'],
    [' x/y ', 'A/Math/x/y'],
  ])('renaming A/Math/Old to %j gives %s', (name, next) => {
    const { props } = show({ currentPath: 'A/Math', folders: ['A/Math/Old'] });
    fireEvent.click(within(folderCard('A/Math/Old')).getByTitle('Rename Folder'));
    const field = within(folderCard('A/Math/Old')).getByRole('textbox') as HTMLInputElement;
    expect(field).toHaveFocus();
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 3]);
    fireEvent.click(field);
    expect(props.onPathChange).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: name } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(props.onRenameFolder).toHaveBeenCalledWith('A/Math/Old', next);
  });

  it('opens a sub-folder on click, and Escape ends its rename without a call', () => {
    const { props } = show({ folders: ['A/x'] });
    fireEvent.click(within(folderCard('A/x')).getByTitle('Rename Folder'));
    fireEvent.keyDown(within(folderCard('A/x')).getByRole('textbox'), { key: 'Escape' });
    expect(props.onRenameFolder).not.toHaveBeenCalled();
    fireEvent.click(within(folderCard('A/x')).getByText('x'));
    expect(props.onPathChange).toHaveBeenCalledWith('A/x');
  });
});

describe('note actions', () => {
  it('opens the note on a card click and on its open button, but not from its other buttons', () => {
    const { props } = show({ notes: [note('n')] });
    for (const label of ['Rename', 'Archive', 'Delete']) fireEvent.click(within(card('n')).getByRole('button', { name: label }));
    expect(props.onEditNote).not.toHaveBeenCalled();
    expect(props.onArchive).toHaveBeenCalledWith('n');
    expect(props.onDelete).toHaveBeenCalledWith('n');
    fireEvent.click(within(card('n')).getByRole('button', { name: 'Open' }));
    fireEvent.click(card('n'));
    expect(props.onEditNote).toHaveBeenCalledTimes(2);
    expect(props.onEditNote).toHaveBeenCalledWith('n');
  });

  it('renames a note with the trimmed name and ignores a blank one', () => {
    const { props } = show({ notes: [note('n', { name: 'Old name' })] });
    fireEvent.click(within(card('n')).getByRole('button', { name: 'Rename' }));
    const field = within(card('n')).getByRole('textbox');
    expect(field).toHaveValue('Old name');
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(props.onRenameNote).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '  New name ' } });
    fireEvent.click(within(card('n')).getByRole('button', { name: 'Confirm' }));
    expect(props.onRenameNote).toHaveBeenCalledWith('n', 'New name');
    expect(props.onEditNote).not.toHaveBeenCalled();
    expect(within(card('n')).queryByRole('textbox')).toBeNull();
  });

  it.each([
    ['Enter', 1],
    ['Escape', 0],
  ])('a rename carried into the compact layout shows the field alone; %s', (key, calls) => {
    const { props } = show({ notes: [note('n')] });
    fireEvent.click(within(card('n')).getByRole('button', { name: 'Rename' }));
    fireEvent.click(screen.getByTitle('Compact View'));
    const field = within(card('n')).getByRole('textbox');
    expect(within(card('n')).queryByRole('button', { name: 'Confirm' })).toBeNull();
    fireEvent.change(field, { target: { value: 'Compact' } });
    fireEvent.keyDown(field, { key });
    expect(props.onRenameNote).toHaveBeenCalledTimes(calls);
    expect(within(card('n')).queryByRole('textbox')).toBeNull();
  });
});

describe('drag and drop', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('carries the id as text/plain and marks the card after 50 ms', () => {
    show({ notes: [note('n')] });
    const dt = fakeTransfer();
    fireEvent.dragStart(card('n'), { dataTransfer: dt });
    expect(dt.data['text/plain']).toBe('n');
    expect(dt.effectAllowed).toBe('move');
    act(() => vi.advanceTimersByTime(49));
    expect(card('n').className).not.toContain('opacity-20');
    act(() => vi.advanceTimersByTime(1));
    expect(card('n').className).toContain('opacity-20');
    fireEvent.dragEnd(card('n'));
    expect(card('n').className).not.toContain('opacity-20');
  });

  it('leaves no mark when the drag ends within 50 ms', () => {
    show({ notes: [note('n')] });
    fireEvent.dragStart(card('n'), { dataTransfer: fakeTransfer() });
    fireEvent.dragEnd(card('n'));
    act(() => vi.advanceTimersByTime(100));
    expect(card('n').className).not.toContain('opacity-20');
  });

  it.each([
    ['a sub-folder', 'A/x', 'A', ['A/x'], () => folderCard('A/x')],
    ['the parent card', 'D/Projects', 'D/Projects/2024', ['D/Projects/2024'], () => screen.getByTestId('parent-card')],
  ])('a drop on %s moves the note to %s', (_t, target, current, folders, el) => {
    const component = current[0] as Note['component'];
    const { props } = show({ component, currentPath: current, folders, notes: [note('n', { path: current, component })] });
    fireEvent.dragStart(card('n'), { dataTransfer: fakeTransfer() });
    fireEvent.dragOver(el(), { dataTransfer: fakeTransfer() });
    expect(el().className).toMatch(/scale-(105|\[1\.02\])/);
    fireEvent.drop(el(), { dataTransfer: fakeTransfer('n') });
    expect(props.onMoveNote).toHaveBeenCalledWith('n', target);
    expect(el().className).not.toMatch(/scale-(105|\[1\.02\])/);
  });

  it('falls back to the remembered id, and does nothing without any id', () => {
    const { props } = show({ folders: ['A/x'], notes: [note('n')] });
    fireEvent.drop(folderCard('A/x'), { dataTransfer: fakeTransfer() });
    expect(props.onMoveNote).not.toHaveBeenCalled();
    fireEvent.dragStart(card('n'), { dataTransfer: fakeTransfer() });
    fireEvent.drop(folderCard('A/x'), { dataTransfer: fakeTransfer() });
    expect(props.onMoveNote).toHaveBeenCalledWith('n', 'A/x');
  });

  it('cancels dragover and drop anywhere in the window only while a note is dragged', () => {
    show({ notes: [note('n')] });
    const fire = (type: string) => {
      const e = new Event(type, { bubbles: true, cancelable: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect([fire('dragover'), fire('drop')]).toEqual([false, false]);
    fireEvent.dragStart(card('n'), { dataTransfer: fakeTransfer() });
    expect([fire('dragover'), fire('drop')]).toEqual([true, true]);
    act(() => vi.advanceTimersByTime(100));
    // the outside drop ended the drag even though the card got no drag end
    expect(card('n').className).not.toContain('opacity-20');
    expect([fire('dragover'), fire('drop')]).toEqual([false, false]);
  });

  it('removes the window listeners when the explorer goes', () => {
    const { unmount } = show({ notes: [note('n')] });
    fireEvent.dragStart(card('n'), { dataTransfer: fakeTransfer() });
    unmount();
    const e = new Event('dragover', { cancelable: true });
    window.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(false);
  });
});

describe('detail card', () => {
  beforeEach(() => {
    Object.defineProperty(window, 'innerWidth', { value: 1200, configurable: true });
    Object.defineProperty(window, 'innerHeight', { value: 800, configurable: true });
  });

  it('opens beside the pointer, flipped left near the right edge', () => {
    show({ notes: [note('n')] });
    fireEvent.mouseEnter(card('n'), { clientX: 100, clientY: 100 });
    expect(screen.getByTestId('detail-card').style.left).toBe('120px');
    fireEvent.mouseMove(card('n'), { clientX: 1000, clientY: 100 });
    const detail = screen.getByTestId('detail-card');
    expect([detail.style.left, detail.style.top]).toEqual(['660px', '120px']);
    fireEvent.mouseLeave(card('n'));
    expect(screen.queryByTestId('detail-card')).toBeNull();
  });

  it.each([
    [note('bare', { tags: [] }), ['Atomic Detail', 'No detailed description available for this unit.', 'General Subject']],
    [
      note('rich', { description: 'Light bends', topic: 'Optics', tags: ['a', 'b', 'c', 'd'], bibliography: 'Hecht 2017' }),
      ['Atomic Detail', 'Light bends', 'Optics', '#a', '#c', '📖 Hecht 2017'],
    ],
  ])('shows %#', (n, texts) => {
    show({ notes: [n], component: 'A' });
    fireEvent.mouseEnter(card(n.id), { clientX: 10, clientY: 10 });
    const detail = screen.getByTestId('detail-card');
    for (const t of texts) expect(detail).toHaveTextContent(t);
    expect(detail).not.toHaveTextContent('#d');
  });

  it.each([
    ['archived with its button', 'Archive'],
    ['opened with its button', 'Open'],
    ['deleted with its button', 'Delete'],
    ['moved away by the store', null],
  ])('is gone for good once the hovered note is %s, even when the note shows again', (_label, button) => {
    const n = note('n');
    const { props, rerender } = show({ notes: [n] });
    fireEvent.mouseEnter(card('n'), { clientX: 10, clientY: 10 });
    expect(screen.getByTestId('detail-card')).toBeInTheDocument();
    if (button) fireEvent.click(within(card('n')).getByRole('button', { name: button }));
    // the store's result: the note leaves this folder (no mouse-leave reaches its card) ...
    rerender(<FolderExplorer {...props} notes={[{ ...n, path: 'A/elsewhere' }]} />);
    expect(screen.queryByTestId('detail-card')).toBeNull();
    // ... and later shows again under a pointer that is somewhere else
    rerender(<FolderExplorer {...props} notes={[n]} />);
    expect(screen.queryByTestId('detail-card')).toBeNull();
  });

  it('hides while a note is marked as dragged', () => {
    vi.useFakeTimers();
    show({ notes: [note('n')] });
    fireEvent.mouseEnter(card('n'), { clientX: 10, clientY: 10 });
    fireEvent.dragStart(card('n'), { dataTransfer: fakeTransfer() });
    act(() => vi.advanceTimersByTime(50));
    expect(screen.queryByTestId('detail-card')).toBeNull();
    vi.useRealTimers();
  });
});

describe('large folders', () => {
  const many = Array.from({ length: 100 }, (_, i) => note(`n${i}`));

  it('mounts the cards in batches as the end of the list nears the screen', () => {
    const notify = stubIntersectionObserver();
    show({ notes: many });
    expect(shownIds()).toHaveLength(48);
    act(() => notify(false));
    expect(shownIds()).toHaveLength(48);
    act(() => notify(true));
    expect(shownIds()).toHaveLength(96);
    act(() => notify(true));
    expect(shownIds()).toEqual(many.map((n) => n.id));
    expect(screen.queryByTestId('more-notes')).toBeNull();
    vi.unstubAllGlobals();
  });

  it('shows every card where the page cannot observe the screen', () => {
    show({ notes: many });
    expect(shownIds()).toHaveLength(100);
  });

  it('renames one card among many and keeps the others in their order', () => {
    const { props, rerender } = show({ notes: many });
    const renamed = many.map((n) => (n.id === 'n60' ? { ...n, name: 'Sixty' } : n));
    rerender(<FolderExplorer {...props} notes={renamed} />);
    expect(card('n60')).toHaveTextContent('Sixty');
    expect(shownIds()).toEqual(many.map((n) => n.id));
  });
});
