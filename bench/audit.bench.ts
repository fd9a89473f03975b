// The live audit's costs in chromium with fake capture devices and a Live stand-in:
//  - capture to send: main-thread time from the processor's callback to the send's return,
//    beside a bare loop doing the same conversion on the same samples; and the spacing of the
//    chunks as they reach the stand-in;
//  - playback: the delay from an answer's message to its piece's scheduling, and whether each
//    piece starts exactly where the one before ends;
//  - memory over a session (1 s of the model's speech every 5 s, an interruption every 30 s):
//    heap after collection early in the run and at its end, before opening and after closing,
//    with the number of audio contexts and live tracks throughout. The full run is 10 minutes;
//    AUDIT_SOAK_SECONDS scales it (default 120 s, "minute 1" becoming the first tenth).
// Run: make bench  (or: npx vitest run --config bench/vitest.config.ts bench/audit.bench.ts)
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from '../e2e/browser';
import { buildAuditorPage, toneWav, type AuditorPage } from '../e2e/auditorPage';
import { LiveServer } from '../e2e/host/liveServer';
import { installMediaProbe, probeReport } from '../e2e/mediaProbe';

const SOAK_SECONDS = Number(process.env.AUDIT_SOAK_SECONDS ?? 120);
const wav = join(mkdtempSync(join(tmpdir(), 'kelvado-audio-')), 'tone.wav');
writeFileSync(wav, toneWav(30, 0.3));
const h = useHarness([
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  `--use-file-for-fake-audio-capture=${wav}`,
  '--autoplay-policy=no-user-gesture-required',
  '--js-flags=--expose-gc',
]);

let auditor: AuditorPage;
beforeAll(async () => {
  // The client reaches a loopback Live server over a real socket, so a send costs what it costs.
  auditor = await buildAuditorPage('hosttest');
}, 120_000);
afterAll(() => auditor?.remove());

const q = (xs: number[], p: number) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];
const ms = (x: number) => x.toFixed(3) + ' ms';
const mb = (x: number) => (x / 1048576).toFixed(2) + ' MB';
const line = (label: string, figure: string, floor: string) => console.log(`${label.padEnd(52)} ${figure.padStart(16)}   floor/target ${floor}`);

/** Times the processor's callbacks and every piece's scheduling, from the page's first script on. */
function instrument() {
  const w = window as unknown as { __t: { callbacks: number[]; floor: number[]; messages: number[]; starts: { at: number; when: number; duration: number }[] } };
  w.__t = { callbacks: [], floor: [], messages: [], starts: [] };
  let socket: WebSocket | null = null;
  /** The same work as a chunk's, written out bare: level, clamp, 16-bit little-endian, base64, the message text and its send. */
  const bare = (samples: Float32Array) => {
    const base = (window as unknown as { __KELVADO_TEST_GEMINI_BASE_URL__?: string }).__KELVADO_TEST_GEMINI_BASE_URL__;
    if (!socket && base) socket = new WebSocket(base.replace('http:', 'ws:') + '//ws/floor');
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
    const t = performance.now();
    let sum = 0;
    for (let i = 0; i < samples.length; i++) sum += Math.abs(samples[i]);
    const bytes = new Uint8Array(samples.length * 2);
    const view = new DataView(bytes.buffer);
    for (let i = 0; i < samples.length; i++) view.setInt16(i * 2, Math.trunc(Math.max(-1, Math.min(1, samples[i])) * 32767), true);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x2000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x2000) as unknown as number[]);
    socket.send(JSON.stringify({ realtimeInput: { mediaChunks: [{ mimeType: 'audio/pcm;rate=16000', data: btoa(binary) }] }, level: sum }));
    w.__t.floor.push(performance.now() - t);
  };
  const create = AudioContext.prototype.createScriptProcessor;
  AudioContext.prototype.createScriptProcessor = function (...args: Parameters<typeof create>) {
    const node = create.apply(this, args);
    let handler: ((e: AudioProcessingEvent) => void) | null = null;
    // The floor runs beside each real callback, on the same samples, in alternating order, so
    // both pay the same for a thread that wakes up on a loaded machine.
    let turn = 0;
    const timed = (e: AudioProcessingEvent) => {
      const samples = e.inputBuffer.getChannelData(0);
      const floorFirst = turn++ % 2 === 0;
      if (floorFirst) bare(samples);
      const t = performance.now();
      handler?.(e);
      w.__t.callbacks.push(performance.now() - t);
      if (!floorFirst) bare(samples);
    };
    Object.defineProperty(node, 'onaudioprocess', {
      get: () => handler,
      set: (fn) => {
        handler = fn;
        node.removeEventListener('audioprocess', timed);
        if (fn) node.addEventListener('audioprocess', timed);
      },
    });
    return node;
  };
  // A binary frame's handling starts where the client reads the frame's text.
  const text = Blob.prototype.text;
  Blob.prototype.text = function () {
    w.__t.messages.push(performance.now());
    return text.call(this);
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (when?: number, ...rest: number[]) {
    w.__t.starts.push({ at: performance.now(), when: when ?? 0, duration: this.buffer?.duration ?? 0 });
    return start.call(this, when, ...rest);
  };
}

