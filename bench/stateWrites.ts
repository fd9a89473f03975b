// Times every write of the saved state in a page: the serialisation that feeds it and the
// storage call. The page reads `window.__writes` (one figure per write, in ms) and
// `window.__lastWriteEnd` (when the latest write ended, on the page's clock).
import type { BrowserContext } from 'playwright-core';

export async function timeStateWrites(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const w = window as unknown as { __writes: number[]; __lastWriteEnd: number };
    w.__writes = [];
    w.__lastWriteEnd = 0;
    const stringify = JSON.stringify;
    let lastStringify = 0;
    JSON.stringify = function (...args: Parameters<typeof JSON.stringify>) {
      const t = performance.now();
      const out = stringify.apply(JSON, args);
      lastStringify = performance.now() - t;
      return out;
    } as typeof JSON.stringify;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key: string, value: string) {
      const t = performance.now();
      setItem.call(this, key, value);
      if (key === 'zyx_ai_state') {
        w.__lastWriteEnd = performance.now();
        w.__writes.push(lastStringify + w.__lastWriteEnd - t);
      }
    };
  });
}
