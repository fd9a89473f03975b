// The write of the saved state in the form kept inside the host (the JSON with every character
// beyond U+007F escaped, when that takes fewer bytes in WebKit's count), at 10,000 notes of mixed
// text, beside its floor measured in the same run: JSON.stringify + localStorage.setItem of the
// same state, which is also what a browser writes.
// Run: make bench  (or: npx vitest run --config bench/vitest.config.ts bench/state-write.bench.ts)
import { it } from 'vitest';
import { useHarness } from '../e2e/browser';
import { iifeScript } from './iifeScript';
import { mixedLibrary } from './library';

const NOTES = 10_000;
const ROUNDS = 25;
const h = useHarness();

it(`state write with ${NOTES} notes of mixed text`, async () => {
  const { page } = await h.newPage();
  await page.goto(h.baseUrl);
  await page.addScriptTag({ content: await iifeScript(new URL('./state-write-page/entry.ts', import.meta.url), 'stateWriteBench', { target: 'es2022' }) });
  const r = await page.evaluate(
    ({ state, rounds }) => {
      const b = (window as unknown as { stateWriteBench: typeof import('./state-write-page/entry') }).stateWriteBench;
      const typed = state as Parameters<typeof b.serializeState>[0];
      const median = (xs: number[]) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
      const KEY = 'zyx_ai_state';
      const own = () => localStorage.setItem(KEY, b.serializeState(typed, true));
      const floor = () => localStorage.setItem(KEY, JSON.stringify(typed));
      own();
      floor();
      const a: number[] = [];
      const f: number[] = [];
      // Alternately, so both see the same state of the engine.
      for (let i = 0; i < rounds; i++) {
        let t = performance.now();
        own();
        a.push(performance.now() - t);
        t = performance.now();
        floor();
        f.push(performance.now() - t);
      }
      const raw = JSON.stringify(typed);
      const written = b.serializeState(typed, true);
      const beyondLatin1 = [...raw].some((c) => c.charCodeAt(0) > 0xff);
      return { own: median(a), floor: median(f), rawChars: raw.length, writtenChars: written.length, rawBytes: raw.length * (beyondLatin1 ? 2 : 1), writtenBytes: written.length };
    },
    { state: mixedLibrary(NOTES), rounds: ROUNDS },
  );
  const ms = (x: number) => x.toFixed(2) + ' ms';
  console.log(
    [
      `library: ${NOTES} notes of mixed text, ${r.rawChars} characters of JSON (${r.rawBytes} bytes in WebKit's count); written inside the host: ${r.writtenChars} characters (${r.writtenBytes} bytes)`,
      `state write in the host's form: median ${ms(r.own)}; floor (JSON.stringify + setItem): median ${ms(r.floor)}; ratio ${(r.own / r.floor).toFixed(2)}`,
    ].join('\n'),
  );
});
