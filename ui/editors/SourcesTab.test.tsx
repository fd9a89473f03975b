import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { note } from '../app/testFixtures.testutil';
import type { TopicClassification } from '../services/aiService';
import * as mapper from './mapJsonHierarchy';
import { lateChanges } from './lateChanges.testutil';
import {
  chooseJson,
  confirmButton,
  deferred,
  flush,
  importJson,
  jsonFile,
  jsonInput,
  nameInput,
  saveButton,
  showEditor,
  tab,
  typeInto,
} from '../app/cSheetEditorHarness.testutil';

vi.mock('./useLatestState', async (original) => (await import('./lateChanges.testutil')).watchLateChanges(await original()));

const TAGS = 'e.g. science, biology, research (comma separated)';
const sandboxLine = () => within(screen.getByTestId('sandbox')).getByText(/Blocks, .* Atomics/).textContent;
const linkedNames = () => screen.queryAllByTestId('linked-blocks').flatMap((l) => within(l).queryAllByText(/.+/, { selector: 'span.truncate' }).map((s) => s.textContent));

function sources(options: Parameters<typeof showEditor>[0] = {}, name = '') {
  const editor = showEditor(options);
  if (name) fireEvent.change(nameInput(), { target: { value: name } });
  tab('2. Sources');
  return editor;
}

const saveAs = (name: string) => {
  tab('1. Intent');
  fireEvent.change(nameInput(), { target: { value: name } });
  fireEvent.click(saveButton());
};

describe('JSON import', () => {
  it('opens a sandbox of the file, names a nameless protocol after its first root block, and resets the chooser', async () => {
    const { state } = sources();
    await chooseJson('\uFEFF  [{"name": "Biology", "units": [{"name": "Cell"}, {"name": "Tissue", "parts": [{"name": "x"}]}]}]\n ');
    expect(sandboxLine()).toBe('2 Blocks, 2 Atomics');
    expect(jsonInput().value).toBe('');
    tab('1. Intent');
    expect(nameInput()).toHaveValue('Biology');
    tab('4. Delivery');
    expect(screen.getByPlaceholderText('Project Name...')).toHaveValue('Biology');
    saveAs('Biology');
    expect(Object.values(state().cSheets)[0].sourceJson).toBe('[{"name": "Biology", "units": [{"name": "Cell"}, {"name": "Tissue", "parts": [{"name": "x"}]}]}]');
  });

  it.each([
    ['a named protocol keeps its name', 'Mine', [{ name: 'Root', c: [{ name: 'x' }] }], 'Mine'],
    ['a name of blanks counts as none', '   ', [{ name: 'Root', c: [{ name: 'x' }] }], 'Root'],
    ['top-level concepts only leave the name empty', '', [{ name: 'x' }], ''],
  ])('%s', async (_, name, json, expected) => {
    showEditor();
    fireEvent.change(nameInput(), { target: { value: name } });
    tab('2. Sources');
    await importJson(json);
    tab('1. Intent');
    expect(nameInput()).toHaveValue(expected);
  });

  it('takes only the first chosen file and reads the same file again when chosen again', async () => {
    sources({}, 'P');
    fireEvent.change(jsonInput(), { target: { files: [jsonFile('[{"name":"a"}]'), jsonFile('[{"name":"b"},{"name":"c"}]')] } });
    await waitFor(() => expect(sandboxLine()).toBe('0 Blocks, 1 Atomics'));
    fireEvent.click(screen.getByRole('button', { name: 'Discard sandbox' }));
    const same = jsonFile('[{"name":"a"},{"name":"b"}]');
    await userEvent.upload(jsonInput(), same);
    await waitFor(() => expect(sandboxLine()).toBe('0 Blocks, 2 Atomics'));
    fireEvent.click(screen.getByRole('button', { name: 'Discard sandbox' }));
    await userEvent.upload(jsonInput(), same);
    await waitFor(() => expect(sandboxLine()).toBe('0 Blocks, 2 Atomics'));
  });

  it('a file that is not JSON alerts and opens no sandbox', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { alert } = sources({}, 'P');
    await chooseJson('{not json');
    expect(alert).toHaveBeenCalledWith('Invalid JSON format. Please check your file content.');
    expect(screen.queryByTestId('sandbox')).not.toBeInTheDocument();
    expect(errors).toHaveBeenCalled();
  });

  it('a file whose mapping fails alerts and keeps its text as the source', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(mapper, 'mapJsonHierarchy').mockImplementationOnce(() => {
      throw new RangeError('too deep');
    });
    const { alert, state } = sources({}, 'P');
    await chooseJson('[{"name":"a"}]');
    expect(alert).toHaveBeenCalledWith('Invalid JSON format. Please check your file content.');
    expect(screen.queryByTestId('sandbox')).not.toBeInTheDocument();
    saveAs('P');
    expect(Object.values(state().cSheets)[0].sourceJson).toBe('[{"name":"a"}]');
  });

  it('a top-level object opens an empty sandbox whose import only adds the chosen folders', async () => {
    // Neither "A" nor "B" is listed yet: the selects show them, and saving lists them.
    const { state } = sources({ folders: ['A/Bio', 'B/Bio', 'C', 'D', 'E'] }, 'P');
    await importJson({ name: 'not a list' });
    expect(sandboxLine()).toBe('0 Blocks, 0 Atomics');
    const [aSelect, bSelect] = within(screen.getByTestId('sandbox')).getAllByRole('combobox');
    expect([...(aSelect as HTMLSelectElement).options].map((o) => o.value)).toEqual(['A', 'A/Bio']);
    expect([...(bSelect as HTMLSelectElement).options].map((o) => o.value)).toEqual(['B', 'B/Bio']);
    expect([aSelect, bSelect].map((s) => (s as HTMLSelectElement).value)).toEqual(['A', 'B']);
    fireEvent.click(confirmButton());
    await flush();
    saveAs('P');
    expect(state().folders).toEqual(['A/Bio', 'B/Bio', 'C', 'D', 'E', 'A', 'B']);
    expect(Object.values(state().notes).map((n) => n.component)).toEqual(['C', 'D']);
  });
});

