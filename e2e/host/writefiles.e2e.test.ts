// A vault export's worth of writes through the page's writeFiles inside the real host, with the
// dashboard (and its running animation) on screen: every byte arrives, the page sends the next
// write before the answer to the one before it, and the host runs each folder request and each
// write in the map's order, one at a time, stopping at the first failing write.
import { existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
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

/** The log's "RUN" lines, the host's own record of each grouped call as it starts to run, by group. */
function runsByGroup(): Map<string, { call: string; sequence: number }[]> {
  const groups = new Map<string, { call: string; sequence: number }[]>();
  for (const line of requests(requestLog)) {
    const m = /^RUN (\S+) (\S+) (\d+)$/.exec(line);
    if (!m) continue;
    groups.set(m[2], [...(groups.get(m[2]) ?? []), { call: `POST ${m[1]}`, sequence: Number(m[3]) }]);
  }
  return groups;
}

/** The one group's runs: its calls in the order the host ran them, each at its place. */
function onlyGroupRuns(): string[] {
  const groups = [...runsByGroup().values()];
  expect(groups).toHaveLength(1);
  groups[0].forEach((run, i) => expect(run.sequence).toBe(i));
  return groups[0].map((run) => run.call);
}

/** Whether some call arrived while an earlier one of its group had not yet run. */
function arrivedAhead(): boolean {
  let arrived = 0;
  let ran = 0;
  for (const line of requests(requestLog)) {
    if (/^POST .*__kelvado__\/(fileMakeDirectory|fileWriteText)$/.test(line)) arrived += 1;
    else if (line.startsWith('RUN ')) ran += 1;
    if (arrived > ran + 1) return true;
  }
  return false;
}

describe('writeFiles with the dashboard shown', () => {
  const files = vaultFiles();
  const root = () => join(home, 'Vault');

  it('writes 500 files byte for byte, run in the map order while the next ones are on their way', async () => {
    expect(await app.exec('return document.body.innerText.includes("Map Active")')).toBe(true);
    writeFileSync(requestLog, '');
    expect(await bridge(app, 'writeFiles', root(), files)).toEqual({ ok: null });

    for (const [path, text] of Object.entries(files))
      expect(readFileSync(join(root(), path)).equals(Buffer.from(text, 'utf8')), path).toBe(true);
    // the large note travels apart from the small ones and may arrive after the next, but runs in its turn
    expect(fileCalls().sort()).toEqual(expectedCalls(files).sort());
    expect(onlyGroupRuns()).toEqual(expectedCalls(files));
    expect(arrivedAhead()).toBe(true);
    // each write lands after the one before it
    const stamps = Object.keys(files).map((path) => statSync(join(root(), path), { bigint: true }).mtimeNs);
    for (let i = 1; i < stamps.length; i++) expect(stamps[i] >= stamps[i - 1], Object.keys(files)[i]).toBe(true);
  });

  it('asks for every folder again in the next call, so one removed in between comes back', async () => {
    rmSync(join(root(), 'C'), { recursive: true });
    writeFileSync(requestLog, '');
    expect(await bridge(app, 'writeFiles', root(), files)).toEqual({ ok: null });
    expect(onlyGroupRuns()).toEqual(expectedCalls(files));
    for (const [path, text] of Object.entries(files))
      expect(readFileSync(join(root(), path)).equals(Buffer.from(text, 'utf8')), path).toBe(true);
  });

  it('stops at the third of five writes: the first two written, the last two never run nor on disk', async () => {
    const dir = join(home, 'Failing');
    mkdirSync(join(dir, 'A', 'third.md'), { recursive: true }); // a folder where the third file goes
    writeFileSync(join(dir, 'A', 'fourth.md'), 'before');
    writeFileSync(requestLog, '');
    const result = await bridge(app, 'writeFiles', dir, {
      'A/first.md': 'one', 'A/second.md': 'two', 'A/third.md': 'three', 'A/fourth.md': 'four', 'A/fifth.md': 'five',
    });
    expect(result).toHaveProperty('err');
    expect(readFileSync(join(dir, 'A', 'first.md'), 'utf8')).toBe('one');
    expect(readFileSync(join(dir, 'A', 'second.md'), 'utf8')).toBe('two');
    expect(statSync(join(dir, 'A', 'third.md')).isDirectory()).toBe(true);
    expect(readFileSync(join(dir, 'A', 'fourth.md'), 'utf8')).toBe('before');
    expect(existsSync(join(dir, 'A', 'fifth.md'))).toBe(false);
    expect(onlyGroupRuns()).toEqual(['POST /__kelvado__/fileMakeDirectory', ...Array(3).fill('POST /__kelvado__/fileWriteText')]);
  });

  it('keeps the order of each of two writeFiles calls running at once', async () => {
    const dir = join(home, 'Two');
    const call = (name: string) => Object.fromEntries(Array.from({ length: 200 }, (_, i) => [`${name}/${i}.md`, `${name} ${i}`]));
    writeFileSync(requestLog, '');
    const results = await app.execAsync<unknown[]>(
      `const [dir, a, b, done] = arguments;
       const { HostBridge } = window.__KELVADO_HOSTTEST__;
       Promise.all([HostBridge.writeFiles(dir, a), HostBridge.writeFiles(dir, b)]).then(done, (e) => done(['failed', String(e)]));`,
      dir,
      call('a'),
      call('b'),
    );
    expect(results).toEqual([null, null]);
    const groups = [...runsByGroup().values()];
    expect(groups).toHaveLength(2);
    for (const runs of groups) expect(runs.map((run) => run.sequence)).toEqual(Array.from({ length: 201 }, (_, i) => i));
    for (const name of ['a', 'b']) {
      const stamps = Array.from({ length: 200 }, (_, i) => statSync(join(dir, name, `${i}.md`), { bigint: true }).mtimeNs);
      for (let i = 1; i < stamps.length; i++) expect(stamps[i] >= stamps[i - 1], `${name}/${i}.md`).toBe(true);
      expect(readFileSync(join(dir, name, '199.md'), 'utf8')).toBe(`${name} 199`);
    }
  });
});

describe('a call of a group without the token', () => {
  // Sent with the page's own bridge object (which adds the token), or around it.
  const withToken = `const [path, group, done] = arguments;
    window.__KELVADO_BRIDGE__.invoke('fileWriteText', new TextEncoder().encode('real'), { headers: { path: encodeURIComponent(path), group } })
      .then(() => done('ok'), (e) => done(String(e)));`;
  const refused = "call refused: not from the application's page";

  it.each([
    [
      'as a message',
      `const [path, group, done] = arguments;
       const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvado;
       if (!h) { done('no handler'); return; }
       const message = JSON.stringify({ t: 'f'.repeat(64), c: 'fileWriteText', b: btoa('forged'), h: { path: encodeURIComponent(path), group } });
       h.postMessage(message).then((a) => done(String(a).slice(1)), (e) => done('rejected: ' + String(e)));`,
    ],
    [
      'over the scheme',
      `const [path, group, done] = arguments;
       fetch('/__kelvado__/fileWriteText', { method: 'POST', headers: { path: encodeURIComponent(path), group, 'Content-Type': 'application/octet-stream' }, body: 'forged' })
         .then((r) => r.text(), (e) => 'failed: ' + String(e)).then(done);`,
    ],
  ])('is refused %s and takes no place in the group', async (route, forged) => {
    const dir = join(home, `Token ${route}`);
    mkdirSync(dir);
    const id = `token-${route.replace(/ /g, '-')}`;
    expect(await app.execAsync(withToken, join(dir, 'first.md'), `${id} 0`)).toBe('ok');
    expect([refused, 'no handler']).toContain(await app.execAsync(forged, join(dir, 'forged.md'), `${id} 1`));
    expect(existsSync(join(dir, 'forged.md'))).toBe(false);
    expect(await app.execAsync(withToken, join(dir, 'second.md'), `${id} 1 last`)).toBe('ok');
    expect(readFileSync(join(dir, 'second.md'), 'utf8')).toBe('real');
  });
});

describe('a call naming a group whose last call has run', () => {
  it('is refused unrun: its place again, or a place after the last, and the note keeps what the group wrote', async () => {
    const dir = join(home, 'Ended');
    mkdirSync(dir);
    const note = join(dir, 'note.md');
    const write = (text: string, group: string) => app.invoke('fileWriteText', text, { path: encodeURIComponent(note), group });
    expect(await write('first', 'ended-group 0')).toEqual({ ok: null });
    expect(await write('second', 'ended-group 1 last')).toEqual({ ok: null });
    writeFileSync(requestLog, '');
    expect(await write('written again', 'ended-group 0')).toEqual({ err: 'call refused: its place in the group was taken' });
    expect(await write('after the end', 'ended-group 2')).toEqual({ err: 'call refused: its group had ended' });
    expect(readFileSync(note, 'utf8')).toBe('second');
    expect(runsByGroup().size).toBe(0);
  });
});

describe('calls parked in a group whose first call never comes', () => {
  // The one slow case: the host lets such a group go a minute after it last moved.
  it('are refused about a minute on, with no other grouped call, and write nothing', async () => {
    const dir = join(home, 'Parked');
    mkdirSync(dir);
    const sent = Date.now();
    await app.exec(
      `const dir = arguments[0];
       window.__parked = [];
       for (let place = 1; place <= 16; place++)
         window.__KELVADO_BRIDGE__.invoke('fileWriteBytes', new Uint8Array(4 << 20).fill(place), {
           headers: { path: encodeURIComponent(dir + '/' + place + '.bin'), group: 'parked ' + place + (place === 16 ? ' last' : '') },
         }).then(() => 'written', (e) => String(e)).then((answer) => window.__parked.push(answer));`,
      dir,
    );
    const answered = () => app.exec<string[]>('return window.__parked');
    await new Promise((ok) => setTimeout(ok, 30_000));
    expect(await answered()).toEqual([]); // parked, not refused at once
    const answers = await app.waitFor<string[]>('return window.__parked', (a) => a.length === 16, 60_000);
    const after = Date.now() - sent;
    expect(answers).toEqual(Array(16).fill('call refused: the earlier calls of its group never came'));
    expect(after).toBeGreaterThan(55_000);
    expect(after).toBeLessThan(80_000);
    for (let place = 1; place <= 16; place++) expect(existsSync(join(dir, `${place}.bin`))).toBe(false);
  }, 120_000);
});

describe('a group header on a command that waits', () => {
  it('is refused, and a file read answers beside 80 confirmations sent with one', async () => {
    // A window of its own: without scripted answers its confirmations stay open.
    const otherHome = tempHome();
    const note = join(otherHome, 'note.md');
    writeFileSync(note, 'read beside the dialogs');
    const other = await openApp(otherHome);
    try {
      const sent = await other.exec<number>(
        `window.__grouped = Array.from({ length: 80 }, (_, i) =>
           window.__KELVADO_BRIDGE__.invoke('dialogConfirm', { message: 'Grouped ' + i }, { headers: { group: 'dialog-' + i + ' 0' } })
             .then((r) => 'answered ' + r, (e) => String(e)));
         return window.__grouped.length;`,
      );
      expect(sent).toBe(80);
      expect(await other.invoke('fileReadText', { path: note })).toEqual({ bytes: [...Buffer.from('read beside the dialogs')] });
      expect(await other.execAsync('const done = arguments[0]; Promise.all(window.__grouped).then(done);')).toEqual(
        Array(80).fill('call refused: dialogConfirm cannot run in a group'),
      );
    } finally {
      await other.close();
    }
  });
});