const server = new LiveServer();
let serverBase = '';
beforeAll(async () => {
  serverBase = await server.start();
});
afterAll(() => server.stop());

/** `seconds` of a 440 Hz tone as one 24 kHz PCM answer piece. */
function answer(seconds: number) {
  const frames = Math.round(seconds * 24000);
  const pcm = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i++) pcm.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / 24000) * 8000), i * 2);
  return { serverContent: { modelTurn: { parts: [{ inlineData: { mimeType: 'audio/pcm;rate=24000', data: pcm.toString('base64') } }] } } };
}

async function open(mode: string) {
  const { page, context } = await h.newPage();
  await installMediaProbe(context);
  await context.addInitScript(instrument);
  await context.addInitScript((base) => ((window as unknown as { __KELVADO_TEST_GEMINI_BASE_URL__: string }).__KELVADO_TEST_GEMINI_BASE_URL__ = base), serverBase);
  await page.goto(auditor.url({ mode, notes: 20 }));
  await listening(page);
  return { page, live: server, client: server.clients[server.clients.length - 1] };
}

it('capture to send and playback scheduling', async () => {
  const { page, live, client } = await open('memorized');
  const first = live.sessionChunks.length;
  await live.waitForChunks(first + 120, 60_000);
  const arrivals = live.sessionChunks.slice(first + 5).map((c) => c.at);
  // Pieces of 0.4 s sent 0.1 s apart: each arrives while the one before still plays.
  for (let i = 0; i < 20; i++) {
    client.send(answer(0.4));
    await page.waitForTimeout(100);
  }
  await page.waitForTimeout(500);
  const t = await page.evaluate(() => (window as unknown as { __t: { callbacks: number[]; floor: number[]; messages: number[]; starts: { at: number; when: number; duration: number }[] } }).__t);
  const callbacks = t.callbacks.slice(5);
  const floor = t.floor.slice(5);
  console.log('\nlive audit: capture to send');
  line(`callback to send, p50 (${callbacks.length} buffers)`, ms(q(callbacks, 0.5)), ms(q(floor, 0.5)) + ' (bare, same samples)');
  line('callback to send, p95', ms(q(callbacks, 0.95)), `${ms(q(floor, 0.95))} (bare); target < 2 ms and < ${ms(1.5 * q(floor, 0.95))}`);
  const gaps = arrivals.slice(1).map((a, i) => a - arrivals[i]);
  line('chunk spacing at the stand-in, mean', ms(gaps.reduce((a, b) => a + b, 0) / gaps.length), '256 ms ± 30 ms');
  line('chunk spacing at the stand-in, p5 / p95', `${q(gaps, 0.05).toFixed(0)} / ${q(gaps, 0.95).toFixed(0)} ms`, '226 / 286 ms');
  const within30 = gaps.filter((g) => Math.abs(g - 256) <= 30).length / gaps.length;
  line('chunk gaps within 256 ± 30 ms', (within30 * 100).toFixed(1) + ' %', '100 %');

  console.log('\nlive audit: playback');
  const delays = t.starts.map((s, i) => s.at - t.messages[t.messages.length - t.starts.length + i]);
  line(`message to scheduled, p50 (${t.starts.length} pieces)`, ms(q(delays, 0.5)), '< 5 ms');
  line('message to scheduled, max', ms(Math.max(...delays)), '< 5 ms');
  const seams = t.starts.slice(1).map((s, i) => s.when - (t.starts[i].when + t.starts[i].duration));
  line('largest seam between pieces (start − end of previous)', (Math.max(...seams.map(Math.abs)) * 1e6).toFixed(3) + ' µs', '0 (back to back)');
  await page.getByRole('button', { name: 'Close' }).click();
});

/** Waits for the session to listen; a page that does not says what it shows instead. */
async function listening(page: Page) {
  const logs: string[] = [];
  page.on('console', (m) => logs.push(m.text()));
  try {
    await page.getByTestId('auditor-heading').filter({ hasText: 'Listening for Answer' }).waitFor();
  } catch (error) {
    throw new Error(`the auditor did not start listening; it shows: ${await page.evaluate(() => document.body.innerText)}; console: ${logs.join(' | ')}`, { cause: error });
  }
}

