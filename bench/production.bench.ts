// Production builds in chromium, each figure beside its floor from the same run:
// - prepareProjectData plus the file text for a project of 2,000 linked, assigned notes
//   (100 blocks × 20 assets, in a library of 10,000 notes) against JSON.stringify(payload, null, 2)
//   of the finished package (target: within 1.5 times); the same at 4,000 notes (target: within
//   2.2 times the 2,000 figure);
// - on the built page, the click on "Build Delivery" to the download's start against a bare
//   download of the same text (target: within 1.5 times).
// Run: make bench  (or: npx vitest run --config bench/vitest.config.ts bench/production.bench.ts)
import { it } from 'vitest';
import { useHarness } from '../e2e/browser';
import { iifeScript } from './iifeScript';
import { productionBenchLibrary } from './productionLibrary';

const ROUNDS = 15;
const h = useHarness();
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x: number) => x.toFixed(2) + ' ms';

it('production build costs', async () => {
  // The production service alone, as one script the page can run.
  const script = await iifeScript(new URL('../ui/services/productionService.ts', import.meta.url), '__production', { fileName: 'production' });
  const small = productionBenchLibrary(10_000, 100);
  const large = productionBenchLibrary(20_000, 200);
  const { page } = await h.newPage({ storage: { zyx_ai_state: JSON.stringify(small) } });
  await page.goto(h.baseUrl);
  await page.addScriptTag({ content: script });

  const measure = (library: typeof small) =>
    page.evaluate(
      ({ library, rounds }) => {
        const { prepareProjectData, productionFileText } = (window as unknown as { __production: typeof import('../ui/services/productionService') }).__production;
        const project = library.notes['bench-project'] as never;
        const build: number[] = [];
        const floor: number[] = [];
        let size = 0;
        for (let i = 0; i < rounds; i++) {
          let t = performance.now();
          const payload = prepareProjectData(project, library.notes as never, library.cSheets as never, 'German', 'script');
          const text = productionFileText(payload);
          build.push(performance.now() - t);
          t = performance.now();
          size = JSON.stringify(payload, null, 2).length;
          floor.push(performance.now() - t);
          void text;
        }
        return { build, floor, size };
      },
      { library, rounds: ROUNDS },
    );
  const at2000 = await measure(small);
  const at4000 = await measure(large);

  // The click on "Build Delivery" to the download link's click, against a bare download of the same text.
  page.on('dialog', (d) => void d.accept());
  await page.evaluate(() => {
    const w = window as unknown as { __clicked: number; __lastBlob: Blob | null };
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      if (this.download) w.__clicked = performance.now();
      return click.call(this);
    };
    const createObjectURL = URL.createObjectURL;
    URL.createObjectURL = (blob: Blob | MediaSource) => ((w.__lastBlob = blob as Blob), createObjectURL(blob));
  });
  const clicks: number[] = [];
  const bare: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    await page.getByTitle('Build Delivery (Production)').first().click();
    const studio = page.getByRole('dialog', { name: 'Production Studio' });
    await studio.waitFor();
    clicks.push(
      await page.evaluate(async () => {
        const w = window as unknown as { __clicked: number };
        w.__clicked = 0;
        const button = [...document.querySelectorAll<HTMLButtonElement>('[role=dialog] button')].find((b) => b.textContent?.trim() === 'Build Delivery')!;
        const t0 = performance.now();
        button.click();
        while (!w.__clicked) await new Promise((r) => setTimeout(r, 0));
        return w.__clicked - t0;
      }),
    );
    await studio.waitFor({ state: 'hidden' });
    bare.push(
      await page.evaluate(async () => {
        const w = window as unknown as { __clicked: number; __lastBlob: Blob };
        const text = await w.__lastBlob.text();
        const t0 = performance.now();
        const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
        const a = document.createElement('a');
        a.href = url;
        a.download = 'bare.json';
        document.body.appendChild(a);
        a.click();
        a.remove();
        URL.revokeObjectURL(url);
        return w.__clicked - t0;
      }),
    );
    await page.waitForTimeout(600); // the closing message
  }

  const rows: [string, string][] = [
    [`package of 2,000 notes (${(at2000.size / 1e6).toFixed(2)} M chars): prepareProjectData + file text`, ms(median(at2000.build))],
    ['  floor: JSON.stringify(payload, null, 2) of the finished package', ms(median(at2000.floor))],
    ['  ratio (target ≤ 1.5)', (median(at2000.build) / median(at2000.floor)).toFixed(2)],
    [`package of 4,000 notes (${(at4000.size / 1e6).toFixed(2)} M chars): prepareProjectData + file text`, ms(median(at4000.build))],
    ['  floor: JSON.stringify(payload, null, 2) of the finished package', ms(median(at4000.floor))],
    ['  ratio 4,000 / 2,000 (target ≤ 2.2)', (median(at4000.build) / median(at2000.build)).toFixed(2)],
    ['click on "Build Delivery" to the download\'s start (2,000 notes, 10,000 in the library)', ms(median(clicks))],
    ['  floor: a bare download of the same text', ms(median(bare))],
    ['  ratio (target ≤ 1.5)', (median(clicks) / median(bare)).toFixed(2)],
  ];
  const width = Math.max(...rows.map(([k]) => k.length));
  console.log('\n' + rows.map(([k, v]) => `${k.padEnd(width)}  ${v}`).join('\n') + '\n');
});