describe('the confirm step', () => {
  const json = [{ name: 'Biology', items: [{ name: 'Cell', description: 'Unit' }, { name: 'cell' }, { name: 'Atom' }] }];

  it('classifies concepts by exact name and gives every record the protocol tags once and its bibliography', async () => {
    const classifyTopics = vi.fn(
      async (): Promise<TopicClassification> => ({ classifications: [{ name: 'Cell', topic: 'Biology' }, { name: 'Atom', topic: 'Physics' }, { name: 'Cell', topic: 'Later' }] }),
    );
    const generateCitation = vi.fn(async () => 'Cite 2025');
    const { state } = sources({ ai: { classifyTopics, generateCitation }, apiKey: 'k' }, 'P');
    typeInto(TAGS, 'bio, bio, ,lab');
    typeInto('https://...', 'https://x.org');
    fireEvent.click(screen.getByRole('button', { name: 'Generate Citation' }));
    await flush();
    await importJson(json);
    fireEvent.click(confirmButton());
    await flush();
    expect(classifyTopics).toHaveBeenCalledWith(
      [
        { name: 'Cell', description: 'Unit' },
        { name: 'cell', description: '' },
        { name: 'Atom', description: '' },
      ],
      'k',
    );
    expect(screen.queryByTestId('sandbox')).not.toBeInTheDocument();
    saveAs('P');
    const records = Object.values(state().notes).filter((n) => 'AB'.includes(n.component));
    expect(records.map((n) => [n.name, n.topic, n.tags, n.bibliography, n.path])).toEqual([
      ['Cell', 'Biology', ['bio', 'lab'], 'Cite 2025', 'A'],
      ['cell', '', ['bio', 'lab'], 'Cite 2025', 'A'],
      ['Atom', 'Physics', ['bio', 'lab'], 'Cite 2025', 'A'],
      ['Biology', undefined, ['bio', 'lab'], 'Cite 2025', 'B'],
    ]);
    expect(Object.values(state().cSheets)[0].tags).toEqual(['bio', 'bio', 'lab']);
  });

  it.each<[string, () => Promise<TopicClassification | null>]>([
    ['no key (no answer)', async () => null],
    ['an answer without a list', async () => ({ classifications: 'Biology' }) as unknown as TopicClassification],
    ['entries without text name or topic', async () => ({ classifications: [{ name: 'Cell', topic: 3 }, { topic: 'X' }] }) as unknown as TopicClassification],
    ['a failed request', async () => Promise.reject(new Error('offline'))],
  ])('with %s concepts keep an empty topic, the busy state ends and the protocol saves', async (_, answer) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { state } = sources({ ai: { classifyTopics: vi.fn(answer) } }, 'P');
    await importJson(json);
    fireEvent.click(confirmButton());
    await flush();
    expect(screen.queryByText('Processing & Syncing...')).not.toBeInTheDocument();
    saveAs('P');
    expect(Object.values(state().notes).filter((n) => n.component === 'A').map((n) => n.topic)).toEqual(['', '', '']);
    if (_ === 'a failed request') expect(errors).toHaveBeenCalledWith('Classification failed', expect.any(Error));
  });

  it('shows busy while waiting; a second press stages nothing; a file read meanwhile stays; the step stages what it began with', async () => {
    const answer = deferred<TopicClassification | null>();
    const classifyTopics = vi.fn(() => answer.promise);
    const { state } = sources({ ai: { classifyTopics } }, 'P');
    await importJson(json);
    const button = confirmButton();
    // Both presses land before React renders the busy state.
    act(() => {
      button.click();
      button.click();
    });
    expect(classifyTopics).toHaveBeenCalledTimes(1);
    expect(confirmButton()).toBeDisabled();
    expect(confirmButton()).toHaveTextContent('Processing & Syncing...');
    fireEvent.click(screen.getByRole('button', { name: 'Discard sandbox' }));
    await importJson([{ name: 'Second', items: [{ name: 'Other' }] }]);
    await act(async () => answer.resolve({ classifications: [{ name: 'Cell', topic: 'Biology' }] }));
    expect(sandboxLine()).toBe('1 Blocks, 1 Atomics');
    expect(confirmButton()).toBeEnabled();
    saveAs('P');
    expect(Object.values(state().notes).filter((n) => 'AB'.includes(n.component)).map((n) => n.name)).toEqual(['Cell', 'cell', 'Atom', 'Biology']);
    expect(Object.values(state().notes).find((n) => n.name === 'Cell')!.topic).toBe('Biology');
  });

  it('files the records in the folders the selects show when the step ends, not when it began', async () => {
    const answer = deferred<TopicClassification | null>();
    const { state } = sources({ ai: { classifyTopics: vi.fn(() => answer.promise) }, folders: ['A', 'A/Bio', 'B', 'B/Bio', 'C', 'D', 'E'] }, 'P');
    await importJson(json);
    fireEvent.click(confirmButton());
    const [aSelect, bSelect] = within(screen.getByTestId('sandbox')).getAllByRole('combobox');
    fireEvent.change(aSelect, { target: { value: 'A/Bio' } });
    fireEvent.change(bSelect, { target: { value: 'B/Bio' } });
    await act(async () => answer.resolve(null));
    saveAs('P');
    const records = Object.values(state().notes).filter((n) => 'AB'.includes(n.component));
    expect(records.map((n) => [n.name, n.path])).toEqual([
      ['Cell', 'A/Bio'],
      ['cell', 'A/Bio'],
      ['Atom', 'A/Bio'],
      ['Biology', 'B/Bio'],
    ]);
  });

  it('a classification that answers after the editor was left changes nothing of it and stages nothing in the next opening', async () => {
    const answer = deferred<TopicClassification | null>();
    const { state, reopen } = sources({ ai: { classifyTopics: vi.fn(() => answer.promise) } }, 'P');
    await importJson(json);
    fireEvent.click(confirmButton());
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    await reopen();
    lateChanges.count = 0;
    await act(async () => answer.resolve(null));
    expect(lateChanges.count).toBe(0);
    saveAs('Next');
    expect(Object.values(state().notes).map((n) => n.component)).toEqual(['C', 'D']);
    expect(Object.values(state().cSheets)[0].blocks).toEqual([]);
  });

  it('links only root blocks: not those a library, staged or reused block lists', async () => {
    const library = [note('lib', { component: 'B', name: 'Library', subBlockIds: [] }), note('lister', { component: 'B', name: 'Lister', subBlockIds: [] })];
    const { state } = sources({ notes: library }, 'P');
    await importJson([{ name: 'First', items: [{ name: 'Inner', items: [{ name: 'x' }] }] }, { name: 'library', items: [{ name: 'Joined', items: [{ name: 'y' }] }] }]);
    fireEvent.click(confirmButton());
    await flush();
    // The staged block "First" is found by the search and linked like any block.
    expect(linkedNames()).toEqual(['First']);
    // A second file whose root block a staged block's reuse lists is not a root either.
    await importJson([{ name: 'Standalone', items: [{ name: 'z' }] }, { name: 'Library', items: [{ name: 'Via reuse', items: [{ name: 'w' }] }] }]);
    fireEvent.click(confirmButton());
    await flush();
    expect(linkedNames()).toEqual(['First', 'Standalone']);
    saveAs('P');
    const app = state();
    const sheet = Object.values(app.cSheets)[0];
    expect(sheet.blocks.map((id) => app.notes[id].name)).toEqual(['First', 'Standalone']);
    expect(app.notes.lib.subBlockIds!.map((id) => app.notes[id].name)).toEqual(['Joined', 'Via reuse']);
  });

  it('links written at save keep the tags a tag application gave the reused block', async () => {
    const library = [note('lib', { component: 'B', name: 'Library', tags: ['old'] })];
    const { state } = sources({ notes: library }, 'P');
    await importJson([{ name: 'Library', items: [{ name: 'Gained' }] }]);
    fireEvent.click(confirmButton());
    await flush();
    typeInto('Find a block...', 'Library');
    fireEvent.click(screen.getByRole('button', { name: /Library/ }));
    typeInto(TAGS, 'applied');
    fireEvent.click(screen.getByRole('button', { name: 'Apply to Linked Structure' }));
    saveAs('P');
    expect(state().notes.lib).toMatchObject({ tags: ['old', 'applied'], assetIds: [expect.any(String)] });
    expect(state().notes[state().notes.lib.assetIds![0]].name).toBe('Gained');
  });

  it('staged blocks are found by the search and shown as cards before they are stored', async () => {
    sources({}, 'P');
    await importJson([{ name: 'Outer', items: [{ name: 'Nested', description: 'About nesting', items: [{ name: 'x' }] }] }]);
    fireEvent.click(confirmButton());
    await flush();
    typeInto('Find a block...', 'nest');
    fireEvent.click(screen.getByRole('button', { name: /Nested/ }));
    expect(linkedNames()).toEqual(['Outer', 'Nested']);
  });
});

