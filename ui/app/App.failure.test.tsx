import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { AppState } from '../model';
import * as settingsModal from '../dialogs/SettingsModal';
import * as viewer from '../views/CSheetViewer';
import App from './App';
import * as store from './store';
import { memoryStorage, note, sheet, stateWith } from './testFixtures.testutil';

const library = () =>
  stateWith([note('c1', { component: 'C', path: 'C', name: 'Protocol one' }), note('a1', { name: 'Atom' })], { cSheets: { c1: sheet('c1', { name: 'Protocol one' }) } });

function start() {
  const text = JSON.stringify(library());
  const { storage, saved } = memoryStorage(text);
  render(<App deps={{ storage, isNativeHost: false, innerWidth: () => 1280, setTimeout: (fn) => fn() }} />);
  // The library as stored: what a failure must leave alone (the view shown may change).
  const stored = () => {
    const { notes, cSheets, folders } = saved() as AppState;
    return { notes, cSheets, folders };
  };
  const { notes, cSheets, folders } = JSON.parse(text) as AppState;
  return { saved: stored, savedAtStart: { notes, cSheets, folders } };
}

const click = (el: Element) => act(async () => fireEvent.click(el));
const title = () => screen.getAllByRole('heading', { level: 1 })[0].textContent;
const notice = () => screen.queryByRole('alertdialog');
const quiet = () => vi.spyOn(console, 'error').mockImplementation(() => {});

describe('a failure in one part of the page', () => {
  it('a store operation that throws keeps the library as it was and says what failed, with a way back to the dashboard', async () => {
    quiet();
    const { saved, savedAtStart } = start();
    vi.spyOn(store, 'saveCSheet').mockImplementation(() => {
      throw new RangeError('Maximum call stack size exceeded');
    });
    await click(within(screen.getByTestId('sidebar')).getByRole('button', { name: 'C - Control' }));
    await click(screen.getByTitle('Add to C'));
    fireEvent.change(screen.getByPlaceholderText('Name this session...'), { target: { value: 'P' } });
    await click(screen.getByRole('button', { name: 'Initialize Control' }));
    expect(notice()).toHaveTextContent('A change to the library could not be made. Your saved library was not changed.');
    expect(screen.getByTestId('failure-detail')).toHaveTextContent('RangeError: Maximum call stack size exceeded');
    expect(saved()).toEqual(savedAtStart);
    await click(screen.getByRole('button', { name: 'Back to Dashboard' }));
    expect(notice()).toBeNull();
    expect(title()).toBe('Control Dashboard');
    expect(saved()).toEqual(savedAtStart);
  });

  it.each([
    ['the protocol viewer', 'The protocol viewer', () => vi.spyOn(viewer, 'CSheetViewer'), () => click(screen.getByText('Protocol one'))],
    ['the settings dialog', 'The settings dialog', () => vi.spyOn(settingsModal, 'SettingsModal'), () => click(screen.getByTitle('Settings'))],
  ])('a render failure in %s shows a notice naming it in place of a blank page; back leads to the dashboard', async (_, named, spy, open) => {
    quiet();
    const { saved, savedAtStart } = start();
    spy().mockImplementation(() => {
      throw new TypeError('broken record');
    });
    await open();
    expect(notice()).toHaveTextContent(`${named} stopped with an error. Your saved library was not changed.`);
    expect(screen.getByTestId('failure-detail')).toHaveTextContent('TypeError: broken record');
    expect(screen.getByTestId('sidebar')).toBeInTheDocument();
    await click(screen.getByRole('button', { name: 'Back to Dashboard' }));
    expect(notice()).toBeNull();
    expect(title()).toBe('Control Dashboard');
    expect(screen.getByText('Protocol one')).toBeInTheDocument();
    expect(saved()).toEqual(savedAtStart);
  });
});
