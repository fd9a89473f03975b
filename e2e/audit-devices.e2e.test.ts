// The live assessment in chromium without usable capture devices (no fake devices: this
// machine has no microphone or camera), started with the real mouse at the opening sizes:
// the user is told what is missing and what to do, and no connection is opened.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { useHarness } from './browser';
import { note } from './layoutViews';
import { LiveStandIn } from './liveStandIn';
import { STATE_KEY } from './pageTools';

// Without fake devices chromium finds none (this machine has no microphone or camera), also
// when the page may use them; with fake ones and no permission given, it refuses them.
const bare = useHarness();
const refusing = useHarness(['--use-fake-device-for-media-stream']);

const library = JSON.stringify({
  notes: {
    a1: note('a1', { name: 'Entropy', topic: 'Physics' }),
    d1: note('d1', { name: 'Thermo', path: 'D', component: 'D', linkedNoteIds: ['a1'], assignments: { a1: 'memorized' } }),
  },
  cSheets: {},
  folders: ['A', 'B', 'C', 'D', 'E'],
  activeView: 'DASHBOARD',
  dashboardLogoUrl: null,
  settings: { useDirectSync: false, componentPaths: { A: 'A' }, enableAI: true, apiKey: 'KEY' },
});

/** A real pointer click in the middle of what the locator finds, scrolled into view first. */
async function click(target: Locator) {
  await target.scrollIntoViewIfNeeded();
  const box = (await target.boundingBox())!;
  await target.page().mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

async function openSession(page: Page, kind: 'vault test' | 'learning session') {
  if (kind === 'vault test') return click(page.getByRole('button', { name: /Full Vault Test/ }));
  // the project's row in the dashboard's deliveries, then its bucket's audit
  await click(page.getByText('Thermo', { exact: true }).first());
  await click(page.getByRole('button', { name: /Memorize with AI/ }));
}

const sizes = [
  [800, 600],
  [1280, 900],
] as const;

const cases = [
  ['vault test', 'no device present', /^No microphone or camera was found\. .*connect a microphone and a camera, then press Retry\.$/],
  ['learning session', 'no device present', /^No microphone was found\. Connect a microphone.*then press Retry\.$/],
  ['vault test', 'the permission refused', /^The microphone and camera may not be used here\. .*allow access to both .*then press Retry\.$/],
  ['learning session', 'the permission refused', /^The microphone may not be used here\. Allow microphone access .*then press Retry\.$/],
] as const;


describe('a session without a capture device', () => {
  for (const [width, height] of sizes) {
    it.each(cases)(`at ${width} × ${height}, the %s with %s says so, and opens no connection`, async (kind, devices, message) => {
      const h = devices === 'no device present' ? bare : refusing;
      const { page, context } = await h.newPage({ width, height, storage: { [STATE_KEY]: library } });
      if (devices === 'no device present') await context.grantPermissions(['microphone', 'camera'], { origin: new URL(h.baseUrl).origin });
      const live = await LiveStandIn.on(page);
      await page.goto(h.baseUrl);
      await openSession(page, kind);
      const error = page.getByTestId('auditor-error');
      await error.waitFor();
      expect(await error.textContent()).toMatch(message);
      await expect(page.getByText('Requested device not found').count()).resolves.toBe(0);
      // the whole message and the way on are on screen, not cut off
      const card = (await page.getByTestId('auditor-card').boundingBox())!;
      const retry = (await page.getByRole('button', { name: 'Retry' }).boundingBox())!;
      expect(card.y + card.height).toBeLessThanOrEqual(height);
      expect(retry.y + retry.height).toBeLessThanOrEqual(card.y + card.height);
      await page.waitForTimeout(300);
      expect(live.sockets).toHaveLength(0);
    });
  }
});
