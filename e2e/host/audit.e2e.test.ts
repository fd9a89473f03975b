// The live audit inside the host (test build: WebKit's mock microphone and camera, the Gemini
// client pointed at a loopback Live stand-in): capture granted to the app's page only, a
// learning session streaming, the test without a recording, and the recording's save routine.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mediaProbe, PROBE_REPORT_SCRIPT, type ProbeReport } from '../mediaProbe';
import { LiveServer } from './liveServer';
import { httpsStandIn } from './https-standin';
import { closeLeavingNoKey, HOST_BINARY, homeEnv, openApp, tempHome, type Session } from './webdriver';

let app: Session;
let live: LiveServer;
let baseUrl: string;
let answers: string;
let home: string;

const note = (i: number) => ({
  id: `a${i}`,
  name: `Atomic ${i}`,
  description: `Fact ${i}`,
  path: 'A',
  component: 'A',
  tags: [],
  topic: 'Physics',
  createdAt: '2025-01-01T00:00:00.000Z',
  modifiedAt: '2025-01-01T00:00:00.000Z',
});

beforeAll(async () => {
  live = new LiveServer();
  baseUrl = await live.start();
  home = tempHome();
  answers = join(home, 'dialog-answers');
  writeFileSync(answers, '');
  app = await openApp(home, { KELVADO_TEST_DIALOG_ANSWERS: answers });
});
afterAll(async () => {
  await closeLeavingNoKey(app);
  await live?.stop();
});

/** The page as the runs need it: the client on the stand-in and the media probe in place. */
async function prepare() {
  await app.exec(`window.__KELVADO_TEST_GEMINI_BASE_URL__ = arguments[0]; (${mediaProbe.toString()})({}); return 1;`, baseUrl);
}

const report = () => app.exec<ProbeReport>(PROBE_REPORT_SCRIPT);
const text = () => app.exec<string>('return document.body.innerText');
const waitForText = (t: string, timeoutMs = 15_000) => app.waitFor<string>('return document.body.innerText', (s) => s.includes(t), timeoutMs);
const click = (name: string) =>
  app.exec(
    `const b = [...document.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === arguments[0]);
     if (!b) throw new Error('no button ' + arguments[0]); b.click(); return 1;`,
    name,
  );

