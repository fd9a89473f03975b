// The host under a desktop session's open-file limit (1,024, soft and hard): a folder tree far
// deeper than that, reached through one link and listed several times at once, must neither
// starve the calls beside it nor turn into "forbidden path".
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hostProcess, openApp, tempHome, type Session } from './webdriver';

const DEPTH = 3000;
const LIMIT = 1024;

let home: string;
let vault: string;
let app: Session;

beforeAll(async () => {
  home = tempHome();
  vault = join(home, 'Vault');
  mkdirSync(join(vault, 't'), { recursive: true });
  writeFileSync(join(vault, 'note.md'), 'beside');
  writeFileSync(join(vault, 'written.md'), 'old');
  // The tree's whole path is longer than the system takes in one piece, so it is made one
  // folder at a time from inside.
  execFileSync(process.execPath, [
    '-e',
    `const fs = require('fs');
     process.chdir(process.argv[1]);
     for (let i = 0; i < ${DEPTH}; i++) { fs.mkdirSync('a'); process.chdir('a'); }
     fs.writeFileSync('leaf.md', 'leaf');`,
    join(vault, 't'),
  ]);
  // The link leads half way down; the page's path goes on from there to the bottom.
  symlinkSync('t' + '/a'.repeat(DEPTH / 2), join(vault, 'l'));
  app = await openApp(home);
  await app.cmd('POST', '/timeouts', { script: 90_000 });
  execFileSync('prlimit', ['--pid', String(hostProcess(app.driverPid)), `--nofile=${LIMIT}:${LIMIT}`]);
});

afterAll(async () => {
  await app?.close();
  // rm walks the deep tree through descriptors; a removal by path text could not reach its bottom.
  if (home) execFileSync('rm', ['-rf', home]);
});

type Settled = { ok: unknown } | { err: string } | 'unanswered';

describe('a tree deeper than the open-file limit', () => {
  it('the host runs with the lowered limit', () => {
    const limits = readFileSync(`/proc/${hostProcess(app.driverPid)}/limits`, 'utf8');
    expect(limits).toMatch(new RegExp(`^Max open files\\s+${LIMIT}\\s+${LIMIT}\\s`, 'm'));
  });

  it('is listed several times at once while an 8 KB write and the calls beside it answer', async () => {
    const deep = join(vault, 'l') + '/a'.repeat(DEPTH / 2);
    const written = join(vault, 'written.md');
    const round = async () =>
      app.execAsync<Settled[]>(
        `const [deep, vault, written, done] = arguments;
         const b = window.__KELVADO_BRIDGE__;
         const calls = [
           ...Array.from({ length: 6 }, () => b.invoke('fileListDirectory', { path: deep })),
           b.invoke('fileWriteText', new TextEncoder().encode('w'.repeat(8192)), { headers: { path: encodeURIComponent(written) } }),
           b.invoke('fileListDirectory', { path: vault }),
           b.invoke('fileReadText', { path: vault + '/note.md' }).then((r) => new TextDecoder().decode(r)),
         ];
         const results = calls.map(() => 'unanswered');
         calls.forEach((c, i) => c.then((ok) => (results[i] = { ok }), (err) => (results[i] = { err: String(err) })));
         // A call that never answers is reported as such instead of running into the test's limit.
         const late = setTimeout(() => done(results), 60000);
         Promise.allSettled(calls).then(() => { clearTimeout(late); done(results); });`,
        deep,
        vault,
        written,
      );
    const leaf = { name: 'leaf.md', isDirectory: false, isFile: true, isSymlink: false };
    for (let i = 0; i < 3; i++) {
      const results = await round();
      // The deep path stands in short in a refusal's text, so a failure stays readable.
      const listings = results.slice(0, 6).map((r) => (typeof r === 'object' && 'err' in r ? { err: r.err.replace(deep, '<deep>') } : r));
      expect(listings).toEqual(Array.from({ length: 6 }, () => ({ ok: [leaf] })));
      expect(results[6]).toEqual({ ok: null });
      const names = ((results[7] as { ok: { name: string }[] }).ok ?? []).map((e) => e.name).sort();
      expect(names).toEqual(['l', 'note.md', 't', 'written.md']);
      expect(results[8]).toEqual({ ok: 'beside' });
    }
    expect(readFileSync(written, 'utf8')).toBe('w'.repeat(8192));
  });
});
