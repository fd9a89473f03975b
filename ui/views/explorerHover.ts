import { useSyncExternalStore } from 'react';

// The note under the pointer and the pointer position change on every mouse move. Kept in
// this small store instead of the explorer's state, only the detail card re-renders on a
// move, not the explorer with its (possibly thousands of) note cards.

export interface HoverState {
  noteId: string | null;
  x: number;
  y: number;
}

export interface HoverStore {
  get(): HoverState;
  subscribe(listener: () => void): () => void;
  point(noteId: string, x: number, y: number): void;
  leave(): void;
}

export function createHoverStore(): HoverStore {
  let state: HoverState = { noteId: null, x: 0, y: 0 };
  const listeners = new Set<() => void>();
  const set = (next: HoverState) => {
    state = next;
    listeners.forEach((l) => l());
  };
  return {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    point: (noteId, x, y) => set({ noteId, x, y }),
    leave: () => set({ ...state, noteId: null }),
  };
}

export function useHover(store: HoverStore): HoverState {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
