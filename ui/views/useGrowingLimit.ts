import { useEffect, useState, type RefObject } from 'react';

/** How far beyond the screen, in pixels, the sentinel may be for the next batch to mount. */
const MARGIN = 800;

/**
 * How many items of a long list to mount: one batch at first, one more each time the end of
 * what is mounted nears the screen (a sentinel element after the last item), everything
 * where the page cannot observe the screen. Building thousands of rows at once would keep
 * the user waiting before anything shows. A new `resetKey` starts again at one batch. A list
 * that scrolls inside its own box names that box as `root`, so the margin counts there.
 * `total` may be a function of the limit, for a list that is itself built only that far.
 * Near the screen means near the window too: a `root` box that its content stretches beyond
 * the window (it does not scroll then; the page around it does) holds the sentinel without it
 * being anywhere near the user's eyes, and would have everything mounted batch by batch.
 */
export function useGrowingLimit(
  total: number | ((limit: number) => number),
  batch: number,
  resetKey: string,
  root?: RefObject<Element | null>,
) {
  const [state, setState] = useState({ key: resetKey, limit: batch });
  if (state.key !== resetKey) setState({ key: resetKey, limit: batch });
  const limit = state.key === resetKey ? state.limit : batch;
  const more = (typeof total === 'function' ? total(limit) : total) > limit;
  // A callback ref: a sentinel mounted afresh (its list closed and opened again) is observed anew.
  const [sentinel, setSentinel] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!more) return;
    const grow = () => setState((s) => ({ ...s, limit: s.limit + batch }));
    if (typeof IntersectionObserver === 'undefined') {
      setState((s) => ({ ...s, limit: Number.POSITIVE_INFINITY }));
      return;
    }
    if (!sentinel) return;
    let inRoot = false;
    const check = () => {
      if (inRoot && sentinel.getBoundingClientRect().top <= window.innerHeight + MARGIN) grow();
    };
    const observer = new IntersectionObserver(
      (entries) => {
        inRoot = entries.some((e) => e.isIntersecting);
        check();
      },
      { root: root?.current ?? null, rootMargin: `${MARGIN}px` },
    );
    observer.observe(sentinel);
    // Scrolling the page around a stretched root brings the sentinel nearer without changing
    // whether the root holds it; scroll events do not bubble, so they are caught on the way down.
    document.addEventListener('scroll', check, { capture: true, passive: true });
    return () => {
      observer.disconnect();
      document.removeEventListener('scroll', check, { capture: true });
    };
  }, [more, limit, batch, root, sentinel]);
  return { limit, more, sentinel: setSentinel };
}
