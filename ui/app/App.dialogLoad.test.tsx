// A dialog whose script the web view cannot load (a missing or refused asset) inside the page.
import { fireEvent, render, screen } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import App from './App';
import { memoryStorage, stateWith } from './testFixtures.testutil';

vi.mock('../dialogs/ExtractionModal', () => {
  throw new TypeError('Importing a module script failed.');
});

it('a dialog that cannot be loaded shows a notice naming it in place of a blank page, and Close leaves the view as it was', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const { storage } = memoryStorage(JSON.stringify(stateWith([])));
  render(<App deps={{ storage, isNativeHost: false }} />);
  fireEvent.click(screen.getByRole('button', { name: 'AI Extraction' }));
  expect(await screen.findByRole('alertdialog')).toHaveTextContent('The extraction dialog could not be loaded. Your saved library was not changed.');
  expect(screen.getByTestId('failure-detail')).not.toBeEmptyDOMElement();
  expect(screen.getByTestId('sidebar')).toBeInTheDocument();
  fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  expect(screen.queryByRole('alertdialog')).toBeNull();
  expect(screen.getAllByRole('heading', { level: 1 })[0]).toHaveTextContent('Control Dashboard');
  // The next opening tries the script again.
  fireEvent.click(screen.getByRole('button', { name: 'AI Extraction' }));
  expect(await screen.findByRole('alertdialog')).toHaveTextContent('The extraction dialog could not be loaded.');
});
