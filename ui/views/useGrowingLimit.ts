import { useEffect, useState, type RefObject } from 'react';

/**
 * How many items of a long list to mount: one batch at first, one more each time the end of
 * what is mounted nears the screen (a sentinel element after the last item), everything
 * where the page cannot observe the screen. Building thousands of rows at once would keep
 * the user waiting before anything shows. A new `resetKey` starts again at one batch. A list
 * that scrolls inside its own box names that box as `root`, so the margin counts there.
 * `total` may be a function of the limit, for a list that is itself built only that far.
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
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && grow(), { root: root?.current ?? null, rootMargin: '800px' });
    observer.observe(sentinel);
    return () => observer.disconnect();
  }, [more, limit, batch, root, sentinel]);
  return { limit, more, sentinel: setSentinel };
}
