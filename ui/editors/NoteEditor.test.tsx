import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { Note } from '../model';
import { note as baseNote } from '../app/testFixtures.testutil';
import { NoteEditor, type NoteEditorProps } from './NoteEditor';

const note = (id: string, extra: Partial<Note> = {}): Note => baseNote(id, { createdAt: '2025-01-01T00:00:00.000Z', modifiedAt: '2025-01-01T00:00:00.000Z', ...extra });

function show(overrides: Partial<NoteEditorProps> = {}) {
  const props: NoteEditorProps = {
    componentType: 'A',
    allNotes: [],
    existingTags: [],
    onClose: vi.fn(),
    onSave: vi.fn(),
    onQuickCreateAsset: vi.fn(() => 'new-asset'),
    onQuickCreateBlock: vi.fn(() => 'new-block'),
    ...overrides,
  };
  const view = render(<NoteEditor {...props} />);
  return { props, ...view };
}

const nameField = () => screen.getByRole('textbox', { name: /Name$/ });
const tagField = () => screen.getByPlaceholderText('Type and press Enter to add tag...');
const chips = () => screen.queryAllByTestId('tag-chip').map((c) => c.textContent);
const saveButton = () => screen.getByRole('button', { name: /^(Save|Update) / });

function typeTag(text: string) {
  fireEvent.change(tagField(), { target: { value: text } });
}

describe('opening', () => {
  it.each([
    [undefined, 'B', 'New Structure Block', 'Save Structure Block'],
    [note('x', { component: 'B' }), 'B', 'Edit Structure Block', 'Update Structure Block'],
    [undefined, 'C', 'New Unit', 'Save Unit'],
  ] as const)('%# reads its kind', (initialNote, componentType, title, save) => {
    show({ initialNote, componentType });
    expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
    expect(screen.getByText(`${componentType} - Component`)).toBeInTheDocument();
    expect(saveButton()).toHaveTextContent(save);
    expect(nameField()).toHaveFocus();
  });

  it('opens an imported note with its body and hands the edited body back', () => {
    const imported = note('i', { content: 'Whole body', description: 'Short' });
    const { props } = show({ initialNote: imported });
    const text = screen.getByRole('textbox', { name: 'Content' });
    expect(text).toHaveValue('Whole body');
    fireEvent.change(text, { target: { value: 'Edited body' } });
    fireEvent.click(saveButton());
    expect(props.onSave).toHaveBeenCalledWith(expect.objectContaining({ description: 'Edited body', content: 'Edited body' }));
  });
});

describe('the texts of each kind, as shown', () => {
  it.each([
    ['A', false, 'New Atomic Asset', 'Atomic Asset Name', 'Enter atomic asset name...', 'Enrich this atomic asset...', 'Save Atomic Asset'],
    ['B', true, 'Edit Structure Block', 'Structure Block Name', 'Enter structure block name...', 'Enrich this structure block...', 'Update Structure Block'],
    ['C', false, 'New Unit', 'Unit Name', 'Enter unit name...', 'Enrich this unit...', 'Save Unit'],
    ['D', true, 'Edit Delivery Project', 'Delivery Project Name', 'Enter delivery project name...', 'Enrich this delivery project...', 'Update Delivery Project'],
    ['E', false, 'New Archived Item', 'Archived Item Name', 'Enter archived item name...', 'Enrich this archived item...', 'Save Archived Item'],
  ] as const)('%s (editing %s): %s', (componentType, editing, title, caption, namePlaceholder, textPlaceholder, save) => {
    show({ componentType, initialNote: editing ? note('x', { component: componentType }) : undefined });
    expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
    expect(screen.getByText(`${componentType} - Component`)).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: caption })).toHaveAttribute('placeholder', namePlaceholder);
    expect(screen.getByPlaceholderText(textPlaceholder)).toBeInTheDocument();
    expect(saveButton()).toHaveTextContent(save);
  });
});

