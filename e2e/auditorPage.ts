// The live audit alone on a page of its own (e2e/auditor-page), built once per test file and
// served by a loopback server of its own: a secure context for capture, and on the loopback as
// far as chromium can tell, so it may open sockets to loopback stand-ins.
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';

const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

export interface AuditorPage {
  /** The page's address with the auditor's properties. */
  url(props: Record<string, unknown>): string;
  remove(): Promise<void>;
}

/** `mode` "hosttest" keeps the client's loopback base address (`__KELVADO_TEST_GEMINI_BASE_URL__`). */
export async function buildAuditorPage(mode = 'production'): Promise<AuditorPage> {
  const outDir = await mkdtemp(join(tmpdir(), 'kelvado-auditor-page-'));
  // Production React whatever the mode (the test runner sets NODE_ENV to "test").
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  await build({
    configFile: false,
    mode,
    root: fileURLToPath(new URL('./auditor-page', import.meta.url)),
    base: '/auditor/',
    logLevel: 'warn',
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true, target: 'es2022' },
  }).finally(() => (process.env.NODE_ENV = nodeEnv));
  const server = createServer(async (req, res) => {
    const path = new URL(req.url ?? '/', 'http://localhost').pathname.replace(/^\/auditor\/?/, '');
    const file = join(outDir, path === '' ? 'index.html' : path);
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/auditor/`;
  return {
    url: (props) => `${base}#${encodeURIComponent(JSON.stringify(props))}`,
    async remove() {
      await new Promise((ok) => server.close(ok));
      await rm(outDir, { recursive: true, force: true });
    },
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
