// The protocol viewer and the project workspace on the built page, outside hosts answered by routes.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './browser';
import { note } from './layoutViews';

const KEY = 'zyx_ai_state';
const h = useHarness();


const media = (id: string, type: string, path: string, name: string) => ({ id, type, path, name });

function library() {
  const notes = [
    note('a1', { name: 'Photon', description: 'A quantum of light', tags: ['light'], topic: 'Physics' }),
    note('a2', { name: 'Lens', topic: 'Optics' }),
    note('b1', { name: 'Optics', description: 'Bending light', component: 'B', path: 'B', assetIds: ['a1', 'a2'], subBlockIds: ['b2'] }),
    note('b2', { name: 'Quanta', component: 'B', path: 'B', assetIds: ['a1'], subBlockIds: ['b1'] }),
    note('c1', { name: 'Light protocol', component: 'C', path: 'C' }),
    note('p1', { name: 'Light project', component: 'D', path: 'D', linkedNoteIds: ['a1', 'a2'], assignments: {}, status: 'active' }),
  ];
  const sheet = {
    id: 'c1',
    name: 'Light protocol',
    path: 'C/Sheets/2025-01-31',
    intent: { statement: 'See clearly', mission: 'Learn optics', vision: 'Sharp eyes', questions: [{ question: 'Why?', answer: '' }] },
    blocks: ['b1', 'gone'],
    media: [
      media('m1', 'website', 'https://www.youtube.com/watch?v=abc123&t=42', 'Lecture page'),
      media('m2', 'youtube', 'https://youtu.be/xyz789', 'Short link'),
      media('m3', 'website', 'javascript:alert(document.domain)', 'Script address'),
      media('m4', 'video', '/home/user/clip.mp4', 'Local clip'),
      media('m5', 'website', 'https://evil.test/escape', 'Escaping page'),
    ],
    delivery: { name: 'Light project' },
  };
  return {
    notes: Object.fromEntries(notes.map((n) => [n.id, n])),
    cSheets: { c1: sheet },
    folders: ['A', 'B', 'C', 'D', 'E'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: { useDirectSync: false, componentPaths: {}, enableAI: false },
  };
}

async function openProtocol(page: Page) {
  await page.goto(h.baseUrl);
  await page.getByRole('button', { name: /Light protocol/ }).click();
  await page.getByText('C-Sheet Control Node').waitFor();
}

const previewBody = (page: Page) => page.getByTestId('preview-body');
const closePreview = (page: Page) => page.getByRole('button', { name: 'Close preview' }).click();

describe('protocol viewer', () => {
  it('shows the tree with its cycle cut, and the details of a concept at every row while one is pointed at', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: JSON.stringify(library()) } });
    await openProtocol(page);
    await expect(page.getByTestId('root-count').textContent()).resolves.toBe('2 Root Blocks');
    const blocks = page.getByTestId('block-tree').locator('[data-block-id]');
    await expect(blocks.evaluateAll((els) => els.map((e) => `${e.getAttribute('data-depth')}:${e.getAttribute('data-block-id')}`))).resolves.toEqual([
      '0:b1',
      '1:b2',
    ]);
    const rows = page.locator('[data-asset-id="a1"]');
    await expect(rows.count()).resolves.toBe(2);
    await rows.first().hover();
    await expect(page.getByTestId('asset-details').count()).resolves.toBe(2);
    await expect(page.getByTestId('asset-details').first().textContent()).resolves.toContain('A quantum of light#light');
    await page.getByRole('heading', { name: 'Light protocol' }).hover();
    await expect(page.getByTestId('asset-details').count()).resolves.toBe(0);
  });

  it('frames website and YouTube addresses in their embed form, sandboxed; a javascript: address is not framed', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: JSON.stringify(library()) } });
    const framed: string[] = [];
    await page.route(/youtube\.com/, (route) => {
      framed.push(route.request().url());
      return route.fulfill({ status: 200, contentType: 'text/html', body: '<p>video</p>' });
    });
    await openProtocol(page);

    await page.getByRole('button', { name: /Lecture page/ }).click();
    const frame = previewBody(page).locator('iframe');
    await expect(frame.getAttribute('src')).resolves.toBe('https://www.youtube.com/embed/abc123?t=42');
    await expect(frame.getAttribute('sandbox')).resolves.not.toContain('allow-top-navigation');
    await expect(page.getByTestId('website-hint').textContent()).resolves.toBe('Note: If blocked, use "Open in Browser" ↗');
    await expect.poll(() => framed).toContain('https://www.youtube.com/embed/abc123?t=42');
    await closePreview(page);

    await page.getByRole('button', { name: /Short link/ }).click();
    await expect(previewBody(page).locator('iframe').getAttribute('src')).resolves.toBe('https://youtube.com/embed/xyz789');
    await closePreview(page);

    const dialogs: string[] = [];
    page.on('dialog', (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    await page.getByRole('button', { name: /Script address/ }).click();
    await previewBody(page).getByRole('alert').waitFor();
    await expect(previewBody(page).locator('iframe').count()).resolves.toBe(0);
    await page.waitForTimeout(200);
    expect(dialogs).toEqual([]);
  });

  it('a framed page cannot navigate the application window', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: JSON.stringify(library()) } });
    await page.route('https://evil.test/**', (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: '<script>try { top.location.href = "https://evil.test/owned"; } catch (e) {} window.ranScript = 1;</script>' }),
    );
    await openProtocol(page);
    const app = page.url();
    await page.getByRole('button', { name: /Escaping page/ }).click();
    await expect.poll(() => page.frames().some((f) => f.url() === 'https://evil.test/escape')).toBe(true);
    const child = page.frames().find((f) => f.url() === 'https://evil.test/escape')!;
    await expect.poll(() => child.evaluate(() => (window as unknown as { ranScript?: number }).ranScript)).toBe(1);
    await page.waitForTimeout(300);
    expect(page.url()).toBe(app);
    await page.getByText('Previewing Resource').waitFor();
  });

  it('a local file shows the load error in a browser', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: JSON.stringify(library()) } });
    const errors: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error') errors.push(m.text());
    });
    await openProtocol(page);
    await page.getByRole('button', { name: /Local clip/ }).click();
    await previewBody(page).getByText('Could not load file. It may be too large or locked.').waitFor();
    await expect(previewBody(page).textContent()).resolves.toBe('Could not load file. It may be too large or locked.');
    await expect(previewBody(page).locator('video').count()).resolves.toBe(0);
    await expect(page.getByTestId('preview-path').textContent()).resolves.toBe('/home/user/clip.mp4');
    expect(errors.some((e) => e.startsWith('Failed to load local file:'))).toBe(true);
  });
});

