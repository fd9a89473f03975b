// The root looks notes up by own key only: an id that names no note, even one that every
// object inherits ("constructor", "toString"), opens no editor.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import App from './App';
import { memoryStorage, note, stateWith } from './testFixtures.testutil';

const opened: { edit?: (id: string) => void } = {};
vi.mock('../views/FolderExplorer', () => ({
  FolderExplorer: ({ onEditNote }: { onEditNote: (id: string) => void }) => {
    opened.edit = onEditNote;
    return null;
  },
}));

describe('opening a note from the explorer', () => {
  it.each(['constructor', 'toString', 'gone'])('an id %s that names no note opens no editor', async (id) => {
    const { storage } = memoryStorage(JSON.stringify(stateWith([note('a1')])));
    render(<App deps={{ storage, isNativeHost: false, innerWidth: () => 1280 }} />);
    await act(async () => fireEvent.click(within(screen.getByTestId('sidebar')).getByRole('button', { name: 'A - Assets' })));
    await act(async () => opened.edit!(id));
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => opened.edit!('a1'));
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});
