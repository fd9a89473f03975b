// A list that a search filters, drawn so that a new search adds elements and restyles old ones
// but takes none out of the page while the user types. WebKitGTK, drawn without compositing,
// repaints its whole window in a frame that takes any element out of the document (an empty
// span as much as a card: about 30 ms with a workspace of 10,000 notes, against 5 ms for a frame
// that adds a card), while hiding an element with a style change costs no more than adding one.
// So the list for a new search goes into a new box, the box that showed the previous one is
// hidden where it is, and the hidden boxes leave the page together once the search has been
// still for a moment.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

/** How long the search must be still before the boxes it hid leave the page (ms). */
export const OUTGOING_PAUSE_MS = 300;
/** Hidden boxes kept at most; beyond, the oldest leaves at once. */
export const MOST_OUTGOING = 8;

/**
 * The classes that hide a box where it is, added to the box's own. Only the box's own style
 * changes, so none of its elements is styled or laid out again: a box whose display changes
 * has its elements' boxes built again, which costs the frame what taking them out does, and
 * visibility or inert, inherited, styles every element below again (9 ms for a page of
 * search results here). The box is out of reach all the same: it has no height and clips
 * what it holds, so nothing in it is drawn or under the pointer, and it is hidden from
 * assistive technology.
 */
export const OUTGOING_BOX = 'absolute inset-x-0 top-0 h-0 overflow-hidden';

/** A box that showed an earlier list: drawn hidden, with the items it showed, until it leaves. */
export interface OutgoingList<T> {
  id: number;
  items: readonly T[];
}

/** Whether every item of `shown` is in `next`, in the same order: drawing `next` in place adds elements only. */
function keepsAll<T>(shown: readonly T[], next: readonly T[], keyOf: (item: T) => string): boolean {
  let at = 0;
  for (const item of shown) {
    const key = keyOf(item);
    while (at < next.length && keyOf(next[at]) !== key) at++;
    if (at === next.length) return false;
    at++;
  }
  return true;
}

/**
 * The boxes of a filtered list. `search` is what the list is for, `items` what it mounts now.
 * Gives the id of the box that holds `items` (a React key) and the hidden boxes, to be drawn
 * before it in one array, so that the box that held the list before keeps its elements when it
 * turns hidden. A new search whose list holds the shown one whole is drawn in the same box.
 */
export function useOutgoingLists<T>(search: string, items: readonly T[], keyOf: (item: T) => string) {
  const [state, setState] = useState({ search, id: 0, outgoing: [] as readonly OutgoingList<T>[] });
  // The items of the current box as last drawn.
  const shown = useRef<readonly T[]>(items);
  let now = state;
  if (state.search !== search) {
    now = keepsAll(shown.current, items, keyOf)
      ? { ...state, search }
      : { search, id: state.id + 1, outgoing: [...state.outgoing, { id: state.id, items: shown.current }].slice(-MOST_OUTGOING) };
    setState(now);
  }
  useLayoutEffect(() => {
    shown.current = items;
  });
  const { outgoing } = now;
  useEffect(() => {
    if (outgoing.length === 0) return;
    const timer = setTimeout(() => setState((s) => ({ ...s, outgoing: [] })), OUTGOING_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [outgoing]);
  return { id: now.id, outgoing };
}
