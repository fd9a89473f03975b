import { useEffect, useRef, useState, type RefObject } from 'react';

/** Entries mounted at first, and added each time the end of the list scrolls into view. */
export const BATCH = 50;

/**
 * Mounts a long list a batch at a time: a keystroke that matches thousands of blocks, or
 * an import that links hundreds, stays quick. `root` is the scrolling element that shows
 * the list, when it is not the window; `size` is the batch and `rootMargin` how near the end
 * comes before the next batch mounts.
 */
export function useBatches<T>(items: readonly T[], root?: RefObject<Element | null>, { size = BATCH, rootMargin = '200px' } = {}) {
  const [shown, setShown] = useState({ items, count: size });
  const count = shown.items === items ? shown.count : size;
  const sentinel = useRef<HTMLLIElement>(null);
  useEffect(() => {
    const el = sentinel.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setShown({ items, count: count + size }), {
      root: root?.current ?? null,
      rootMargin,
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [items, count, root, size, rootMargin]);
  return { count, sentinel, more: count < items.length };
}