describe('block search', () => {
  const library = [
    note('b1', { component: 'B', name: 'Cell Biology', description: 'Cells and more', tags: ['bio', 'lab'] }),
    note('b2', { component: 'B', name: 'Marine biology' }),
    note('a1', { component: 'A', name: 'Biology atom' }),
    note('b3', { component: 'B', name: 'Physics' }),
  ];
  const results = () => screen.queryByTestId('block-results');
  const entries = () => within(results()!).getAllByRole('button').map((b) => b.textContent);

  it('lists unlinked blocks holding the text in any case, links the chosen one once and empties the field', () => {
    sources({ notes: library });
    typeInto('Find a block...', '  BIOLOGY ');
    expect(entries()).toEqual(['Cell Biology', 'Marine biology']);
    fireEvent.click(screen.getByRole('button', { name: 'Cell Biology' }));
    expect(screen.getByPlaceholderText('Find a block...')).toHaveValue('');
    expect(results()).not.toBeInTheDocument();
    expect(linkedNames()).toEqual(['Cell Biology']);
    typeInto('Find a block...', 'biology');
    expect(entries()).toEqual(['Marine biology']);
  });

  it.each(['pointer', 'keyboard'])('a block chosen by %s leaves the focus in the emptied field, where the next name is typed', async (by) => {
    const user = userEvent.setup();
    sources({ notes: library });
    const field = screen.getByPlaceholderText('Find a block...');
    await user.click(field);
    await user.keyboard('cell');
    if (by === 'pointer') await user.click(screen.getByRole('button', { name: 'Cell Biology' }));
    else {
      await user.tab();
      expect(screen.getByRole('button', { name: 'Cell Biology' })).toHaveFocus();
      await user.keyboard('{Enter}');
    }
    expect(linkedNames()).toEqual(['Cell Biology']);
    expect(field).toHaveFocus();
    expect(field).toHaveValue('');
    await user.keyboard('marine');
    expect(entries()).toEqual(['Marine biology']);
  });

  it('a text of blanks shows no list; a press outside closes it; focusing opens it again', () => {
    sources({ notes: library });
    typeInto('Find a block...', '   ');
    expect(results()).not.toBeInTheDocument();
    typeInto('Find a block...', 'phys');
    expect(entries()).toEqual(['Physics']);
    fireEvent.mouseDown(screen.getByText('Source Citation'));
    expect(results()).not.toBeInTheDocument();
    fireEvent.focus(screen.getByPlaceholderText('Find a block...'));
    expect(entries()).toEqual(['Physics']);
  });

  it('offers quick-create with the text as typed and creates the block under the trimmed name, even beside a linked namesake', () => {
    const { state } = sources({ notes: library });
    typeInto('Find a block...', 'Physics');
    fireEvent.click(screen.getByRole('button', { name: 'Physics' }));
    typeInto('Find a block...', ' Physics ');
    expect(entries()).toEqual(['Create Block: " Physics "']);
    fireEvent.click(screen.getByRole('button', { name: 'Create Block: " Physics "' }));
    const created = Object.values(state().notes).filter((n) => n.name === 'Physics');
    expect(created).toHaveLength(2);
    expect(created[1]).toMatchObject({ component: 'B', path: 'B', description: 'Quick-created block', tags: [] });
    expect(linkedNames()).toEqual(['Physics', 'Physics']);
  });

  it('a linked card shows its details while pointed at and unlinks with its trash button; a missing id shows no card', () => {
    sources({ notes: library });
    typeInto('Find a block...', 'cell');
    fireEvent.click(screen.getByRole('button', { name: 'Cell Biology' }));
    const card = screen.getByTestId('linked-blocks').querySelector('li')!;
    fireEvent.mouseEnter(card);
    const details = screen.getByRole('tooltip');
    expect(details).toHaveTextContent('Cells and more');
    expect(within(details).getByText('#bio')).toBeInTheDocument();
    fireEvent.mouseLeave(card);
    expect(screen.queryByRole('tooltip')).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Unlink Cell Biology' }));
    expect(linkedNames()).toEqual([]);
  });

  it('mounts the cards of many linked blocks in batches', async () => {
    sources({}, 'P');
    await importJson(Array.from({ length: 120 }, (_, i) => ({ name: 'Section ' + i, items: [{ name: 'c' + i }] })));
    fireEvent.click(confirmButton());
    await flush();
    expect(within(screen.getByTestId('linked-blocks')).getAllByRole('button', { name: /^Unlink / })).toHaveLength(50);
  });

  it('mounts a long result list in batches', () => {
    const many = Array.from({ length: 500 }, (_, i) => note('m' + i, { component: 'B', name: 'Block ' + i }));
    sources({ notes: many });
    typeInto('Find a block...', 'block');
    expect(within(results()!).getAllByRole('button')).toHaveLength(50);
  });
});

