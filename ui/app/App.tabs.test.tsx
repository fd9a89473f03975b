// Two tabs of the page in one browser share one local storage: a tab never writes over a
// library that another tab saved, and only the tab holding the library's lock saves.
import { act, fireEvent, render, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Note } from '../model';
import App from './App';
import { LOCK_WAIT_MS, type TabLocks } from './libraryTab';
import { OTHER_TAB_NOTICES, TAKE_OVER_LABEL } from './OtherTabNotice';
import { STORAGE_KEY } from './persistence';
import { memoryStorage, note, stateWith } from './testFixtures.testutil';

const names = (text: string | null) => Object.values((JSON.parse(text!) as { notes: Record<string, Note> }).notes).map((n) => n.name);

async function addNote(scope: HTMLElement, name: string) {
  await act(async () => fireEvent.click(within(within(scope).getByTestId('sidebar')).getByRole('button', { name: 'A - Assets' })));
  await act(async () => fireEvent.click(within(scope).getByTitle('Add to A')));
  const editor = within(scope).getByRole('dialog');
  fireEvent.change(within(editor).getByRole('textbox', { name: /Name$/ }), { target: { value: name } });
  await act(async () => fireEvent.click(within(editor).getByRole('button', { name: /^(Save|Update) / })));
}

const notice = (scope: HTMLElement) => within(scope).queryByRole('alertdialog')?.querySelector('h2')?.textContent ?? null;

afterEach(() => vi.restoreAllMocks());

describe('a library that another tab saved', () => {
  const otherTabsText = JSON.stringify(stateWith([note('o1', { name: 'From the other tab' })]));
  it.each<[string, (storage: Storage) => void, string | null]>([
    ['found when this tab saves', (storage) => storage.setItem(STORAGE_KEY, otherTabsText), null],
    [
      'announced by the storage event',
      (storage) => {
        storage.setItem(STORAGE_KEY, otherTabsText);
        window.dispatchEvent(new StorageEvent('storage', { key: STORAGE_KEY, newValue: otherTabsText }));
      },
      OTHER_TAB_NOTICES.changed.title,
    ],
  ])('%s is never written over: this tab stops saving and says so, and shows it once taken over', async (_case, otherTabSaves, toldAtOnce) => {
    const { storage } = memoryStorage(JSON.stringify(stateWith([note('a1', { name: 'Mine' })])));
    const { container } = render(<App deps={{ storage, isNativeHost: false }} />);
    await act(async () => {});
    await act(async () => otherTabSaves(storage));
    expect(notice(container)).toBe(toldAtOnce);
    await addNote(container, 'Typed here');
    expect(names(storage.getItem(STORAGE_KEY))).toEqual(['From the other tab']);
    expect(notice(container)).toBe(OTHER_TAB_NOTICES.changed.title);

    await act(async () => fireEvent.click(within(container).getByRole('button', { name: TAKE_OVER_LABEL })));
    expect(notice(container)).toBeNull();
    await act(async () => fireEvent.click(within(within(container).getByTestId('sidebar')).getByRole('button', { name: 'A - Assets' })));
    expect(within(container).getByText('From the other tab')).toBeInTheDocument();
    expect(within(container).queryByText('Typed here')).toBeNull();
    await addNote(container, 'After taking over');
    expect(names(storage.getItem(STORAGE_KEY))).toEqual(['From the other tab', 'After taking over']);
  });
});

/** Web Locks in memory: one holder of each name, a queue, steals, and aborts by signal. */
function memoryLocks(): TabLocks {
  type Pending = { granted: () => unknown; resolve: (v: unknown) => void; reject: (e: unknown) => void };
  let holder: { stolen: () => void } | null = null;
  const queue: Pending[] = [];
  const grant = (p: Pending) => {
    let over = false;
    const end = () => {
      over = true;
      holder = null;
      const next = queue.shift();
      if (next) grant(next);
    };
    holder = {
      stolen: () => {
        if (over) return;
        end();
        p.reject(new DOMException('The lock was stolen.', 'AbortError'));
      },
    };
    Promise.resolve(p.granted()).then(
      (v) => {
        if (over) return;
        end();
        p.resolve(v);
      },
      (e) => {
        if (over) return;
        end();
        p.reject(e);
      },
    );
  };
  return {
    request: ((_name: string, options: LockOptions, granted: () => unknown) =>
      new Promise<unknown>((resolve, reject) => {
        const p: Pending = { granted, resolve, reject };
        if (options.steal) {
          const before = holder;
          holder = null;
          before?.stolen();
          return grant(p);
        }
        options.signal?.addEventListener('abort', () => {
          const at = queue.indexOf(p);
          if (at >= 0) {
            queue.splice(at, 1);
            reject(new DOMException('The request was aborted.', 'AbortError'));
          }
        });
        if (holder) queue.push(p);
        else grant(p);
      })) as TabLocks['request'],
  };
}

describe('a second tab of the page', () => {
  it('says the library is open in another tab and saves nothing until it takes it over; then the first stops saving', async () => {
    const { storage } = memoryStorage(JSON.stringify(stateWith([note('a1', { name: 'One' })])));
    const write = vi.spyOn(storage, 'setItem');
    const locks = memoryLocks();
    const first = render(<App deps={{ storage, isNativeHost: false, locks }} />).container;
    await act(async () => {});
    const second = render(<App deps={{ storage, isNativeHost: false, locks }} />).container;
    await waitFor(() => expect(notice(second)).toBe(OTHER_TAB_NOTICES.elsewhere.title), { timeout: LOCK_WAIT_MS + 1000 });
    expect(notice(first)).toBeNull();

    await addNote(first, 'From the first tab');
    const writesSoFar = write.mock.calls.length;
    expect(names(storage.getItem(STORAGE_KEY))).toEqual(['One', 'From the first tab']);

    await act(async () => fireEvent.click(within(second).getByRole('button', { name: TAKE_OVER_LABEL })));
    expect(notice(second)).toBeNull();
    expect(notice(first)).toBe(OTHER_TAB_NOTICES.taken.title);
    // the second tab shows what the first saved, and writes nothing of its own over it
    await act(async () => fireEvent.click(within(within(second).getByTestId('sidebar')).getByRole('button', { name: 'A - Assets' })));
    expect(within(second).getByText('From the first tab')).toBeInTheDocument();
    expect(names(storage.getItem(STORAGE_KEY))).toEqual(['One', 'From the first tab']);
    expect(write.mock.calls.slice(writesSoFar).every(([, text]) => names(text).includes('From the first tab'))).toBe(true);

    await addNote(second, 'From the second tab');
    expect(names(storage.getItem(STORAGE_KEY))).toEqual(['One', 'From the first tab', 'From the second tab']);
  });
});
