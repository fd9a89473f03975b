// Local video and audio in the protocol viewer's preview, inside the real host: every common
// format plays with the GStreamer plugins that setup installs, a video starts by itself, the
// user's press on the audio player's play button starts it, and a file the player cannot take
// leaves a message instead of an empty black box.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mediaErrorMessage } from '../../ui/views/csheetViewerModel';
import { MEDIA_FILES, makeMediaFiles, mediaProtocolLibrary, writeUndecodable } from './mediaFiles';
import { APP_ORIGIN, hostProcess, openApp, tempHome, type Session } from './webdriver';

const KEY = 'zyx_ai_state';
const BROKEN = [
  { file: 'broken-video.mp4', kind: 'video' as const },
  { file: 'broken-audio.mp3', kind: 'audio' as const },
];

let app: Session;
let home: string;

function library() {
  const res = (file: string, type: string) => ({ id: file, type, path: join(home, file), name: file });
  return mediaProtocolLibrary([...MEDIA_FILES.map((m) => res(m.file, m.kind)), ...BROKEN.map((b) => res(b.file, b.kind))]);
}

interface PlayerState {
  alert: string | null;
  present: boolean;
  paused: boolean;
  time: number;
  ready: number;
  error: number | null;
  muted: boolean;
}

const PLAYER = `const body = document.querySelector('[data-testid=preview-body]');
  const el = body && body.querySelector('video, audio');
  const alert = body && body.querySelector('[role=alert]');
  return { alert: alert ? alert.textContent : null, present: !!el, paused: el ? el.paused : true,
    time: el ? el.currentTime : 0, ready: el ? el.readyState : 0, error: el && el.error ? el.error.code : null,
    muted: el ? el.muted : false };`;

const player = () => app.exec<PlayerState>(PLAYER);
const settled = (accept: (s: PlayerState) => boolean) => app.waitFor<PlayerState>(PLAYER, (s) => s.alert !== null || accept(s), 30_000);

/** Opens a resource's preview from its row in the media card (a script's click: no user input). */
async function openPreview(file: string) {
  const found = await app.exec<boolean>(
    `const [t] = arguments; const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes(t));
     if (!b) return false; b.click(); return true;`,
    file,
  );
  expect(found).toBe(true);
}

const closePreview = () => app.exec('document.querySelector("[aria-label=\'Close preview\']").click(); return 1');

/** A press and release of the left button at a point of the page, through the X display. */
function clickAt(x: number, y: number) {
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(hostProcess(app.driverPid))]).toString().trim().split('\n');
  const win = ids[ids.length - 1];
  execFileSync('xdotool', ['mousemove', '--window', win, String(Math.round(x)), String(Math.round(y))]);
  execFileSync('xdotool', ['mousedown', '1']);
  execFileSync('xdotool', ['mouseup', '1']);
}

beforeAll(async () => {
  home = tempHome();
  makeMediaFiles(home);
  for (const b of BROKEN) writeUndecodable(join(home, b.file));
  app = await openApp(home);
  await app.exec(`localStorage.setItem(arguments[0], arguments[1]); return 1`, KEY, JSON.stringify(library()));
  await app.navigate(`${APP_ORIGIN}/index.html`);
  // The dashboard's list may still render anew while it settles: find and click in one go.
  const opened = await app.waitFor<boolean>(
    `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Media protocol'));
     if (b) b.click();
     return document.body.textContent.includes('C-Sheet Control Node');`,
    (v) => v,
    60_000,
  );
  expect(opened).toBe(true);
});
afterAll(() => app?.close());

describe('a local video', () => {
  it.each(MEDIA_FILES.filter((m) => m.kind === 'video').map((m) => [m.label, m.file]))(
    '%s starts playing by itself and plays on',
    async (_label, file) => {
      await openPreview(file);
      const s = await settled((s) => s.present && !s.paused && s.time > 0.2);
      // with its sound: the host lets the page start media that is not silent
      expect(s).toMatchObject({ alert: null, error: null, paused: false, muted: false });
      expect(s.ready).toBeGreaterThanOrEqual(2);
      await new Promise((r) => setTimeout(r, 700));
      const later = await player();
      expect(later).toMatchObject({ alert: null, error: null, paused: false });
      expect(later.time).toBeGreaterThan(s.time);
      await closePreview();
    },
  );
});

describe('local audio', () => {
  it.each(MEDIA_FILES.filter((m) => m.kind === 'audio').map((m) => [m.label, m.file]))(
    '%s plays once the user presses the player\'s play button',
    async (_label, file) => {
      await openPreview(file);
      const loaded = await settled((s) => s.present && s.ready >= 1);
      expect(loaded).toMatchObject({ alert: null, error: null, paused: true });
      // The play button is the first control, at the left end of the player's bar.
      const box = await app.exec<{ x: number; y: number; h: number }>(
        'const r = document.querySelector("[data-testid=preview-body] audio").getBoundingClientRect(); return { x: r.left, y: r.top, h: r.height };',
      );
      clickAt(box.x + box.h / 2, box.y + box.h / 2);
      const s = await settled((s) => !s.paused && s.time > 0.2);
      expect(s).toMatchObject({ alert: null, error: null, paused: false });
      expect(s.ready).toBeGreaterThanOrEqual(2);
      await new Promise((r) => setTimeout(r, 700));
      const later = await player();
      expect(later.time).toBeGreaterThan(s.time);
      await closePreview();
    },
  );
});

describe('a file the player cannot take', () => {
  it.each(BROKEN.map((b) => [b.kind, b.file]))('an undecodable %s file shows why it cannot be played, in place of the player', async (kind, file) => {
    await openPreview(file);
    const s = await settled(() => false);
    expect(s.alert).toBe(mediaErrorMessage(kind, 4));
    expect(s.present).toBe(false);
    await closePreview();
  });
});
