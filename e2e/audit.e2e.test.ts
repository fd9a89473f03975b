// The live knowledge audit in chromium with fake capture devices, against a stand-in of the
// Live service on its real address.
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useHarness } from './browser';
import { buildAuditorPage, toneWav, type AuditorPage } from './auditorPage';
import { LiveStandIn, type StandInOptions } from './liveStandIn';
import { installMediaProbe, probeReport, type ProbeOptions } from './mediaProbe';

/** What the page still holds: live tracks, open audio contexts, sockets neither side closed. */
async function left(page: Page, live: LiveStandIn) {
  return { ...(await probeReport(page)), openSockets: live.open };
}

const wav = join(mkdtempSync(join(tmpdir(), 'kelvado-audio-')), 'tone.wav');
writeFileSync(wav, toneWav(20, 0.3));
const h = useHarness([
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  `--use-file-for-fake-audio-capture=${wav}%noloop`,
  '--autoplay-policy=no-user-gesture-required',
]);

let auditor: AuditorPage;
beforeAll(async () => {
  auditor = await buildAuditorPage();
}, 120_000);
afterAll(() => auditor?.remove());

const heading = (page: Page) => page.getByTestId('auditor-heading');
const nothingLeft = { liveTracks: 0, openContexts: 0, openSockets: 0 };