describe('capture inside the host', () => {
  it('a learning session from a bucket streams the microphone to the stand-in and gives everything back on close', async () => {
    await prepare();
    await app.exec(
      `window.__KELVADO_HOSTTEST__.openAuditor({ mode: 'memorized', notes: arguments[0], projectName: 'Mechanics', enableAI: true, apiKey: 'KEY' }); return 1;`,
      [note(1), note(2)],
    );
    await waitForText('Listening for Answer');
    await live.waitForChunks(4);
    expect(live.paths.at(-1)).toBe('//ws/google.ai.generativelanguage.v1beta.GenerativeService.BidiGenerateContent?key=KEY');
    expect(live.chunks.slice(0, 4).every((c) => c.data.length === 10924 && c.mimeType === 'audio/pcm;rate=16000')).toBe(true);
    const r = await report();
    expect(r.asked).toEqual([{ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }, video: false }]);
    expect(r.liveTracks).toBe(1);
    await click('Close');
    await app.waitFor<ProbeReport>(PROBE_REPORT_SCRIPT, (x) => x.liveTracks === 0 && x.openContexts === 0);
    expect(await report()).toMatchObject({ liveTracks: 0, openContexts: 0 });
  });

  it('a set-up the service never answers: the card says it is connecting, and closing closes the connection', async () => {
    await prepare();
    live.onSetup = 'wait';
    try {
      const setups = live.setups.length;
      await app.exec(
        `window.__KELVADO_HOSTTEST__.openAuditor({ mode: 'memorized', notes: arguments[0], projectName: 'Mechanics', enableAI: true, apiKey: 'KEY' }); return 1;`,
        [note(1)],
      );
      for (const until = Date.now() + 15_000; live.setups.length === setups; await new Promise((ok) => setTimeout(ok, 50)))
        if (Date.now() > until) throw new Error('no setup message arrived');
      await new Promise((ok) => setTimeout(ok, 500));
      expect(await app.exec<string>('return document.querySelector("[data-testid=auditor-heading]").textContent')).toBe('Syncing Vault...');
      expect(live.openConnections).toBe(1);
      await click('Close');
      for (const until = Date.now() + 10_000; live.openConnections > 0 && Date.now() < until; ) await new Promise((ok) => setTimeout(ok, 50));
      expect(live.openConnections).toBe(0);
    } finally {
      live.onSetup = 'complete';
    }
  });

  // Under WebDriver, WebKit's automation session answers every capture request itself (display
  // capture after a real click included) and never asks the host, so this case starts the host
  // without WebDriver: the test build runs a page script when the app has loaded, logs each answer
  // of the host's permission handler, and a real click on the X display gives the user gesture
  // that display capture needs.
  it('display capture and an undelegated cross-origin frame get nothing', async () => {
    const site = await httpsStandIn((_req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' }).end(`<!doctype html><script>
        navigator.mediaDevices.getUserMedia({ audio: true }).then((s) => { s.getTracks().forEach((t) => t.stop()); return 'granted'; }, (e) => e.name)
          .then((r) => parent.postMessage('frame:' + r, '*'));
      </script>`);
    });
    const runHome = tempHome();
    const mediaLog = join(runHome, 'media-answers');
    const script = join(runHome, 'page-script.js');
    writeFileSync(script, `(() => {
      const bridge = window.__KELVADO_BRIDGE__;
      const report = (name, text) => bridge.invoke('fileWriteText', new TextEncoder().encode(text),
        { headers: { path: encodeURIComponent(${JSON.stringify(runHome)} + '/' + name) } });
      const asked = (p) => p.then((s) => { s.getTracks().forEach((t) => t.stop()); return 'granted'; }, (e) => e.name);
      const button = document.createElement('button');
      button.style = 'position:fixed;inset:0;z-index:2147483647;opacity:0.01';
      button.onclick = () => { button.remove(); asked(navigator.mediaDevices.getDisplayMedia({ video: true })).then((r) => report('display', r)); };
      document.body.appendChild(button);
      asked(navigator.mediaDevices.getUserMedia({ audio: true })).then((r) => report('own', r));
      addEventListener('message', (e) => { if (String(e.data).startsWith('frame:')) report('frame', String(e.data).slice(6)); });
      const frame = document.createElement('iframe');
      frame.src = ${JSON.stringify(site.origin + '/')};
      document.body.appendChild(frame);
    })();`);
    const host = spawn(HOST_BINARY, [], {
      env: { ...process.env, ...homeEnv(runHome), ...site.env, KELVADO_TEST_MEDIA_LOG: mediaLog, KELVADO_TEST_PAGE_SCRIPT: script },
      stdio: 'ignore',
    });
    const result = async (name: string) => {
      for (const until = Date.now() + 20_000; Date.now() < until; await new Promise((ok) => setTimeout(ok, 100)))
        if (existsSync(join(runHome, name))) return readFileSync(join(runHome, name), 'utf8');
      return 'no answer';
    };
    try {
      expect(await result('own')).toBe('granted');
      expect(await result('frame')).not.toBe('granted');
      const win = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(host.pid)]).toString().trim().split('\n').at(-1)!;
      execFileSync('xdotool', ['mousemove', '--window', win, '300', '300', 'click', '1']);
      expect(await result('display')).not.toBe('granted');
      // The host's own rule decided: the page's microphone granted, display capture refused.
      const answers = readFileSync(mediaLog, 'utf8').split('\n');
      expect(answers).toContain('audio allow');
      expect(answers.some((a) => a.includes('display') && a.endsWith(' deny'))).toBe(true);
    } finally {
      host.kill();
      await site.close();
    }
  });

  it('the vault test runs without a recording, says so, and leaves no live track after closing', async () => {
    await app.exec(
      `localStorage.setItem('zyx_ai_state', arguments[0]); location.reload(); return 1;`,
      JSON.stringify({
        notes: Object.fromEntries([1, 2, 3].map((i) => [`a${i}`, note(i)])),
        cSheets: {},
        folders: ['A', 'B', 'C', 'D', 'E'],
        activeView: 'DASHBOARD',
        dashboardLogoUrl: null,
        settings: { useDirectSync: true, componentPaths: { A: 'A' }, enableAI: true, apiKey: 'KEY' },
      }),
    );
    await app.waitFor<number>('return document.getElementById("root")?.childElementCount ?? 0', (n) => n > 0);
    await waitForText('Full Vault Test');
    await prepare();
    const before = live.chunks.length;
    await click('Full Vault Test');
    await waitForText('Listening for Answer');
    await live.waitForChunks(before + 3);
    expect(await app.exec('return MediaRecorder.isTypeSupported("video/webm;codecs=vp8,opus")')).toBe(false);
    const r = await report();
    expect(r.asked).toEqual([{ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }, video: { width: 1280, height: 720 } }]);
    expect(r.liveTracks).toBe(2);
    await click('Finalize & Export Session');
    await waitForText('Audit Finalized');
    expect(await text()).toContain('Recording is not available on this system.');
    expect(await text()).not.toContain('Download Session Recording');
    await click('Return Home');
    await app.waitFor<ProbeReport>(PROBE_REPORT_SCRIPT, (x) => x.liveTracks === 0 && x.openContexts === 0);
    expect(await report()).toMatchObject({ liveTracks: 0, openContexts: 0 });
  });

  it('a key with "#", refused by the socket, never reaches the error card', async () => {
    await prepare();
    await app.exec(
      `window.__KELVADO_HOSTTEST__.openAuditor({ mode: 'memorized', notes: [], projectName: 'P', enableAI: true, apiKey: 'KEY#SECRETPART' }); return 1;`,
    );
    await waitForText('Session Error');
    const shown = await text();
    expect(shown).not.toContain('SECRETPART');
    expect(shown).not.toContain('KEY#');
    await click('Close');
  });
});

describe('saving a recording inside the host', () => {
  const fixture = Buffer.concat([Buffer.from([0x1a, 0x45, 0xdf, 0xa3]), Buffer.from('V_VP8 A_OPUS'), Buffer.from(Array.from({ length: 300_000 }, (_, i) => i % 251))]);

  it('a path chosen in the save dialog receives the bytes as they were', async () => {
    const target = join(home, 'saved.webm');
    writeFileSync(answers, JSON.stringify(target) + '\n');
    await app.execAsync(`const [b64, done] = arguments; window.__KELVADO_HOSTTEST__.saveRecording(b64).then(() => done(1), (e) => done(String(e)));`, fixture.toString('base64'));
    expect(readFileSync(target).equals(fixture)).toBe(true);
    const asked = readFileSync(answers + '.log', 'utf8');
    expect(asked).toContain('save Save Production Build');
    expect(asked).toContain('message Session recording saved successfully!');
  });

  it('a cancel writes nothing and tells nothing', async () => {
    const target = join(home, 'cancelled.webm');
    writeFileSync(answers, 'null\n');
    writeFileSync(answers + '.log', '');
    await app.execAsync(`const [b64, done] = arguments; window.__KELVADO_HOSTTEST__.saveRecording(b64).then(() => done(1), (e) => done(String(e)));`, fixture.toString('base64'));
    expect(existsSync(target)).toBe(false);
    expect(readFileSync(answers + '.log', 'utf8')).toMatch(/^save Save Production Build as VaultAudit_\d+\.webm\n$/);
  });
});
