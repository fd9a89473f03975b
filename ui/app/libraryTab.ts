// One tab at a time holds the library. Every tab of the page in a browser shares one local
// storage and writes the whole library after each change, so two tabs would write over each
// other's changes unseen. The tab holding the browser's lock on the library saves; another tab
// says the library is open elsewhere and saves nothing until the user takes it over there (or
// the holding tab closes). Inside the host there is one web view, and no lock is taken.
import { useCallback, useEffect, useRef, useState } from 'react';
import { STORAGE_KEY } from './persistence';

export const LIBRARY_LOCK = 'kelvado-library';

/** How long a new tab waits for the lock before it says the library is open in another tab. */
export const LOCK_WAIT_MS = 300;

/**
 * `owned`: this tab saves. `pending`: waiting for the lock, briefly. `elsewhere`: another tab
 * holds the library. `taken`: another tab took it over. `changed`: another tab wrote the library
 * while this one held it.
 */
export type TabState = 'owned' | 'pending' | 'elsewhere' | 'taken' | 'changed';
export type NotOwned = Exclude<TabState, 'owned' | 'pending'>;

export function showsOtherTab(tab: TabState): tab is NotOwned {
  return tab === 'elsewhere' || tab === 'taken' || tab === 'changed';
}

/** The part of the Web Locks API this uses. */
export type TabLocks = Pick<LockManager, 'request'>;

export interface LibraryTab {
  tab: TabState;
  /** The state of the moment, for code that runs between renders. */
  current(): TabState;
  /** Takes the library over in this tab: the other one stops saving. */
  takeOver(): void;
  /** Another tab wrote the library while this one held it: stop saving. */
  changedElsewhere(): void;
}

export interface LibraryTabDeps {
  /** Outside a browser (inside the host) this tab holds the library at once, and no lock is taken. */
  inBrowser: boolean;
  /** The browser's Web Locks; absent, this tab holds the library at once and watches only for another tab's writes. */
  locks: TabLocks | undefined;
  setTimeout: (fn: () => void, ms: number) => unknown;
  /** Runs each time this tab comes to hold the library, before it saves: another tab may have saved it since this one read it. */
  onOwned: () => void;
}

export function useLibraryTab({ inBrowser, locks: browserLocks, setTimeout, onOwned }: LibraryTabDeps): LibraryTab {
  const locks = inBrowser ? browserLocks : undefined;
  const [tab, setTab] = useState<TabState>(locks ? 'pending' : 'owned');
  const tabRef = useRef(tab);
  const set = useCallback((next: TabState) => {
    tabRef.current = next;
    setTab(next);
  }, []);
  const onOwnedRef = useRef(onOwned);
  onOwnedRef.current = onOwned;
  // Lets go of this tab's request or lock.
  const letGo = useRef<(() => void) | null>(null);

  const request = useCallback(
    function request(steal: boolean) {
      if (!locks) return;
      letGo.current?.();
      let gone = false;
      let release = () => {};
      const queued = new AbortController();
      const granted = () => {
        if (gone) return undefined;
        onOwnedRef.current();
        set('owned');
        // held until this tab lets go or another steals it
        return new Promise<void>((resolve) => (release = resolve));
      };
      // A steal may not carry a signal; it is granted at once.
      locks.request(LIBRARY_LOCK, steal ? { steal: true } : { signal: queued.signal }, granted).catch((error: unknown) => {
        if (gone) return;
        if ((error as { name?: string } | null)?.name !== 'AbortError') {
          console.error('Could not hold the library for this tab', error);
          return;
        }
        // Stolen: this tab stops saving, and takes the library back when the other one lets go.
        set('taken');
        request(false);
      });
      letGo.current = () => {
        gone = true;
        queued.abort();
        release();
      };
    },
    [locks, set],
  );

  useEffect(() => {
    if (!locks) return;
    request(false);
    setTimeout(() => {
      if (tabRef.current === 'pending') set('elsewhere');
    }, LOCK_WAIT_MS);
    return () => {
      letGo.current?.();
      letGo.current = null;
    };
  }, [locks, request, set, setTimeout]);

  const takeOver = useCallback(() => {
    if (locks) return request(true);
    onOwnedRef.current();
    set('owned');
  }, [locks, request, set]);

  const changedElsewhere = useCallback(() => {
    if (tabRef.current === 'owned') set('changed');
  }, [set]);

  // Another tab's write of the library, told at once rather than at this tab's next save.
  useEffect(() => {
    if (!inBrowser) return;
    const onStorage = (event: StorageEvent) => {
      if (event.key === STORAGE_KEY) changedElsewhere();
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [inBrowser, changedElsewhere]);

  const current = useCallback(() => tabRef.current, []);

  return { tab, current, takeOver, changedElsewhere };
}
