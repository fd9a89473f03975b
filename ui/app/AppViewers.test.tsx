// The protocol viewer and the project workspace as the root shows them.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import App from './App';
import { memoryStorage, note, sheet, stateWith, T0 } from './testFixtures.testutil';
import { typeSearch } from '../views/searchField.testutil';
import { fakeTransfer } from '../views/dragTransfer.testutil';

const library = () =>
  stateWith(
    [
      note('a1', { name: 'Photon', topic: 'Physics' }),
      note('b1', { name: 'Optics', component: 'B', assetIds: ['a1'] }),
      note('c1', { name: 'Light protocol', component: 'C' }),
      note('p1', { name: 'Light project', component: 'D', path: 'D', linkedNoteIds: ['a1'], assignments: {} }),
    ],
    { cSheets: { c1: sheet('c1', { name: 'Light protocol', blocks: ['b1'], delivery: { name: 'Light project' } }) } },
  );

const title = () => screen.getByRole('banner').querySelector('h1')!.textContent;

describe('the root shows', () => {
  it('the protocol viewer for the opened protocol under "Protocol View"; back leads to the dashboard', async () => {
    const { storage } = memoryStorage(JSON.stringify(library()));
    render(<App deps={{ storage, isNativeHost: false }} />);
    fireEvent.click(screen.getByText('Light protocol'));
    expect(title()).toBe('Protocol View');
    expect(screen.getByText('C-Sheet Control Node')).toBeInTheDocument();
    expect(screen.getByTestId('block-tree')).toHaveTextContent('OpticsPhoton');
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(title()).toBe('Control Dashboard');
  });

  it('the workspace of the opened project; a drop is stored whole, timestamps untouched, and saved', async () => {
    const { storage, saved } = memoryStorage(JSON.stringify(library()));
    render(<App deps={{ storage, isNativeHost: false }} />);
    fireEvent.click(screen.getByText('Light project'));
    expect(title()).toBe('Project Workspace');
    const card = within(screen.getByTestId('source-list')).getByText('Photon').closest('[data-note-id]')!;
    const practiced = document.querySelector('[data-bucket="practiced"]')!;
    const dataTransfer = fakeTransfer();
    await act(async () => {
      fireEvent.dragStart(card, { dataTransfer });
      fireEvent.drop(practiced, { dataTransfer });
      fireEvent.dragEnd(card, { dataTransfer });
    });
    expect(saved().notes.p1).toMatchObject({ assignments: { a1: 'practiced' }, modifiedAt: T0, linkedNoteIds: ['a1'] });
    expect(within(practiced as HTMLElement).getByText('Photon')).toBeInTheDocument();
  });

  it('a workspace card dropped on the sidebar\'s E item archives nothing', async () => {
    const { storage, saved } = memoryStorage(JSON.stringify(library()));
    render(<App deps={{ storage, isNativeHost: false }} />);
    fireEvent.click(screen.getByText('Light project'));
    const card = within(screen.getByTestId('source-list')).getByText('Photon').closest('[data-note-id]')!;
    const archive = within(screen.getByTestId('sidebar')).getByRole('button', { name: /E - End/ });
    const dataTransfer = fakeTransfer();
    await act(async () => {
      fireEvent.dragStart(card, { dataTransfer });
      fireEvent.dragOver(archive, { dataTransfer });
      fireEvent.drop(archive, { dataTransfer });
      fireEvent.dragEnd(card, { dataTransfer });
    });
    expect(saved().notes.a1).toMatchObject({ component: 'A', path: 'A' });
    expect(within(screen.getByTestId('source-list')).getByText('Photon')).toBeInTheDocument();
  });

  it('a rename in the workspace goes through the store and renames the note', async () => {
    const { storage, saved } = memoryStorage(JSON.stringify(library()));
    render(<App deps={{ storage, isNativeHost: false, now: () => '2030-01-01T00:00:00.000Z' }} />);
    fireEvent.click(screen.getByText('Light project'));
    fireEvent.doubleClick(within(screen.getByTestId('source-list')).getByTitle('Double click to rename'));
    const field = screen.getByRole('textbox', { name: 'New name' });
    fireEvent.change(field, { target: { value: ' Photon particle ' } });
    await act(async () => fireEvent.keyDown(field, { key: 'Enter' }));
    expect(saved().notes.a1).toMatchObject({ name: 'Photon particle', modifiedAt: '2030-01-01T00:00:00.000Z' });
  });

  it('an empty body under "Protocol View" when the C note names no stored protocol', async () => {
    const state = library();
    state.notes.c2 = note('c2', { name: 'Orphan protocol', component: 'C' });
    const { storage } = memoryStorage(JSON.stringify(state));
    render(<App deps={{ storage, isNativeHost: false }} />);
    await typeSearch(screen.getByPlaceholderText('Search imported notes...'), 'Orphan');
    fireEvent.click(within(screen.getByTestId('body')).getByText('Orphan protocol'));
    expect(title()).toBe('Protocol View');
    expect(screen.getByTestId('body')).toBeEmptyDOMElement();
  });
});
