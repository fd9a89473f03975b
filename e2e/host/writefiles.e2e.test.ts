// A vault export's worth of writes through the page's writeFiles inside the real host, with the
// dashboard (and its running animation) on screen: every byte arrives, and the host receives
// each folder request and each write in the map's order, one at a time.
import { mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bridge, openApp, requests, tempHome, type Session } from './webdriver';

let home: string;
let requestLog: string;
let app: Session;

beforeAll(async () => {
  home = tempHome();
  requestLog = join(home, 'requests');
  writeFileSync(requestLog, '');
  app = await openApp(home, { KELVADO_TEST_REQUEST_LOG: requestLog });
  await app.cmd('POST', '/timeouts', { script: 120_000 });
});

afterAll(async () => {
  await app?.close();
});

const FOLDERS = ['A', 'B/Structures', 'C', 'D', 'E/Archive'];

/** 500 notes over five folders, each with its own text; one is larger than a message carries. */
function vaultFiles(): Record<string, string> {
  const files: Record<string, string> = {};
  for (let i = 0; i < 500; i++) {
    const folder = FOLDERS[(i * 7) % FOLDERS.length];
    const body = i === 250 ? 'ü'.repeat(70_000) : `${'x'.repeat(i % 97)}\n`;
    files[`${folder}/note ${i} ✓.md`] = `---\nvado: ${i}\n---\n# Grüße ${i}\n${body}${i === 3 ? 'lone \ud800 surrogate' : ''}`;
  }
  return files;
}

/** The folder requests and writes the host must see for one call, in order. */
function expectedCalls(files: Record<string, string>): string[] {
  const seen = new Set<string>();
  const calls: string[] = [];
  for (const path of Object.keys(files)) {
    const folder = path.slice(0, path.lastIndexOf('/'));
    if (!seen.has(folder)) {
      seen.add(folder);
      calls.push('POST /__kelvado__/fileMakeDirectory');
    }
    calls.push('POST /__kelvado__/fileWriteText');
  }
  return calls;
}

const fileCalls = () => requests(requestLog).filter((l) => /__kelvado__\/(fileMakeDirectory|fileWriteText)$/.test(l));

describe('writeFiles with the dashboard shown', () => {
  const files = vaultFiles();
  const root = () => join(home, 'Vault');

  it('writes 500 files byte for byte, in the map order, one call at a time', async () => {
    expect(await app.exec('return document.body.innerText.includes("Map Active")')).toBe(true);
    writeFileSync(requestLog, '');
    expect(await bridge(app, 'writeFiles', root(), files)).toEqual({ ok: null });

    for (const [path, text] of Object.entries(files))
      expect(readFileSync(join(root(), path)).equals(Buffer.from(text, 'utf8')), path).toBe(true);
    expect(fileCalls()).toEqual(expectedCalls(files));
    // each write lands after the one before it
    const stamps = Object.keys(files).map((path) => statSync(join(root(), path), { bigint: true }).mtimeNs);
    for (let i = 1; i < stamps.length; i++) expect(stamps[i] >= stamps[i - 1], Object.keys(files)[i]).toBe(true);
  });

  it('asks for every folder again in the next call, so one removed in between comes back', async () => {
    rmSync(join(root(), 'C'), { recursive: true });
    writeFileSync(requestLog, '');
    expect(await bridge(app, 'writeFiles', root(), files)).toEqual({ ok: null });
    expect(fileCalls()).toEqual(expectedCalls(files));
    for (const [path, text] of Object.entries(files))
      expect(readFileSync(join(root(), path)).equals(Buffer.from(text, 'utf8')), path).toBe(true);
  });

  it('stops at the first failing write and leaves the later files untouched', async () => {
    const dir = join(home, 'Failing');
    mkdirSync(join(dir, 'A', 'third.md'), { recursive: true }); // a folder where the third file goes
    writeFileSync(join(dir, 'A', 'fourth.md'), 'before');
    writeFileSync(requestLog, '');
    const result = await bridge(app, 'writeFiles', dir, { 'A/first.md': 'one', 'A/second.md': 'two', 'A/third.md': 'three', 'A/fourth.md': 'four' });
    expect(result).toHaveProperty('err');
    expect(readFileSync(join(dir, 'A', 'first.md'), 'utf8')).toBe('one');
    expect(readFileSync(join(dir, 'A', 'second.md'), 'utf8')).toBe('two');
    expect(statSync(join(dir, 'A', 'third.md')).isDirectory()).toBe(true);
    expect(readFileSync(join(dir, 'A', 'fourth.md'), 'utf8')).toBe('before');
    expect(fileCalls()).toEqual(['POST /__kelvado__/fileMakeDirectory', ...Array(3).fill('POST /__kelvado__/fileWriteText')]);
  });
});
