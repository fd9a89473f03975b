import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, screen } from '@testing-library/react';
import { note } from '../app/testFixtures.testutil';
import { installFakeHostBridge } from '../services/fakeHostBridge.testutil';
import { lateChanges } from './lateChanges.testutil';
import { CLASSIFICATION_TIME_LIMIT_MS, CLASSIFICATION_TIMED_OUT } from './timeLimit';
import { confirmButton, deferred, flush, importJson, nameInput, NOW, saveButton, showEditor, tab, typeInto } from '../app/cSheetEditorHarness.testutil';

vi.mock('./useLatestState', async (original) => (await import('./lateChanges.testutil')).watchLateChanges(await original()));

const savedSheet = (state: ReturnType<ReturnType<typeof showEditor>['state']>) => Object.values(state.cSheets)[0];

describe('a new protocol', () => {
  it('opens on the Intent tab with the name focused, the path and the three questions', () => {
    showEditor();
    expect(nameInput()).toHaveFocus();
    expect(screen.getByText('C/Sheets/2025-03-01')).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: '1. Intent' })).toHaveAttribute('aria-selected', 'true');
    for (const q of ['Why am I doing this task?', 'Why do I want that?', 'Why is that important?']) expect(screen.getByLabelText(q)).toHaveValue('');
    expect(screen.getByPlaceholderText('\u201CYour path\u2026\u201D')).toBeInTheDocument();
    expect(screen.getByPlaceholderText('\u201CYour destination\u2026\u201D')).toBeInTheDocument();
  });

  describe('just after midnight east of Greenwich', () => {
    const tz = process.env.TZ;
    afterEach(() => {
      process.env.TZ = tz;
      vi.useRealTimers();
    });

    it('is filed under the UTC date, the previous day', () => {
      process.env.TZ = 'Asia/Tokyo';
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date('2025-03-01T15:30:00.000Z')); // 00:30 on 2 March in Tokyo
      expect(new Date().getDate()).toBe(2);
      showEditor({ deps: { now: undefined } });
      expect(screen.getByText('C/Sheets/2025-03-01')).toBeInTheDocument();
    });
  });

  it('keeps the input of every tab across tab switches', () => {
    showEditor();
    fireEvent.change(nameInput(), { target: { value: 'Cells' } });
    tab('4. Delivery');
    typeInto('Project Name...', 'My project');
    tab('3. Media');
    typeInto('C:/Users/...', '/tmp/a.pdf');
    tab('1. Intent');
    expect(nameInput()).toHaveValue('Cells');
    tab('4. Delivery');
    expect(screen.getByPlaceholderText('Project Name...')).toHaveValue('My project');
    tab('3. Media');
    expect(screen.getByPlaceholderText('C:/Users/...')).toHaveValue('/tmp/a.pdf');
  });
});

describe('the delivery name', () => {
  it('follows the name until edited, and again once emptied', () => {
    showEditor();
    const delivery = () => {
      tab('4. Delivery');
      const value = (screen.getByPlaceholderText('Project Name...') as HTMLInputElement).value;
      tab('1. Intent');
      return value;
    };
    fireEvent.change(nameInput(), { target: { value: 'Bio' } });
    expect(delivery()).toBe('Bio');
    tab('4. Delivery');
    typeInto('Project Name...', 'Own');
    tab('1. Intent');
    fireEvent.change(nameInput(), { target: { value: 'Biology' } });
    expect(delivery()).toBe('Own');
    tab('4. Delivery');
    typeInto('Project Name...', '');
    tab('1. Intent');
    fireEvent.change(nameInput(), { target: { value: 'Biology 2' } });
    expect(delivery()).toBe('Biology 2');
  });
});

