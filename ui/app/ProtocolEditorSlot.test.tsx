import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import App from './App';
import { memoryStorage, note, stateWith } from './testFixtures.testutil';
import { typeSearch } from '../views/searchField.testutil';

function showApp() {
  const library = stateWith([note('n1', { component: 'A', name: 'Searchable atom' }), note('b1', { component: 'B', name: 'Block one' })]);
  render(<App deps={{ storage: memoryStorage(JSON.stringify(library)).storage, isNativeHost: false, alert: vi.fn() }} />);
  fireEvent.click(screen.getByRole('button', { name: /New Control Sheet/ }));
}

const search = (text: string) => typeSearch(screen.getByPlaceholderText('Search imported notes...'), text);
const nameInput = () => screen.getByPlaceholderText('Name this session...');

describe('the protocol editor in the app', () => {
  it('opens under the title "Build Protocol" and keeps its input while a search is typed and cleared', async () => {
    showApp();
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Build Protocol');
    fireEvent.change(nameInput(), { target: { value: 'Kept name' } });
    fireEvent.click(screen.getByRole('tab', { name: '2. Sources' }));
    fireEvent.change(screen.getByPlaceholderText('Find a block...'), { target: { value: 'Block' } });
    fireEvent.click(within(screen.getByTestId('block-results')).getByRole('button', { name: /Block one/ }));
    await search('Searchable');
    expect(screen.getByText('Search Results (1)')).toBeInTheDocument();
    expect(screen.getByTestId('csheet-editor')).not.toBeVisible();
    await search('');
    expect(screen.getByTestId('csheet-editor')).toBeVisible();
    expect(screen.getByTestId('linked-blocks')).toHaveTextContent('Block one');
    fireEvent.click(screen.getByRole('tab', { name: '1. Intent' }));
    expect(nameInput()).toHaveValue('Kept name');
  });

  it('ends when the view is left: the next opening starts empty', async () => {
    showApp();
    fireEvent.change(nameInput(), { target: { value: 'Lost' } });
    await act(async () => fireEvent.click(within(screen.getByTestId('sidebar')).getByRole('button', { name: /Dashboard/ })));
    fireEvent.click(screen.getByRole('button', { name: /New Control Sheet/ }));
    expect(nameInput()).toHaveValue('');
  });

  it('a search hit ends the editor', async () => {
    showApp();
    fireEvent.change(nameInput(), { target: { value: 'Lost' } });
    await search('Searchable');
    await act(async () => fireEvent.click(screen.getByTestId('search-result')));
    expect(screen.queryByTestId('csheet-editor')).not.toBeInTheDocument();
    // The hit's note opens a moment later; waiting for it keeps that update inside the test.
    expect(await screen.findByDisplayValue('Searchable atom')).toBeInTheDocument();
  });
});
