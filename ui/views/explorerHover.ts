import { useSyncExternalStore } from 'react';
import { createPointerStore } from './pointerCard';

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
  const store = createPointerStore<HoverState>({ noteId: null, x: 0, y: 0 });
  return { get: store.get, subscribe: store.subscribe, point: (noteId, x, y) => store.set({ noteId, x, y }), leave: store.leave };
}

export function useHover(store: HoverStore): HoverState {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