describe('tag application', () => {
  const library = [
    note('b1', { component: 'B', name: 'Top', subBlockIds: ['b2'], assetIds: ['a1'], tags: ['keep'], bibliography: 'Own' }),
    note('b2', { component: 'B', name: 'Sub', assetIds: ['a1'] }),
    note('a1', { component: 'A', name: 'Atom', tags: ['t'] }),
  ];

  it('updates the walked library notes with the tags and keeps their bibliography when the protocol has none', () => {
    const { state, alert, calls } = sources({ notes: library });
    typeInto('Find a block...', 'top');
    fireEvent.click(screen.getByRole('button', { name: 'Top' }));
    typeInto(TAGS, 't, new');
    fireEvent.click(screen.getByRole('button', { name: 'Apply to Linked Structure' }));
    expect(calls).toEqual(['updateMetadata']);
    expect(alert).toHaveBeenCalledWith('Updated metadata for 3 linked items.');
    const notes = state().notes;
    expect([notes.b1.tags, notes.b2.tags, notes.a1.tags]).toEqual([['keep', 't', 'new'], ['t', 'new'], ['t', 'new']]);
    expect(notes.b1.bibliography).toBe('Own');
  });

  it('sets the protocol bibliography when it has one, skips staged records and alerts when nothing is found', async () => {
    const generateCitation = vi.fn(async () => 'Protocol cite');
    const { state, alert } = sources({ notes: library, ai: { generateCitation } }, 'P');
    typeInto('https://...', 'https://x.org');
    fireEvent.click(screen.getByRole('button', { name: 'Generate Citation' }));
    await flush();
    await importJson([{ name: 'Staged', items: [{ name: 'x' }] }]);
    fireEvent.click(confirmButton());
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Apply to Linked Structure' }));
    expect(alert).toHaveBeenCalledWith('No linked items found to update.');
    typeInto('Find a block...', 'sub');
    fireEvent.click(screen.getByRole('button', { name: 'Sub' }));
    fireEvent.click(screen.getByRole('button', { name: 'Apply to Linked Structure' }));
    expect(alert).toHaveBeenLastCalledWith('Updated metadata for 2 linked items.');
    expect(state().notes.b2.bibliography).toBe('Protocol cite');
  });

  it('the apply button shows only while a block is linked', () => {
    sources({ notes: library });
    expect(screen.queryByRole('button', { name: 'Apply to Linked Structure' })).not.toBeInTheDocument();
  });
});

