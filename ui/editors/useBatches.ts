import { useEffect, useRef, useState, type RefObject } from 'react';

/** Entries mounted at first, and added each time the end of the list scrolls into view. */
export const BATCH = 50;

/**
 * Mounts a long list a batch at a time: a keystroke that matches thousands of blocks, or
 * an import that links hundreds, stays quick. `root` is the scrolling element that shows
 * the list, when it is not the window.
 */
export function useBatches<T>(items: readonly T[], root?: RefObject<Element | null>) {
  const [shown, setShown] = useState({ items, count: BATCH });
  const count = shown.items === items ? shown.count : BATCH;
  const sentinel = useRef<HTMLLIElement>(null);
  useEffect(() => {
    const el = sentinel.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setShown({ items, count: count + BATCH }), {
      root: root?.current ?? null,
      rootMargin: '200px',
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [items, count, root]);
  return { count, sentinel, more: count < items.length };
}
