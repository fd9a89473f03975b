// What a card that follows the pointer over other cards needs: where the pointer is, kept out of
// React's state so a move re-renders that card alone, and where the card goes beside it.

export interface PointerStore<S extends { noteId: string | null }> {
  get(): S;
  subscribe(listener: () => void): () => void;
  set(next: S): void;
  /** No note under the pointer any more; the last position stays. */
  leave(): void;
}

export function createPointerStore<S extends { noteId: string | null }>(initial: S): PointerStore<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  const set = (next: S) => {
    state = next;
    listeners.forEach((l) => l());
  };
  return {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set,
    // Called on every pointer move away from the cards: only a change tells the listeners.
    leave: () => {
      if (state.noteId !== null) set({ ...state, noteId: null });
    },
  };
}

const POINTER_GAP = 20;

/** Right of and below the pointer, flipped to the other side where the window would cut a card of this size. */
export function besidePointer(
  x: number,
  y: number,
  card: { width: number; height: number },
  innerWidth: number,
  innerHeight: number,
): { left: number; top: number } {
  let left = x + POINTER_GAP;
  let top = y + POINTER_GAP;
  if (left + card.width > innerWidth) left = x - card.width - POINTER_GAP;
  if (top + card.height > innerHeight) top = y - card.height - POINTER_GAP;
  return { left, top };
}
