import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { AppState } from '../model';
import App, { type AppDeps } from './App';
import { memoryStorage, note, sheet, stateWith } from './testFixtures.testutil';
import { typeSearch } from '../views/searchField.testutil';

function start(app: AppState, deps: Partial<AppDeps> = {}) {
  const { storage, saved } = memoryStorage(JSON.stringify(app));
  render(<App deps={{ storage, isNativeHost: false, innerWidth: () => 1280, setTimeout: (fn) => fn(), ...deps }} />);
  return { saved: saved as () => AppState };
}

const title = () => screen.getAllByRole('heading', { level: 1 })[0].textContent;
const body = () => screen.getByTestId('body');
const click = (el: Element) => act(async () => fireEvent.click(el));
const go = (label: string) => click(within(screen.getByTestId('sidebar')).getByRole('button', { name: label }));
const card = (id: string) => body().querySelector(`[data-note-id="${id}"]`)!;

const library = () =>
  stateWith(
    [
      note('c1', { component: 'C', path: 'C', name: 'Protocol one' }),
      note('d1', { component: 'D', path: 'D', name: 'Project one' }),
      note('a1', { path: 'A/sub', name: 'Sub asset' }),
    ],
    { cSheets: { c1: sheet('c1', { name: 'Protocol one' }) }, folders: ['A', 'A/sub', 'B', 'C', 'D', 'E'] },
  );

/** What is open after an action: the view's title, and the note editor's heading and folder if it shows. */
async function afterwards(saved: () => AppState) {
  const editor = screen.queryByRole('dialog');
  if (!editor) return { title: title(), editor: null };
  const heading = within(editor).getByRole('heading', { level: 2 }).textContent;
  fireEvent.change(within(editor).getByRole('textbox', { name: /Name$/ }), { target: { value: 'Fresh' } });
  await click(within(editor).getByRole('button', { name: /^(Save|Update) / }));
  const fresh = Object.values(saved().notes).find((n) => n.name === 'Fresh');
  return { title: title(), editor: heading, folder: fresh?.path };
}

describe('the floating add button', () => {
  it.each([
    ['E - End', null, { title: 'Archives', editor: null }],
    ['A - Assets', 'A/sub', { title: 'Knowledge Atomics', editor: 'New Atomic Asset', folder: 'A/sub' }],
    ['D - Delivery', null, { title: 'Active Deliveries', editor: 'New Delivery Project', folder: 'D' }],
    ['C - Control', null, { title: 'Build Protocol', editor: null }],
  ])('in %s (sub-folder %s) opens %j', async (item, folder, expected) => {
    const { saved } = start(library());
    await go(item);
    if (folder) await click(body().querySelector(`[data-folder-path="${folder}"]`)!);
    await click(screen.getByTitle(`Add to ${item[0]}`));
    expect(await afterwards(saved)).toEqual(expected);
  });
});

describe('the explorer routes by view', () => {
  it.each([
    ['C - Control', 'open', 'c1', { title: 'Protocol View', editor: null }],
    ['C - Control', 'add', null, { title: 'Build Protocol', editor: null }],
    ['D - Delivery', 'open', 'd1', { title: 'Project Workspace', editor: null }],
    ['D - Delivery', 'add', null, { title: 'Active Deliveries', editor: 'New Delivery Project', folder: 'D' }],
    ['A - Assets', 'open', 'a1', { title: 'Knowledge Atomics', editor: 'Edit Atomic Asset', folder: 'A' }],
  ])('in %s, %s %s shows %j', async (item, action, id, expected) => {
    const app = library();
    if (item === 'A - Assets') app.notes.a1 = { ...app.notes.a1, path: 'A' };
    const { saved } = start(app);
    await go(item);
    await click(action === 'open' ? card(id!) : within(body()).getByRole('button', { name: /Add / }));
    expect(await afterwards(saved)).toEqual(expected);
  });
});

describe('search through the root', () => {
  it('finds protocols only through their C notes: a word of the mission alone finds nothing', async () => {
    const app = stateWith([note('c1', { component: 'C', path: 'C', name: 'Optics', description: 'Bend light' })], {
      cSheets: { c1: sheet('c1', { name: 'Optics', intent: { statement: 'Bend light', mission: 'zeppelin flights', vision: '', questions: [] } }) },
    });
    start(app);
    const search = screen.getByPlaceholderText('Search imported notes...');
    await typeSearch(search, 'zeppelin');
    expect(screen.getByRole('heading', { name: 'Search Results (0)' })).toBeInTheDocument();
    await typeSearch(search, 'bend');
    expect(screen.getByRole('heading', { name: 'Search Results (1)' })).toBeInTheDocument();
  });
});