describe('saving', () => {
  it.each(['', '   '])('is disabled for the name %j', (name) => {
    const { props } = show();
    fireEvent.change(nameField(), { target: { value: name } });
    expect(saveButton()).toBeDisabled();
    fireEvent.click(saveButton());
    expect(props.onSave).not.toHaveBeenCalled();
  });

  it('hands the name with its blanks and stays open until the root closes it', () => {
    const { props } = show();
    fireEvent.change(nameField(), { target: { value: '  Spaced  ' } });
    fireEvent.keyDown(nameField(), { key: 'Enter' });
    expect(props.onSave).not.toHaveBeenCalled();
    fireEvent.click(saveButton());
    expect(props.onSave).toHaveBeenCalledWith({ name: '  Spaced  ', description: '', tags: [], bibliography: '' });
    expect(props.onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('hands the links of a block in linking order', () => {
    const all = [note('a1', { name: 'Alpha' }), note('a2', { name: 'Beta' })];
    const { props } = show({ componentType: 'B', allNotes: all });
    fireEvent.change(nameField(), { target: { value: 'Block' } });
    const assets = within(screen.getByTestId('links-A'));
    for (const name of ['Beta', 'Alpha']) {
      fireEvent.change(assets.getByRole('textbox'), { target: { value: name.slice(0, 2) } });
      fireEvent.click(assets.getByRole('option', { name }));
    }
    fireEvent.click(saveButton());
    expect(props.onSave).toHaveBeenCalledWith({ name: 'Block', description: '', tags: [], bibliography: '', assetIds: ['a2', 'a1'], subBlockIds: [] });
  });
});

describe('closing', () => {
  it.each([
    ['Cancel', () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
    ['the x button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
    ['a press on the backdrop', () => {
      const backdrop = screen.getByTestId('note-editor-backdrop');
      fireEvent.mouseDown(backdrop);
      fireEvent.click(backdrop);
    }],
  ])('%s closes without saving', (_c, act) => {
    const { props } = show();
    fireEvent.change(nameField(), { target: { value: 'typed' } });
    act();
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(props.onSave).not.toHaveBeenCalled();
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(nameField(), { key: 'Escape' })],
    ['a click inside the panel', () => fireEvent.click(screen.getByRole('dialog'))],
    ['a selection dragged out onto the backdrop', () => {
      fireEvent.mouseDown(nameField());
      fireEvent.click(screen.getByTestId('note-editor-backdrop'));
    }],
  ])('%s does not close', (_c, act) => {
    const { props } = show();
    act();
    expect(props.onClose).not.toHaveBeenCalled();
  });
});

describe('tags', () => {
  const existing = ['Physics', 'philosophy'];

  it.each([
    ['Enter takes the first suggestion', [], 'Physics'],
    ['arrow down moves the highlight', ['ArrowDown'], 'philosophy'],
    ['the highlight stops at the last row', ['ArrowDown', 'ArrowDown', 'ArrowDown'], 'philosophy'],
    ['and at the first', ['ArrowDown', 'ArrowUp', 'ArrowUp'], 'Physics'],
    ['Escape closes the list, so Enter takes the text', ['Escape'], 'ph'],
  ])('%s', (_c, keys, added) => {
    show({ existingTags: existing });
    typeTag('ph');
    for (const key of keys) fireEvent.keyDown(tagField(), { key });
    fireEvent.keyDown(tagField(), { key: 'Enter' });
    expect(chips()).toEqual([`#${added}`]);
    expect(tagField()).toHaveValue('');
  });

  it('lists at most ten suggestions and adds one by click', () => {
    const many = Array.from({ length: 12 }, (_, i) => `topic${i + 10}`);
    show({ existingTags: many });
    typeTag('topic');
    expect(screen.getAllByRole('option')).toHaveLength(10);
    fireEvent.click(screen.getByRole('option', { name: '#topic12' }));
    expect(chips()).toEqual(['#topic12']);
  });

  it('adds a case variant as a further tag but not an exact duplicate', () => {
    show({ initialNote: note('n', { tags: ['Physics'] }), existingTags: ['Physics'] });
    typeTag('Physics');
    expect(screen.queryByRole('option')).toBeNull();
    fireEvent.keyDown(tagField(), { key: 'Enter' });
    typeTag('physics');
    fireEvent.keyDown(tagField(), { key: 'Enter' });
    expect(chips()).toEqual(['#Physics', '#physics']);
  });

  it('closes the list on a press outside its section and removes a chip by its x', () => {
    show({ initialNote: note('n', { tags: ['Old'] }), existingTags: existing });
    typeTag('ph');
    expect(screen.getAllByRole('option')).toHaveLength(2);
    fireEvent.mouseDown(nameField());
    expect(screen.queryByRole('option')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Remove tag Old' }));
    expect(chips()).toEqual([]);
  });
});

describe('block links', () => {
  const all = [
    note('a1', { name: 'Light', description: 'bends', tags: ['optics'] }),
    note('self', { name: 'Light block', component: 'B', path: 'B' }),
    note('b2', { name: 'Lightweight', component: 'B', path: 'B' }),
  ];

  it('offers to create an asset when the only match is already linked', () => {
    const { props } = show({ componentType: 'B', allNotes: all, initialNote: note('blk', { component: 'B', assetIds: ['a1'] }) });
    const assets = within(screen.getByTestId('links-A'));
    fireEvent.change(assets.getByRole('textbox'), { target: { value: ' Light ' } });
    const create = assets.getByRole('option');
    expect(create).toHaveTextContent('+ Create " Light "');
    fireEvent.click(create);
    expect(props.onQuickCreateAsset).toHaveBeenCalledWith('Light');
    expect(assets.getAllByTestId('chip-A')).toHaveLength(2);
    expect(assets.getByRole('textbox')).toHaveValue('');
    expect(screen.getByTestId('links-A')).toHaveTextContent('Linked Assets (A)2');
  });

  it('never offers the block under edit as its own sub-block', () => {
    show({ componentType: 'B', allNotes: all, initialNote: all[1] });
    const blocks = within(screen.getByTestId('links-B'));
    fireEvent.change(blocks.getByRole('textbox'), { target: { value: 'light' } });
    expect(blocks.getAllByRole('option').map((o) => o.textContent?.trim())).toEqual(['Lightweight']);
  });

  it('quick-creates a sub-block, and does nothing when that is not offered', () => {
    const first = show({ componentType: 'B', allNotes: all });
    let blocks = within(screen.getByTestId('links-B'));
    fireEvent.change(blocks.getByRole('textbox'), { target: { value: 'Fresh' } });
    fireEvent.click(blocks.getByRole('option'));
    expect(first.props.onQuickCreateBlock).toHaveBeenCalledWith('Fresh');
    expect(blocks.getAllByTestId('chip-B')).toHaveLength(1);
    first.unmount();

    show({ componentType: 'B', allNotes: all, onQuickCreateBlock: undefined });
    blocks = within(screen.getByTestId('links-B'));
    fireEvent.change(blocks.getByRole('textbox'), { target: { value: 'Fresh' } });
    fireEvent.click(blocks.getByRole('option'));
    expect(blocks.queryAllByTestId('chip-B')).toHaveLength(0);
  });

  it('shows no link columns outside the B kind', () => {
    show({ componentType: 'E', allNotes: all });
    expect(screen.queryByTestId('links-A')).toBeNull();
  });

  it('shows a card for a linked note under the pointer, none for an unknown id', () => {
    show({ componentType: 'B', allNotes: all, initialNote: note('blk', { component: 'B', assetIds: ['a1', 'gone'], subBlockIds: ['b2'] }) });
    const [known, unknown] = screen.getAllByTestId('chip-A');
    fireEvent.mouseEnter(known);
    expect(screen.getByRole('tooltip')).toHaveTextContent('Lightbends#optics');
    fireEvent.mouseLeave(known);
    fireEvent.mouseEnter(screen.getByTestId('chip-B'));
    expect(screen.getByRole('tooltip')).toHaveTextContent('No description available.');
    fireEvent.mouseEnter(unknown);
    expect(screen.queryByRole('tooltip')).toBeNull();
    fireEvent.click(within(unknown).getByRole('button', { name: 'Remove link' }));
    expect(screen.getAllByTestId('chip-A')).toHaveLength(1);
  });

  it('closes a column list on a press outside the column', () => {
    show({ componentType: 'B', allNotes: all });
    const assets = within(screen.getByTestId('links-A'));
    fireEvent.change(assets.getByRole('textbox'), { target: { value: 'li' } });
    expect(assets.getByRole('listbox')).toBeInTheDocument();
    fireEvent.mouseDown(screen.getByTestId('links-B'));
    expect(assets.queryByRole('listbox')).toBeNull();
  });
});

describe('choosing a match leaves the focus in its field, emptied, for the next name', () => {
  const all = [
    note('a1', { name: 'Light' }),
    note('a2', { name: 'Lens' }),
    note('b1', { name: 'Optics', component: 'B', path: 'B' }),
    note('b2', { name: 'Lasers', component: 'B', path: 'B' }),
  ];
  const fields = {
    assets: () => within(screen.getByTestId('links-A')).getByRole('textbox'),
    'sub-blocks': () => within(screen.getByTestId('links-B')).getByRole('textbox'),
    tags: tagField,
  };
  // The first name is chosen from the list; the second is typed straight after it.
  const cases = [
    ['assets', 'Lig', 'Len', 'Lens'],
    ['sub-blocks', 'Opt', 'Las', 'Lasers'],
    ['tags', 'opt', 'las', '#lasers'],
  ] as const;

  it.each(cases.flatMap(([field, ...rest]) => [[field, 'pointer', ...rest] as const, [field, 'keyboard', ...rest] as const]))(
    '%s, chosen by %s',
    async (field, by, first, next, nextMatch) => {
      const user = userEvent.setup();
      show({ componentType: 'B', allNotes: all, existingTags: ['optics', 'lasers'] });
      await user.click(fields[field]());
      await user.keyboard(first);
      const row = screen.getByRole('option');
      if (by === 'pointer') await user.click(row);
      else {
        await user.tab();
        expect(row).toHaveFocus();
        await user.keyboard('{Enter}');
      }
      expect(fields[field]()).toHaveFocus();
      expect(fields[field]()).toHaveValue('');
      await user.keyboard(next);
      expect(fields[field]()).toHaveValue(next);
      expect(screen.getByRole('option')).toHaveTextContent(nextMatch);
    },
  );
});