function library(n: number, settings: Record<string, unknown>) {
  const notes = Object.fromEntries(
    Array.from({ length: n }, (_, i) => [
      `a${i}`,
      { id: `a${i}`, name: `Atomic ${i}`, description: `Fact ${i}`, path: 'A', component: 'A', tags: [], topic: 'Physics', createdAt: '2025-01-01T00:00:00.000Z', modifiedAt: '2025-01-01T00:00:00.000Z' },
    ]),
  );
  return JSON.stringify({
    notes,
    cSheets: {},
    folders: ['A', 'B', 'C', 'D', 'E'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: { useDirectSync: false, componentPaths: { A: 'A' }, enableAI: true, apiKey: 'KEY', ...settings },
  });
}

async function vaultTest(settings: Record<string, unknown> = {}, standIn: StandInOptions = {}, probe: ProbeOptions = {}) {
  const { page, context } = await h.newPage({ storage: { zyx_ai_state: library(12, settings) } });
  await installMediaProbe(context, probe);
  const live = await LiveStandIn.on(page, standIn);
  const logs: string[] = [];
  page.on('console', (m) => logs.push(`${m.type()} ${m.text()}`));
  await page.goto(h.baseUrl);
  await page.getByRole('button', { name: /Full Vault Test/ }).click();
  return { page, live, logs };
}

async function session(props: Record<string, unknown>, standIn: StandInOptions = {}, probe: ProbeOptions = {}) {
  const { page, context } = await h.newPage();
  await installMediaProbe(context, probe);
  const live = await LiveStandIn.on(page, standIn);
  const logs: string[] = [];
  page.on('console', (m) => logs.push(`${m.type()} ${m.text()}`));
  await page.goto(auditor.url(props));
  return { page, live, logs };
}

const closeAuditor = (page: Page) => page.getByRole('button', { name: 'Close' }).click();

describe('the vault test', () => {
  it('streams the microphone, plays the answer, records, and saves a WebM of camera and voices', async () => {
    const { page, live } = await vaultTest();
    await heading(page).filter({ hasText: 'Listening for Answer' }).waitFor();
    expect(live.urls[0]).toMatch(/\?key=KEY$/);
    const setup = live.setups[0];
    expect(setup.model).toBe('models/gemini-2.5-flash-native-audio-preview-09-2025');
    expect(setup.generationConfig?.responseModalities).toEqual(['AUDIO']);
    expect(setup.generationConfig?.speechConfig).toEqual({ voiceConfig: { prebuiltVoiceConfig: { voiceName: 'Zephyr' } } });
    const instruction = setup.systemInstruction?.parts?.[0]?.text ?? '';
    expect(instruction).toContain('You are a professional AI Knowledge Auditor for "Total Vault Assessment".');
    expect(instruction).toContain('Hello, you have 12 atomics in your vault, primarily in Physics.');
    expect(instruction).toContain('      CONTEXT:\n      - Atomic 0: Fact 0\n- Atomic 1: Fact 1');

    await live.waitForChunks(10);
    const chunks = live.chunks.slice(2, 10);
    expect(chunks.every((c) => c.data.length === 10924 && c.mimeType === 'audio/pcm;rate=16000')).toBe(true);
    const gaps = chunks.slice(1).map((c, i) => c.at - chunks[i].at);
    const mean = gaps.reduce((a, b) => a + b, 0) / gaps.length;
    expect(mean).toBeGreaterThan(200);
    expect(mean).toBeLessThan(320);

    const preview = page.getByTestId('camera-preview');
    expect(await preview.evaluate((v: HTMLVideoElement) => [v.muted, v.srcObject instanceof MediaStream, getComputedStyle(v).scale])).toEqual([true, true, '-1 1']);

    live.sendAudio(0.6);
    await heading(page).filter({ hasText: 'AI Auditor Speaking' }).waitFor();
    await page.getByTestId('speaker-badge').waitFor();
    await heading(page).filter({ hasText: 'Listening for Answer' }).waitFor({ timeout: 5000 });

    await page.waitForTimeout(1200); // more than one recorder slice
    await page.getByRole('button', { name: 'Finalize & Export Session' }).click();
    await page.getByText('Audit Finalized').waitFor();
    const download = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Download Session Recording' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toMatch(/^VaultAudit_\d{13}\.webm$/);
    const bytes = readFileSync((await file.path())!);
    expect(bytes.subarray(0, 4).toString('hex')).toBe('1a45dfa3');
    expect(bytes.includes(Buffer.from('V_VP8'))).toBe(true);
    expect(bytes.includes(Buffer.from('A_OPUS'))).toBe(true);
    expect(await left(page, live)).toMatchObject(nothingLeft);

    expect((await probeReport(page)).heldUrls).toHaveLength(1);
    await page.getByRole('button', { name: 'Return Home' }).click();
    await expect(page.getByTestId('knowledge-auditor').count()).resolves.toBe(0);
    expect(await left(page, live)).toMatchObject({ ...nothingLeft, heldUrls: [] });
  });

  it.each([
    ['the engine off', { enableAI: false }, "The Advanced AI Engine is currently disabled. Please enable it in 'System Settings' to conduct knowledge audits."],
    ['no key', { apiKey: '' }, 'API Key Required'],
  ])('with %s asks for no capture and opens no socket', async (_, settings, text) => {
    const { page, live } = await vaultTest(settings);
    await page.getByText(text).waitFor();
    const report = await probeReport(page);
    expect(report.asked).toEqual([]);
    expect(live.sockets).toHaveLength(0);
  });
});

describe('a learning session', () => {
  it('asks for no camera, streams, and ends without a recording', async () => {
    const { page, live } = await session({ mode: 'understood', notes: 14 });
    await heading(page).filter({ hasText: 'Listening for Answer' }).waitFor();
    await live.waitForChunks(3);
    const report = await probeReport(page);
    expect(report.asked).toEqual([{ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }, video: false }]);
    await expect(page.getByTestId('camera-preview').count()).resolves.toBe(0);
    await expect(page.getByTestId('subject-audit').getByRole('listitem').count()).resolves.toBe(10);
    await page.getByText('+ 4 additional atomics').waitFor();
    expect(live.setups[0].systemInstruction?.parts?.[0]?.text?.split('\n').filter((l) => /^( {6})?- Concept/.test(l))).toHaveLength(14);

    live.close(1000, 'done');
    await page.getByText('Audit Finalized').waitFor();
    await expect(page.getByRole('button', { name: 'Download Session Recording' }).count()).resolves.toBe(0);
    expect(await left(page, live)).toMatchObject(nothingLeft);
  });

  it.each([
    [0.02, 'user'],
    [0.01, 'idle'],
  ])('a microphone level of %s gives the %s square', async (level, look) => {
    const { page, live } = await session({ mode: 'memorized' }, {}, { constantLevel: level });
    await live.waitForChunks(3);
    await page.waitForTimeout(600);
    await expect(page.getByTestId('auditor-square').getAttribute('data-look')).resolves.toBe(look);
  });

  it('an interruption silences the answer at once', async () => {
    const { page, live } = await session({ mode: 'practiced' });
    await heading(page).filter({ hasText: 'Listening for Answer' }).waitFor();
    live.sendAudio(1.5);
    live.sendAudio(1.5);
    await heading(page).filter({ hasText: 'AI Auditor Speaking' }).waitFor();
    live.interrupt();
    await heading(page).filter({ hasText: 'Listening for Answer' }).waitFor({ timeout: 500 });
  });

  it('a sound part that cannot be played is skipped with a warning', async () => {
    const { page, live, logs } = await session({ mode: 'practiced' });
    await heading(page).filter({ hasText: 'Listening for Answer' }).waitFor();
    live.sendRawAudio('AAAA'); // three bytes: not whole samples
    await page.waitForTimeout(300);
    expect(logs.some((l) => l.startsWith('warning Skipped a sound part'))).toBe(true);
    await expect(heading(page).textContent()).resolves.toBe('Listening for Answer');
  });
});