describe('citation', () => {
  it('is disabled for an empty source, does nothing for blanks, and a late answer keeps the edits made meanwhile', async () => {
    const answer = deferred<string | null>();
    const generateCitation = vi.fn(() => answer.promise);
    const { state } = sources({ ai: { generateCitation }, apiKey: 'k' }, 'P');
    const button = () => screen.getByRole('button', { name: 'Generate Citation' });
    expect(button()).toBeDisabled();
    typeInto('https://...', '   ');
    fireEvent.click(button());
    expect(generateCitation).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText('Source Type'), { target: { value: 'ISBN' } });
    fireEvent.change(screen.getByLabelText('Citation Style'), { target: { value: 'MLA' } });
    typeInto('e.g. 978-3-16-148410-0', ' 978-0 ');
    fireEvent.click(button());
    expect(generateCitation).toHaveBeenCalledWith(' 978-0 ', 'ISBN', 'MLA', 'k');
    expect(button()).toBeDisabled();
    expect(screen.getByTestId('citation-spinner')).toBeInTheDocument();
    typeInto(TAGS, 'meanwhile');
    await act(async () => answer.resolve('Book, 2020.'));
    expect(button()).toBeEnabled();
    const area = screen.getByLabelText('Formatted Bibliography');
    expect(area).toHaveValue('Book, 2020.');
    fireEvent.change(area, { target: { value: 'Book, 2021.' } });
    saveAs('P');
    expect(Object.values(state().cSheets)[0]).toMatchObject({ tags: ['meanwhile'], bibliography: 'Book, 2021.', bibliographySource: ' 978-0 ' });
  });

  it.each<[string, () => Promise<string | null>]>([
    ['no answer', async () => null],
    ['an empty answer', async () => ''],
    ['a failure', async () => Promise.reject(new Error('down'))],
  ])('%s changes nothing and ends the busy state', async (_, answer) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { state } = sources({ ai: { generateCitation: vi.fn(answer) } }, 'P');
    typeInto('https://...', 'https://x.org');
    fireEvent.click(screen.getByRole('button', { name: 'Generate Citation' }));
    await flush();
    expect(screen.getByRole('button', { name: 'Generate Citation' })).toBeEnabled();
    expect(screen.queryByLabelText('Formatted Bibliography')).not.toBeInTheDocument();
    saveAs('P');
    expect(Object.values(state().cSheets)[0]).not.toHaveProperty('bibliography');
  });

  it('an answer that arrives after the editor was left is dropped', async () => {
    const answer = deferred<string | null>();
    const { state, reopen } = sources({ ai: { generateCitation: vi.fn(() => answer.promise) } }, 'P');
    typeInto('https://...', 'https://x.org');
    fireEvent.click(screen.getByRole('button', { name: 'Generate Citation' }));
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    await reopen();
    lateChanges.count = 0;
    await act(async () => answer.resolve('Too late'));
    expect(lateChanges.count).toBe(0);
    saveAs('Next');
    expect(Object.values(state().cSheets)[0]).not.toHaveProperty('bibliography');
  });
});
