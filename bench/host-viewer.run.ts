// The protocol viewer's preview of a 100 MB local video inside the host: from choosing the
// row until the player has its object address (target < 2 s), beside a direct read of the
// same file by this process and the bare bridge read of it inside the page, in one run.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { it } from 'vitest';
import { openApp, tempHome } from '../e2e/host/webdriver';

const SIZE = 100 * 1000 * 1000;
const RUNS = 5;
const T = '2025-01-31T09:05:00.000Z';
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

it('host figures of the protocol viewer', async () => {
  const home = tempHome();
  const video = join(home, 'lecture.mp4');
  writeFileSync(video, Buffer.alloc(SIZE, 7));
  const state = {
    notes: { c1: { id: 'c1', name: 'Video protocol', description: '', path: 'C', component: 'C', tags: [], createdAt: T, modifiedAt: T } },
    cSheets: {
      c1: {
        id: 'c1',
        name: 'Video protocol',
        path: 'C/Sheets/2025-01-31',
        intent: { statement: '', mission: '', vision: '', questions: [] },
        blocks: [],
        media: [{ id: 'v', type: 'video', path: video, name: 'Lecture video' }],
        delivery: { name: '' },
      },
    },
    folders: ['A', 'B', 'C', 'D', 'E'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: { useDirectSync: true, componentPaths: {}, enableAI: false },
  };

  const app = await openApp(home);
  try {
    await app.cmd('POST', '/timeouts', { script: 300_000 });
    await app.exec('localStorage.setItem("zyx_ai_state", arguments[0]); location.reload(); return 1', JSON.stringify(state));
    await app.waitFor<boolean>('return [...document.querySelectorAll("button")].some((b) => b.textContent.includes("Video protocol"))', (v) => v);
    await app.exec('[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Video protocol")).click(); return 1');
    await app.waitFor<boolean>('return document.body.textContent.includes("Lecture video")', (v) => v);

    const preview: number[] = [];
    const bridge: number[] = [];
    const direct: number[] = [];
    for (let i = 0; i < RUNS; i++) {
      const r = await app.execAsync<{ ms: number; size: number } | { error: string }>(
        `const done = arguments[0];
         const row = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Lecture video'));
         const ready = () => document.querySelector('[data-testid=preview-body] video[src^="blob:"]');
         const failed = () => document.querySelector('[data-testid=preview-body] [role=alert]');
         const t0 = performance.now();
         const observer = new MutationObserver(() => {
           if (failed()) { observer.disconnect(); return done({ error: failed().textContent }); }
           const v = ready();
           if (!v) return;
           const ms = performance.now() - t0;
           observer.disconnect();
           fetch(v.src).then((r) => r.blob()).then((b) => {
             document.querySelector("[aria-label='Close preview']").click();
             done({ ms, size: b.size });
           });
         });
         observer.observe(document.body, { subtree: true, childList: true, attributes: true });
         row.click();`,
      );
      if ('error' in r) throw new Error(`the preview failed: ${r.error}`);
      if (r.size !== SIZE) throw new Error(`the preview held ${r.size} bytes`);
      preview.push(r.ms);

      bridge.push(
        await app.execAsync<number>(
          `const [path, done] = arguments;
           const t0 = performance.now();
           window.__KELVADO_BRIDGE__.invoke('fileReadBytes', { path }).then((b) => done(b.length === ${SIZE} ? performance.now() - t0 : -1));`,
          video,
        ),
      );

      const t = performance.now();
      const bytes = readFileSync(video);
      direct.push(performance.now() - t);
      if (bytes.length !== SIZE) throw new Error('short direct read');
    }

    const rows: [string, string][] = [
      ['100 MB local video: choosing the row to the player\'s object address (median ms, target < 2000)', median(preview).toFixed(0)],
      ['100 MB bare fileReadBytes through the bridge inside the page (median ms)', median(bridge).toFixed(0)],
      ['100 MB direct read of the same file by a process, floor (median ms)', median(direct).toFixed(0)],
      ['ratio preview / direct read', (median(preview) / median(direct)).toFixed(1)],
    ];
    const width = Math.max(...rows.map(([k]) => k.length));
    console.log('\n' + rows.map(([k, v]) => `${k.padEnd(width)}  ${v}`).join('\n') + '\n');
  } finally {
    await app.close();
  }
});