describe('failures release what they took', () => {
  it('a refused microphone shows the error card, says what to do, and keeps nothing', async () => {
    const { page, live } = await session({ mode: 'test' }, {}, { refuse: 'NotAllowedError' });
    await page.getByText('Session Error').waitFor();
    await page.getByText(/^The microphone and camera may not be used here\..*then press Retry\.$/).waitFor();
    expect(await left(page, live)).toMatchObject(nothingLeft);
    expect(live.sockets).toHaveLength(0);
  });

  it('a key refused by closing before the set-up completed is a session error; the log holds no key', async () => {
    const { page, live, logs } = await session({ mode: 'test', apiKey: 'SECRET-KEY' }, { onSetup: { close: 1007, reason: 'API key not valid' } });
    await page.getByText('Session Error').waitFor();
    await page.getByText('Connection to AI lost. Please retry.').waitFor();
    await expect(page.getByText('Audit Finalized').count()).resolves.toBe(0);
    expect(logs.some((l) => l.startsWith('error Session Error'))).toBe(true);
    expect(logs.join('\n')).not.toContain('SECRET-KEY');
    expect(await left(page, live)).toMatchObject(nothingLeft);
  });

  it('the server closing an active test finalizes it, offers the recording and stops the devices', async () => {
    const { page, live } = await session({ mode: 'test' });
    await heading(page).filter({ hasText: 'Listening for Answer' }).waitFor();
    // Long enough for the encoder to have written frames even on a loaded machine: a recorder
    // stopped before its first frame delivers nothing, and then there is no recording to offer.
    await page.waitForTimeout(3000);
    live.close(1000);
    await page.getByRole('button', { name: 'Download Session Recording' }).waitFor();
    expect(await left(page, live)).toMatchObject(nothingLeft);
  });

  it('Retry after a lost connection leaves one live session and one pair of contexts', async () => {
    const { page, live } = await session({ mode: 'memorized' }, { onSetup: (n) => (n === 0 ? { close: 1011, reason: 'internal' } : 'complete') });
    await page.getByText('Connection to AI lost. Please retry.').waitFor();
    await page.getByRole('button', { name: 'Retry' }).click();
    await heading(page).filter({ hasText: 'Listening for Answer' }).waitFor();
    expect(await left(page, live)).toMatchObject({ openSockets: 1, openContexts: 2, liveTracks: 1 });
    expect(live.sockets).toHaveLength(2);
  });

  it('Finalize while the devices are being asked for starts no recorder and keeps no device', async () => {
    const { page, live } = await session({ mode: 'test' }, {}, { hold: true });
    await page.waitForFunction(() => typeof (window as unknown as { __releaseCapture?: unknown }).__releaseCapture === 'function');
    await page.getByRole('button', { name: 'Finalize & Export Session' }).click();
    await page.getByText('Audit Finalized').waitFor();
    await page.evaluate(() => (window as unknown as { __releaseCapture: () => void }).__releaseCapture());
    await page.waitForFunction(() => (window as unknown as { __probe: { streams: unknown[] } }).__probe.streams.length === 1);
    await page.waitForTimeout(300);
    expect(await left(page, live)).toMatchObject({ ...nothingLeft, recorders: 0 });
    expect(live.sockets).toHaveLength(0);
    await expect(page.getByRole('button', { name: 'Download Session Recording' }).count()).resolves.toBe(0);
  });

  it('closing while connecting leaves no socket, track or context once the late set-up arrives', async () => {
    const { page, live } = await session({ mode: 'test' }, { onSetup: 'wait' });
    await page.waitForFunction(() => (window as unknown as { __probe: { streams: unknown[] } }).__probe.streams.length > 0);
    while (live.setups.length === 0) await page.waitForTimeout(20);
    await closeAuditor(page);
    live.completeSetup();
    await page.waitForFunction(() => (window as unknown as { auditorClosed?: boolean }).auditorClosed === true);
    await page.waitForTimeout(300);
    expect(await left(page, live)).toMatchObject(nothingLeft);
    expect(live.clientClosed).toBe(1);
  });

  it.each(['Close', 'Finalize & Export Session'])('a set-up the service never answers: the card says it is connecting, and %s closes the socket', async (button) => {
    const { page, live } = await session({ mode: 'test' }, { onSetup: 'wait' });
    while (live.setups.length === 0) await page.waitForTimeout(20);
    await page.waitForTimeout(500);
    await expect(heading(page).textContent()).resolves.toBe('Syncing Vault...');
    expect(live.open).toBe(1);
    await page.getByRole('button', { name: button }).click();
    await expect.poll(() => live.clientClosed).toBe(1);
    expect(live.open).toBe(0);
  });

  it('a session the service ends with an error code says so with its reason and still offers the recording', async () => {
    const { page, live } = await session({ mode: 'test' });
    await heading(page).filter({ hasText: 'Listening for Answer' }).waitFor();
    await page.waitForTimeout(3000); // frames in the recording, as above
    live.close(1011, 'You exceeded your current quota');
    await page.getByText('Session Ended by the AI Service').waitFor();
    await page.getByText('The AI service ended the session: You exceeded your current quota (code 1011).').waitFor();
    await page.getByRole('button', { name: 'Download Session Recording' }).waitFor();
    await expect(page.getByText('Audit Finalized').count()).resolves.toBe(0);
    expect(await left(page, live)).toMatchObject(nothingLeft);
  });

  it('after a close, a new auditor opens exactly one new session', async () => {
    const { page, live } = await session({ mode: 'memorized' });
    await heading(page).filter({ hasText: 'Listening for Answer' }).waitFor();
    await closeAuditor(page);
    await page.evaluate(() => (window as unknown as { auditorOpen: () => void }).auditorOpen());
    await heading(page).filter({ hasText: 'Listening for Answer' }).waitFor();
    expect(await left(page, live)).toMatchObject({ openSockets: 1, openContexts: 2, liveTracks: 1 });
    expect(live.setups).toHaveLength(2);
  });
});