async function heapAfterGc(page: Page): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = (await cdp.send('Runtime.getHeapUsage')) as { usedSize: number };
  await cdp.detach();
  return usedSize;
}

it.each(['memorized', 'test'])(`memory over a ${SOAK_SECONDS} s session in mode %s`, async (mode) => {
  const { page, context } = await h.newPage();
  await installMediaProbe(context);
  await context.addInitScript((base) => ((window as unknown as { __KELVADO_TEST_GEMINI_BASE_URL__: string }).__KELVADO_TEST_GEMINI_BASE_URL__ = base), serverBase);
  const live = server;
  const chunksBefore = live.sessionChunks.length;
  await page.goto(auditor.url({ mode, notes: 20 }));
  await listening(page);
  // The heap before opening: the same page with the auditor closed and a fresh one opened.
  await page.getByRole('button', { name: 'Close' }).click();
  await page.waitForTimeout(500);
  const beforeOpen = await heapAfterGc(page);
  // Recorded bytes: what the recorder hands over, counted as it does.
  await page.evaluate(() => {
    const w = window as unknown as { __recorded: number };
    w.__recorded = 0;
    let proto = MediaRecorder.prototype;
    while (!Object.getOwnPropertyDescriptor(proto, 'ondataavailable')) proto = Object.getPrototypeOf(proto);
    const real = Object.getOwnPropertyDescriptor(proto, 'ondataavailable')!;
    Object.defineProperty(MediaRecorder.prototype, 'ondataavailable', {
      configurable: true,
      get() {
        return real.get!.call(this);
      },
      set(fn) {
        real.set!.call(this, (e: BlobEvent) => {
          w.__recorded += e.data.size;
          fn?.(e);
        });
      },
    });
    (window as unknown as { auditorOpen: () => void }).auditorOpen();
  });
  await listening(page);
  const started = Date.now();
  const early = SOAK_SECONDS / 10;
  let heapEarly = 0;
  let recordedEarly = 0;
  const counts: { contexts: number; tracks: number }[] = [];
  for (let s = 0; s < SOAK_SECONDS; s++) {
    const client = live.clients[live.clients.length - 1];
    if (s % 5 === 0) client.send(answer(1));
    if (s % 30 === 29) client.send({ serverContent: { interrupted: true } });
    await page.waitForTimeout(Math.max(0, started + (s + 1) * 1000 - Date.now()));
    const r = await probeReport(page);
    counts.push({ contexts: r.openContexts, tracks: r.liveTracks });
    if (s + 1 === Math.round(early)) {
      heapEarly = await heapAfterGc(page);
      recordedEarly = await page.evaluate(() => (window as unknown as { __recorded: number }).__recorded);
    }
  }
  const heapEnd = await heapAfterGc(page);
  const recorded = (await page.evaluate(() => (window as unknown as { __recorded: number }).__recorded)) - recordedEarly;
  await page.getByRole('button', { name: 'Close' }).click();
  await page.waitForTimeout(500);
  const afterClose = await heapAfterGc(page);
  const tracksWanted = mode === 'test' ? 2 : 1;
  console.log(`\nlive audit: memory, mode ${mode}, ${SOAK_SECONDS} s (scaled from 10 minutes), ${live.sessionChunks.length - chunksBefore} chunks sent`);
  line(`JS heap after GC at ${early.toFixed(0)} s ("minute 1")`, mb(heapEarly), '');
  line(`JS heap after GC at ${SOAK_SECONDS} s ("minute 10")`, mb(heapEnd), `${mb(heapEarly)} + 2 MB`);
  line('  growth', mb(heapEnd - heapEarly), mode === 'test' ? `recorded bytes ${mb(recorded)} ± 10 % (blob data lies outside the JS heap)` : '< 2 MB');
  line('JS heap after closing', mb(afterClose), `${mb(beforeOpen)} (before opening) + 2 MB`);
  line('audio contexts open, min / max over the run', `${Math.min(...counts.map((c) => c.contexts))} / ${Math.max(...counts.map((c) => c.contexts))}`, '2 / 2');
  line('live capture tracks, min / max over the run', `${Math.min(...counts.map((c) => c.tracks))} / ${Math.max(...counts.map((c) => c.tracks))}`, `${tracksWanted} / ${tracksWanted}`);
}, SOAK_SECONDS * 1000 + 120_000);