describe('project workspace', () => {
  it('a real drag sorts a concept into a bucket, kept across a reload; a file dropped on a bucket leaves the page in place', async () => {
    const { page } = await h.newPage({ storage: { [KEY]: JSON.stringify(library()) } });
    await page.goto(h.baseUrl);
    await page.getByText('Light project').first().click();
    await page.getByText('D - Project Delivery Node').waitFor();
    const source = page.getByTestId('source-list');
    await source.getByText('Photon').dragTo(page.locator('[data-bucket="understood"]'));
    await page.locator('[data-bucket="understood"]').getByText('Understand with AI').waitFor();
    const saved = await page.evaluate((k) => JSON.parse(localStorage.getItem(k)!).notes.p1.assignments, KEY);
    expect(saved).toEqual({ a1: 'understood' });

    const url = page.url();
    const prevented = await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['hello'], 'note.txt', { type: 'text/plain' }));
      const bucket = document.querySelector('[data-bucket="memorized"]')!;
      bucket.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt }));
      const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt });
      bucket.dispatchEvent(drop);
      return drop.defaultPrevented;
    });
    expect(prevented).toBe(true);
    expect(page.url()).toBe(url);

    await page.reload();
    await page.getByText('Light project').first().click();
    await page.locator('[data-bucket="understood"]').getByText('Photon').waitFor();
  });
});