describe('media', () => {
  it('adds trimmed resources, names them by type, keeps the type and ignores a blank path', () => {
    const { state } = showEditor();
    fireEvent.change(nameInput(), { target: { value: 'P' } });
    tab('3. Media');
    expect(screen.getByText('No media added yet')).toBeInTheDocument();
    typeInto('C:/Users/...', '   ');
    fireEvent.click(screen.getByRole('button', { name: 'Add Resource' }));
    expect(screen.getByText('No media added yet')).toBeInTheDocument();
    typeInto('C:/Users/...', '  /docs/a.pdf ');
    fireEvent.click(screen.getByRole('button', { name: 'Add Resource' }));
    fireEvent.change(screen.getByLabelText('Type'), { target: { value: 'website' } });
    typeInto('https://...', 'https://example.org');
    typeInto('e.g. Reference Manual', ' Site ');
    fireEvent.click(screen.getByRole('button', { name: 'Add Resource' }));
    expect(screen.getByLabelText('Type')).toHaveValue('website');
    expect(screen.getByPlaceholderText('https://...')).toHaveValue('');
    fireEvent.click(saveButton());
    expect(savedSheet(state()).media).toEqual([
      { id: 'id-2', type: 'pdf', path: '/docs/a.pdf', name: 'PDF Resource' },
      { id: 'id-3', type: 'website', path: 'https://example.org', name: 'Site' },
    ]);
  });

  it.each([
    ['inside the host', true],
    ['in a plain browser, where no picker gives a path', false],
  ])('offers the file picker %s: %s', (_where, inHost) => {
    // The editor's own test of the host, against the page's bridge object.
    const fake = inHost ? installFakeHostBridge() : null;
    try {
      showEditor();
      tab('3. Media');
      expect(screen.queryByTitle('Pick file from computer') !== null).toBe(inHost);
      typeInto('C:/Users/...', '/docs/typed.pdf');
      expect(screen.getByPlaceholderText('C:/Users/...')).toHaveValue('/docs/typed.pdf');
    } finally {
      fake?.uninstall();
    }
  });

  it('fills the path from the picker, leaves it on a cancel, and drops an answer after leaving', async () => {
    const answers = [deferred<string | null>(), deferred<string | null>(), deferred<string | null>()];
    let call = 0;
    const selectFile = vi.fn(() => answers[call++].promise);
    const { unmount } = showEditor({ deps: { selectFile, hostActive: () => true } });
    tab('3. Media');
    const pick = () => fireEvent.click(screen.getByTitle('Pick file from computer'));
    pick();
    await act(async () => answers[0].resolve('/home/u/clip.webm'));
    expect(screen.getByPlaceholderText('C:/Users/...')).toHaveValue('/home/u/clip.webm');
    pick();
    await act(async () => answers[1].resolve(null));
    expect(screen.getByPlaceholderText('C:/Users/...')).toHaveValue('/home/u/clip.webm');
    pick();
    unmount();
    const errors = vi.spyOn(console, 'error');
    lateChanges.count = 0;
    await act(async () => answers[2].resolve('/late'));
    expect(lateChanges.count).toBe(0);
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('saving', () => {
  it.each(['', '   '])('a name %j alerts and stores nothing', (name) => {
    const { state, alert } = showEditor();
    fireEvent.change(nameInput(), { target: { value: name } });
    fireEvent.click(saveButton());
    expect(alert).toHaveBeenCalledWith('Please enter a name for this Protocol');
    expect(state().cSheets).toEqual({});
    expect(state().activeView).toBe('CSHEET_EDITOR');
  });

  it('stores the name as typed, the statement for an empty description, a C note and a project', () => {
    const { state } = showEditor();
    fireEvent.change(nameInput(), { target: { value: ' Cells ' } });
    fireEvent.click(saveButton());
    const sheet = savedSheet(state());
    expect(sheet).toMatchObject({ id: 'id-1', name: ' Cells ', intent: { statement: 'Protocol for  Cells ' }, delivery: { name: ' Cells ' } });
    expect(state().notes['id-1']).toMatchObject({ component: 'C', description: 'Protocol for  Cells ' });
    expect(Object.values(state().notes).filter((n) => n.component === 'D')).toHaveLength(1);
    expect(state().activeView).toBe('DASHBOARD');
  });

  it('commits the staged imports, then the gained links, then the protocol, so the project sees the imported concepts', async () => {
    const library = [note('lib', { component: 'B', name: 'Library block', assetIds: ['old'] }), note('old', { component: 'A', name: 'Old' })];
    const { state, calls } = showEditor({ notes: library });
    fireEvent.change(nameInput(), { target: { value: 'P' } });
    tab('2. Sources');
    await importJson([
      { name: 'Root', items: [{ name: 'New concept' }] },
      { name: 'library block', items: [{ name: 'Gained concept' }] },
    ]);
    fireEvent.click(confirmButton());
    await flush();
    // link the library block too, so the project takes its gained concept
    typeInto('Find a block...', 'Library');
    fireEvent.click(screen.getByRole('button', { name: /Library block/ }));
    fireEvent.click(saveButton());
    expect(calls).toEqual(['importHierarchy', 'appendGainedLinks', 'saveCSheet']);
    const app = state();
    const concepts = Object.values(app.notes).filter((n) => n.component === 'A').map((n) => n.name);
    expect(concepts).toEqual(['Old', 'New concept', 'Gained concept']);
    const project = Object.values(app.notes).find((n) => n.component === 'D')!;
    expect(project.linkedNoteIds!.map((id) => app.notes[id].name)).toEqual(['New concept', 'Old', 'Gained concept']);
    expect(app.notes.lib.assetIds!.map((id) => app.notes[id].name)).toEqual(['Old', 'Gained concept']);
  });

  it('a double press stores one protocol and one project', () => {
    const { state } = showEditor();
    fireEvent.change(nameInput(), { target: { value: 'Once' } });
    const button = saveButton();
    // Both presses land before React renders the dashboard.
    act(() => {
      button.click();
      button.click();
    });
    expect(Object.keys(state().cSheets)).toHaveLength(1);
    expect(Object.values(state().notes).filter((n) => n.component === 'D')).toHaveLength(1);
  });

  it('a save while the confirm step waits stores its import once it is staged', async () => {
    const answer = deferred<null>();
    const { state } = showEditor({ ai: { classifyTopics: vi.fn(() => answer.promise) } });
    fireEvent.change(nameInput(), { target: { value: 'P' } });
    tab('2. Sources');
    await importJson([{ name: 'Root', items: [{ name: 'Cell' }] }]);
    fireEvent.click(confirmButton());
    fireEvent.click(saveButton());
    expect(state().cSheets).toEqual({});
    await act(async () => answer.resolve(null));
    const sheet = savedSheet(state());
    expect(sheet.blocks.map((id) => state().notes[id].name)).toEqual(['Root']);
    expect(Object.values(state().notes).map((n) => n.name)).toEqual(expect.arrayContaining(['Root', 'Cell']));
  });

  it('a name emptied while the save waited alerts when the wait ends and stores nothing; the next press saves', async () => {
    const answer = deferred<null>();
    const { state, alert } = showEditor({ ai: { classifyTopics: vi.fn(() => answer.promise) } });
    fireEvent.change(nameInput(), { target: { value: 'P' } });
    tab('2. Sources');
    await importJson([{ name: 'Root', items: [{ name: 'Cell' }] }]);
    fireEvent.click(confirmButton());
    fireEvent.click(saveButton());
    tab('1. Intent');
    fireEvent.change(nameInput(), { target: { value: ' ' } });
    await act(async () => answer.resolve(null));
    expect(alert).toHaveBeenCalledWith('Please enter a name for this Protocol');
    expect(state().cSheets).toEqual({});
    expect(state().activeView).toBe('CSHEET_EDITOR');
    fireEvent.change(nameInput(), { target: { value: 'Q' } });
    fireEvent.click(saveButton());
    expect(savedSheet(state())).toMatchObject({ name: 'Q', blocks: [expect.any(String)] });
  });

  it('a save waiting for a classification that never answers says so on its button and ends with the time limit', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const timers: { fn: () => void; ms: number }[] = [];
    const startTimer = (fn: () => void, ms: number) => {
      timers.push({ fn, ms });
      return () => {};
    };
    const { state } = showEditor({ ai: { classifyTopics: vi.fn(() => new Promise<null>(() => {})) }, deps: { startTimer } });
    fireEvent.change(nameInput(), { target: { value: 'P' } });
    tab('2. Sources');
    await importJson([{ name: 'Root', items: [{ name: 'Cell' }] }]);
    fireEvent.click(confirmButton());
    fireEvent.click(saveButton());
    const waiting = screen.getByRole('button', { name: 'Waiting for Sync...' });
    expect(waiting).toBeDisabled();
    expect(state().cSheets).toEqual({});
    expect(timers.map((t) => t.ms)).toEqual([CLASSIFICATION_TIME_LIMIT_MS]);
    await act(async () => timers[0].fn());
    expect(errors).toHaveBeenCalledWith('Classification failed', expect.objectContaining({ message: CLASSIFICATION_TIMED_OUT }));
    const sheet = savedSheet(state());
    expect(sheet.blocks.map((id) => state().notes[id].name)).toEqual(['Root']);
    expect(Object.values(state().notes).find((n) => n.name === 'Cell')).toMatchObject({ component: 'A', topic: '' });
  });

  it('drops a sandbox that was not confirmed', async () => {
    const { state } = showEditor();
    fireEvent.change(nameInput(), { target: { value: 'P' } });
    tab('2. Sources');
    await importJson([{ name: 'Root', items: [{ name: 'Cell' }] }]);
    fireEvent.click(saveButton());
    expect(Object.values(state().notes).map((n) => n.component)).toEqual(['C', 'D']);
    expect(savedSheet(state()).sourceJson).toBe('[{"name":"Root","items":[{"name":"Cell"}]}]');
  });
});

describe('cancelling', () => {
  it('stores nothing but keeps quick-created blocks and tag applications; the next opening starts empty with a new id', async () => {
    const library = [note('b', { component: 'B', name: 'Base' })];
    const { state, reopen } = showEditor({ notes: library });
    fireEvent.change(nameInput(), { target: { value: 'Draft' } });
    tab('2. Sources');
    typeInto('Find a block...', ' Fresh ');
    fireEvent.click(screen.getByRole('button', { name: 'Create Block: " Fresh "' }));
    typeInto('e.g. science, biology, research (comma separated)', 'tag1');
    fireEvent.click(screen.getByRole('button', { name: 'Apply to Linked Structure' }));
    tab('3. Media');
    typeInto('C:/Users/...', '/a.pdf');
    fireEvent.click(screen.getByRole('button', { name: 'Add Resource' }));
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(state().activeView).toBe('DASHBOARD');
    expect(state().cSheets).toEqual({});
    const fresh = Object.values(state().notes).find((n) => n.name === 'Fresh')!;
    expect(fresh).toMatchObject({ component: 'B', path: 'B', description: 'Quick-created block', tags: ['tag1'] });
    await reopen();
    expect(nameInput()).toHaveValue('');
    fireEvent.change(nameInput(), { target: { value: 'Second' } });
    fireEvent.click(saveButton());
    const sheet = savedSheet(state());
    expect(sheet.id).not.toBe('id-1');
    expect(sheet).toMatchObject({ name: 'Second', blocks: [], media: [] });
    expect(sheet).not.toHaveProperty('tags');
    expect(sheet.path).toBe('C/Sheets/' + NOW.slice(0, 10));
  });
});
