// Shared harness of the browser end-to-end runs: one static server over dist/ and a
// headless chromium per test file, each test in a fresh context (so fresh local storage).
import { afterAll, beforeAll } from 'vitest';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import type { Server } from 'node:http';
import type { AddressInfo } from 'node:net';
// @ts-expect-error plain ESM script without types
import { startServer } from '../scripts/serve-dist.mjs';

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Harness {
  baseUrl: string;
  browser: Browser;
  newPage(opts?: { width?: number; height?: number; storage?: Record<string, string> }): Promise<{ page: Page; context: BrowserContext }>;
  close(): Promise<void>;
}

/** `extraArgs` are added to the flags (fake capture devices, for instance). */
export async function startHarness(extraArgs: string[] = []): Promise<Harness> {
  const server: Server = await startServer(0);
  const baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: [...CHROMIUM_FLAGS, ...extraArgs] });
  const contexts: BrowserContext[] = [];
  return {
    baseUrl,
    browser,
    async newPage({ width = 1280, height = 800, storage } = {}) {
      const context = await browser.newContext({ viewport: { width, height } });
      contexts.push(context);
      // The web font is an outside host: answer it empty so runs never wait on the network.
      await context.route(/^https?:\/\/(?!127\.0\.0\.1)/, (route) => route.fulfill({ status: 200, body: '' }));
      if (storage) {
        await context.addInitScript((entries) => {
          if (sessionStorage.getItem('__seeded')) return;
          for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
          sessionStorage.setItem('__seeded', '1');
        }, storage);
      }
      const page = await context.newPage();
      return { page, context };
    },
    async close() {
      for (const c of contexts) await c.close().catch(() => {});
      await browser.close();
      await new Promise((ok) => server.close(ok));
    },
  };
}

/** One harness for the test file: started before its tests, closed after them. */
export function useHarness(extraArgs: string[] = []): Harness {
  const h = {} as Harness;
  beforeAll(async () => {
    Object.assign(h, await startHarness(extraArgs));
  });
  afterAll(async () => {
    await h.close?.();
  });
  return h;
}
