// A stand-in for the browser's screen observer, so a test decides when the end of a long list comes into view.
import { vi } from 'vitest';

/** Puts the stand-in in place (undo with `vi.unstubAllGlobals()`); the function returned tells the latest observer whether its target is on the screen. */
export function stubIntersectionObserver(): (hit: boolean) => void {
  let notify: (hit: boolean) => void = () => {};
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      constructor(cb: (entries: { isIntersecting: boolean }[]) => void) {
        notify = (hit) => cb([{ isIntersecting: hit }]);
      }
      observe() {}
      disconnect() {}
    },
  );
  return (hit) => notify(hit);
}
