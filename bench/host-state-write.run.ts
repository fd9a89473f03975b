// The write of the saved state inside the real host, where WebKit counts local storage in bytes:
// the page's form (serializeState, escaped beyond U+007F when that takes fewer bytes) beside its
// floor measured in the same run, JSON.stringify + localStorage.setItem of the same state. At
// 10,000 notes of mixed text the raw JSON (two bytes a character) passes the quota, so the floor
// is measured at 5,000 notes, where both fit; the page's form is measured at both.
// Run: make bench-host  (or: KELVADO_VITEST_CONFIG=bench/host.vitest.config.ts bash e2e/host/run.sh bench/host-state-write.run.ts)
import { it } from 'vitest';
import { openApp, tempHome } from '../e2e/host/webdriver';
import { iifeScript } from './iifeScript';
import { mixedLibrary } from './library';

const ROUNDS = 15;

it('host state write', async () => {
  const app = await openApp(tempHome());
  try {
    await app.cmd('POST', '/timeouts', { script: 600_000 });
    const script = await iifeScript(new URL('./state-write-page/entry.ts', import.meta.url), 'stateWriteBench', { target: 'es2022' });
    await app.exec(`${script}\nwindow.stateWriteBench = stateWriteBench; return 1;`);
    const rows: string[] = [];
    for (const notes of [5_000, 10_000]) {
      const r = await app.exec<{ own: number; floor: number | null; chars: number; written: number }>(
        `const [state, rounds] = arguments;
         const KEY = 'zyx_ai_state';
         const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
         const own = () => localStorage.setItem(KEY, window.stateWriteBench.serializeState(state, true));
         const floor = () => localStorage.setItem(KEY, JSON.stringify(state));
         let floorFits = true;
         try { floor(); } catch { floorFits = false; }
         own();
         const a = [], f = [];
         for (let i = 0; i < rounds; i++) {
           let t = performance.now();
           own();
           a.push(performance.now() - t);
           if (!floorFits) continue;
           t = performance.now();
           floor();
           f.push(performance.now() - t);
         }
         return { own: median(a), floor: floorFits ? median(f) : null, chars: JSON.stringify(state).length, written: window.stateWriteBench.serializeState(state, true).length };`,
        mixedLibrary(notes),
        ROUNDS,
      );
      const floor = r.floor === null ? 'refused by the quota' : `median ${r.floor.toFixed(2)} ms; ratio ${(r.own / r.floor).toFixed(2)}`;
      rows.push(`${notes} notes (${r.chars} characters of JSON, written ${r.written}): page's form median ${r.own.toFixed(2)} ms; floor (JSON.stringify + setItem) ${floor}`);
    }
    console.log(['state write inside the host:', ...rows].join('\n'));
  } finally {
    await app.close();
  }
});
