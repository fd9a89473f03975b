import { useCallback, useSyncExternalStore } from 'react';

// The pointed id changes on every pointer move between rows. Each row listens for its own
// id only, so a change re-renders the rows that gain or lose it, not a tree of thousands.

export interface PointedStore {
  get(): string | null;
  set(id: string | null): void;
  subscribe(id: string, listener: () => void): () => void;
}

export function createPointedStore(): PointedStore {
  let current: string | null = null;
  const listeners = new Map<string, Set<() => void>>();
  const notify = (id: string | null) => {
    if (id !== null) listeners.get(id)?.forEach((l) => l());
  };
  return {
    get: () => current,
    set(id) {
      if (id === current) return;
      const before = current;
      current = id;
      notify(before);
      notify(id);
    },
    subscribe(id, listener) {
      let set = listeners.get(id);
      if (!set) listeners.set(id, (set = new Set()));
      set.add(listener);
      return () => {
        set.delete(listener);
        if (set.size === 0) listeners.delete(id);
      };
    },
  };
}

/** Whether `id` is the pointed one; re-renders only when that answer changes. */
export function useIsPointed(store: PointedStore, id: string): boolean {
  const subscribe = useCallback((l: () => void) => store.subscribe(id, l), [store, id]);
  const snapshot = () => store.get() === id;
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}
