// The list of matches that opens under a search field of the editors. It must be seen whole
// where it opens: a field at the foot of a scrolling body would otherwise open its list
// below the body's visible end, under the editor's footer.
import { useLayoutEffect, useRef, useState, type MouseEvent } from 'react';

export interface Span {
  top: number;
  bottom: number;
}

export type ListPlacement = 'below' | 'above' | 'scroll';

/** The space between a field and its list, in pixels (Tailwind's `mt-1` / `mb-1`). */
const GAP = 4;

/**
 * Where a list of the given height opens beside the field, inside the part of the window that
 * shows it (`view`): below when it fits there, else above when it fits there, else below with
 * the view scrolled to it.
 */
export function listPlacement(field: Span, listHeight: number, view: Span): ListPlacement {
  if (field.bottom + GAP + listHeight <= view.bottom) return 'below';
  if (field.top - GAP - listHeight >= view.top) return 'above';
  return 'scroll';
}

/** The part of the window in which the element can be seen: the window, cut by every box around it that clips. */
function visibleSpan(el: Element): Span {
  let span: Span = { top: 0, bottom: window.innerHeight };
  for (let p = el.parentElement; p; p = p.parentElement) {
    const style = getComputedStyle(p);
    if (style.overflowY === 'visible') continue;
    const r = p.getBoundingClientRect();
    span = { top: Math.max(span.top, r.top), bottom: Math.min(span.bottom, r.bottom) };
  }
  return span;
}

/**
 * Places a field's list of matches where it is seen whole, and keeps the focus in the field
 * while a row of the list is chosen, so the next name can be typed at once. `shown` is
 * whether the list is on screen; `rows` changes whenever its rows do (its height may change).
 */
export function useMatchList(shown: boolean, rows: unknown) {
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [placement, setPlacement] = useState<ListPlacement>('below');

  useLayoutEffect(() => {
    const f = field.current;
    const l = list.current;
    setPlacement(shown && f && l ? listPlacement(f.getBoundingClientRect(), l.getBoundingClientRect().height, visibleSpan(f)) : 'below');
  }, [shown, rows]);

  // Once the list stands below the field: scrolled to where it can be seen.
  useLayoutEffect(() => {
    if (shown && placement === 'scroll') list.current?.scrollIntoView({ block: 'nearest' });
  }, [shown, placement, rows]);

  return {
    field,
    list,
    /** The list's position classes: under the field, or over it. */
    placeClass: placement === 'above' ? 'bottom-full mb-1' : 'top-full mt-1',
    /** On the list: a press on a row leaves the focus in the field. */
    keepFocus: (e: MouseEvent) => e.preventDefault(),
    /** After a row was chosen (by pointer or by key), the focus goes back to the field. */
    refocus: () => field.current?.focus(),
  };
}
