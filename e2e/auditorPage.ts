// The live audit alone on a page of its own (e2e/auditor-page), built once per test file and
// served under the harness's loopback address, so capture works (a secure context).
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BrowserContext } from 'playwright-core';

const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

export interface AuditorPage {
  /** Serves the page under `${baseUrl}auditor/` in this context. */
  serve(context: BrowserContext, baseUrl: string): Promise<void>;
  url(baseUrl: string, props: Record<string, unknown>): string;
  remove(): Promise<void>;
}

export async function buildAuditorPage(): Promise<AuditorPage> {
  const outDir = await mkdtemp(join(tmpdir(), 'kelvado-auditor-page-'));
  await build({
    configFile: false,
    root: fileURLToPath(new URL('./auditor-page', import.meta.url)),
    base: '/auditor/',
    logLevel: 'warn',
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true, target: 'es2022' },
  });
  return {
    async serve(context, baseUrl) {
      await context.route(`${baseUrl}auditor/**`, async (route) => {
        const path = new URL(route.request().url()).pathname.replace(/^\/auditor\/?/, '');
        const file = join(outDir, path === '' ? 'index.html' : path);
        route.fulfill({ status: 200, contentType: TYPES[extname(file)] ?? 'application/octet-stream', body: await readFile(file) });
      });
    },
    url: (baseUrl, props) => `${baseUrl}auditor/#${encodeURIComponent(JSON.stringify(props))}`,
    remove: () => rm(outDir, { recursive: true, force: true }),
  };
}

/** A 48 kHz mono 16-bit WAV of a 440 Hz tone, for chromium's fake microphone. */
export function toneWav(seconds: number, amplitude: number): Buffer {
  const rate = 48000;
  const frames = rate * seconds;
  const b = Buffer.alloc(44 + frames * 2);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + frames * 2, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36);
  b.writeUInt32LE(frames * 2, 40);
  for (let i = 0; i < frames; i++) b.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * amplitude * 32767), 44 + i * 2);
  return b;
}
