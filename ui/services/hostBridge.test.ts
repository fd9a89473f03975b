import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { GROUP_FAILED_REFUSAL, installFakeHostBridge, type FakeHostBridge, type RecordedCall } from './fakeHostBridge.testutil';
import { HostBridge } from './hostBridge';

let fake: FakeHostBridge | undefined;
let consoleError: MockInstance<typeof console.error>;
beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => fake?.uninstall());

const writtenPath = (call: RecordedCall) => decodeURIComponent(call.headers!.path);
const fileSteps = (calls: RecordedCall[]) =>
  calls.map((call) =>
    call.command === 'fileMakeDirectory'
      ? `mkdir ${(call.args as { path: string }).path}`
      : `write ${writtenPath(call)}`,
  );

describe('writeFiles', () => {
  it.each([
    ['C:\\Vault', { 'A\\note.md': 'x' }, ['mkdir C:/Vault/A', 'write C:/Vault/A/note.md']],
    ['C:/Vault/', { 'A/note.md': 'x' }, ['mkdir C:/Vault//A', 'write C:/Vault//A/note.md']],
    ['/v', { 'top.md': 'x', 'B/sub/deep.md': 'y' }, ['mkdir /v', 'write /v/top.md', 'mkdir /v/B/sub', 'write /v/B/sub/deep.md']],
    ['/v', {}, []],
  ])('under %s writes %j as %j', async (root, files, steps) => {
    fake = installFakeHostBridge();
    await HostBridge.writeFiles(root, files);
    expect(fileSteps(fake.calls)).toEqual(steps);
    for (const call of fake.callsOf('fileMakeDirectory')) expect(call.args).toMatchObject({ options: { recursive: true } });
  });

  it('asks for each folder once per call, before its first file, and again in the next call', async () => {
    fake = installFakeHostBridge();
    const files = new Map([['A/1.md', '1'], ['B/2.md', '2'], ['A/3.md', '3'], ['B\\4.md', '4']]);
    const steps = ['mkdir /v/A', 'write /v/A/1.md', 'mkdir /v/B', 'write /v/B/2.md', 'write /v/A/3.md', 'write /v/B/4.md'];
    await HostBridge.writeFiles('/v', files);
    await HostBridge.writeFiles('/v', files);
    expect(fileSteps(fake.calls)).toEqual([...steps, ...steps]);
  });

  it('asks for a folder it could not create only once, and stops at the write that fails', async () => {
    fake = installFakeHostBridge({
      fileMakeDirectory: () => {
        throw 'forbidden path: /outside/A';
      },
      fileWriteText: (_args, headers) => {
        if (decodeURIComponent(headers!.path) === '/outside/A/2.md') throw 'forbidden path: /outside/A/2.md';
      },
    });
    const files = { 'A/1.md': '1', 'A/2.md': '2', 'A/3.md': '3' };
    await expect(HostBridge.writeFiles('/outside', files)).rejects.toBe('forbidden path: /outside/A/2.md');
    expect(fileSteps(fake.calls)).toEqual(['mkdir /outside/A', 'write /outside/A/1.md', 'write /outside/A/2.md']);
  });

  it('writes a Map in its insertion order, as UTF-8 text', async () => {
    fake = installFakeHostBridge();
    await HostBridge.writeFiles('/v', new Map([['Z.md', 'é'], ['A.md', 'a']]));
    const writes = fake.callsOf('fileWriteText');
    expect(writes.map(writtenPath)).toEqual(['/v/Z.md', '/v/A.md']);
    expect(Array.from(writes[0].args as Uint8Array)).toEqual([0xc3, 0xa9]);
  });

  it.each([
    ['in the order the host runs them', true],
    ['when the refusals after it answer first', false],
  ])('stops at the third of five writes with that write error and one console error, answers %s', async (_, keepGroupOrder) => {
    fake = installFakeHostBridge(
      {
        fileWriteText: async (_args, headers) => {
          const path = decodeURIComponent(headers!.path);
          if (path === '/v/3.md') {
            await new Promise((resolve) => setTimeout(resolve, 5));
            throw 'disk full';
          }
          // as the host answers the calls of a group after a failed one, here before the failure itself
          if (!keepGroupOrder && path > '/v/3.md') throw GROUP_FAILED_REFUSAL;
        },
      },
      { keepGroupOrder },
    );
    const files = Object.fromEntries(['1', '2', '3', '4', '5'].map((n) => [`${n}.md`, n]));
    await expect(HostBridge.writeFiles('/v', files)).rejects.toBe('disk full');
    const ran = fake.callsOf('fileWriteText').map(writtenPath);
    expect(ran).toEqual(keepGroupOrder ? ['/v/1.md', '/v/2.md', '/v/3.md'] : ['/v/1.md', '/v/2.md', '/v/3.md', '/v/4.md', '/v/5.md']);
    // the next write went before the answer to the one before it came back
    expect(fake.maxInFlight).toBeGreaterThan(1);
    expect(consoleError.mock.calls).toEqual([['Failed to write file /v/3.md', 'disk full']]);
  });

  it('sends every step of a call in one group, in the map order, folders allowed to fail, the last write marked', async () => {
    fake = installFakeHostBridge();
    await HostBridge.writeFiles('/v', { 'A/1.md': '1', 'B/2.md': '2', 'A/3.md': '3' });
    const places = fake.calls.map((call) => call.headers!.group.split(' '));
    const group = places[0][0];
    expect(group).toMatch(/^[A-Za-z0-9_-]{1,64}$/);
    expect(places).toEqual([
      [group, '0', 'may-fail'],
      [group, '1'],
      [group, '2', 'may-fail'],
      [group, '3'],
      [group, '4', 'last'],
    ]);
  });

  it('gives two calls at once groups of their own, each in its own order', async () => {
    fake = installFakeHostBridge({ fileWriteText: () => new Promise((resolve) => setTimeout(resolve, 1)) });
    const files = (name: string) => Object.fromEntries([1, 2, 3, 4].map((n) => [`${name}${n}.md`, name]));
    await Promise.all([HostBridge.writeFiles('/v', files('a')), HostBridge.writeFiles('/v', files('b'))]);
    const byGroup = new Map<string, string[]>();
    for (const call of fake.callsOf('fileWriteText')) {
      const [group, sequence] = call.headers!.group.split(' ');
      byGroup.set(group, [...(byGroup.get(group) ?? []), `${sequence} ${writtenPath(call)}`]);
    }
    expect([...byGroup.values()].sort()).toEqual([
      ['1 /v/a1.md', '2 /v/a2.md', '3 /v/a3.md', '4 /v/a4.md'],
      ['1 /v/b1.md', '2 /v/b2.md', '3 /v/b3.md', '4 /v/b4.md'],
    ]);
  });

  it.each([
    [32, '100 small notes', 100, 10],
    [1, 'notes of 3 Mi characters', 4, 3 << 20],
  ])('keeps at most %i writes on their way for %s', async (window, _, count, size) => {
    let writing = 0;
    let mostWriting = 0;
    fake = installFakeHostBridge(
      {
        fileWriteText: async () => {
          writing += 1;
          mostWriting = Math.max(mostWriting, writing);
          await new Promise((resolve) => setTimeout(resolve, 1));
          writing -= 1;
        },
      },
      { keepGroupOrder: false },
    );
    const files = Object.fromEntries(Array.from({ length: count }, (_, i) => [`n${i}.md`, 'x'.repeat(size)]));
    await HostBridge.writeFiles('/v', files);
    expect(fake.callsOf('fileWriteText')).toHaveLength(count);
    expect(mostWriting).toBe(window);
  });

  it('skips a folder it cannot create and fails at the write that follows', async () => {
    fake = installFakeHostBridge({
      fileMakeDirectory: (args) => {
        throw `forbidden path: ${(args as { path: string }).path}`;
      },
      fileWriteText: (_args, headers) => {
        throw `forbidden path: ${decodeURIComponent(headers!.path)}`;
      },
    });
    await expect(HostBridge.writeFiles('/outside', { 'A/note.md': 'x' })).rejects.toBe('forbidden path: /outside/A/note.md');
    expect(consoleError.mock.calls).toEqual([['Failed to write file /outside/A/note.md', 'forbidden path: /outside/A/note.md']]);
  });
});

describe('dialogs', () => {
  it.each([
    ['selectFolder', () => HostBridge.selectFolder(), 'dialogOpen', { directory: true, multiple: false, title: 'Select Obsidian Vault Folder' }, 'Failed to open native folder picker'],
    ['selectFile', () => HostBridge.selectFile(), 'dialogOpen', { directory: false, multiple: false, title: 'Select Media File' }, 'Failed to open native file picker'],
    [
      'saveFile',
      () => HostBridge.saveFile('a.json', [{ name: 'JSON', extensions: ['json'] }]),
      'dialogSave',
      { defaultPath: 'a.json', filters: [{ name: 'JSON', extensions: ['json'] }], title: 'Save Production Build' },
      'Failed to open native save dialog',
    ],
  ])('%s', async (_, open, command, request, failureText) => {
    let answer: () => unknown = () => '/picked';
    fake = installFakeHostBridge({ [command]: () => answer() });

    expect(await open()).toBe('/picked');
    expect(fake.calls[0]).toMatchObject({ command, args: { options: request } });

    for (const cancel of [null, '']) {
      answer = () => cancel;
      expect(await open()).toBeNull();
    }
    expect(consoleError).not.toHaveBeenCalled();

    answer = () => {
      throw 'dialog broke';
    };
    expect(await open()).toBeNull();
    expect(consoleError.mock.calls).toEqual([[failureText, 'dialog broke']]);
  });
});

describe('listDirectory', () => {
  it('gives the entries', async () => {
    const entries = [{ name: 'A', isDirectory: true, isFile: false, isSymlink: false }];
    fake = installFakeHostBridge({ fileListDirectory: () => entries });
    expect(await HostBridge.listDirectory('/v')).toEqual(entries);
  });

  it('gives an empty list for a missing folder, after one console error', async () => {
    fake = installFakeHostBridge({
      fileListDirectory: () => {
        throw 'No such file or directory (os error 2)';
      },
    });
    expect(await HostBridge.listDirectory('/v/missing')).toEqual([]);
    expect(consoleError.mock.calls).toEqual([['Failed to read directory /v/missing', 'No such file or directory (os error 2)']]);
  });
});

describe('readDirectory', () => {
  it('passes the host\'s reason on, after one console error', async () => {
    fake = installFakeHostBridge({
      fileListDirectory: () => {
        throw 'forbidden path: /mnt/v/Sub';
      },
    });
    await expect(HostBridge.readDirectory('/mnt/v/Sub')).rejects.toBe('forbidden path: /mnt/v/Sub');
    expect(consoleError.mock.calls).toEqual([['Failed to read directory /mnt/v/Sub', 'forbidden path: /mnt/v/Sub']]);
  });
});

describe('readText', () => {
  it.each([
    [[0x61, 0xff, 0x62], 'a\uFFFDb'],
    [[0xef, 0xbb, 0xbf, 0x2d, 0x2d, 0x2d], '---'],
  ])('reads %j as %j', async (reply, text) => {
    fake = installFakeHostBridge({ fileReadText: () => new Uint8Array(reply) });
    expect(await HostBridge.readText('/v/n.md')).toBe(text);
    expect(consoleError).not.toHaveBeenCalled();
  });
});

describe('readBytes', () => {
  it('gives the bytes as the host sent them, a byte-order mark and bytes that are not UTF-8 included', async () => {
    const bytes = [0xef, 0xbb, 0xbf, 0x2d, 0xe9, 0xff];
    fake = installFakeHostBridge({ fileReadBytes: () => new Uint8Array(bytes) });
    expect([...(await HostBridge.readBytes('/v/n.md'))]).toEqual(bytes);
    expect(fake.callsOf('fileReadBytes')[0].args).toEqual({ path: '/v/n.md' });
  });
});

describe('members that log and pass the failure on', () => {
  it.each([
    ['writeText', 'fileWriteText', () => HostBridge.writeText('/v/a.md', 'x'), 'Failed to write text to /v/a.md'],
    ['readText', 'fileReadText', () => HostBridge.readText('/v/a.md'), 'Failed to read file /v/a.md'],
    ['readBytes', 'fileReadBytes', () => HostBridge.readBytes('/v/a.md'), 'Failed to read file /v/a.md'],
    ['writeBinary', 'fileWriteBytes', () => HostBridge.writeBinary('/v/a.webm', new Uint8Array([1])), 'Failed to write binary to /v/a.webm'],
    ['loadApiKey', 'keyStoreLoad', () => HostBridge.loadApiKey(), 'Failed to load the API key from the key store'],
    ['saveApiKey', 'keyStoreSave', () => HostBridge.saveApiKey('secret-key'), 'Failed to save the API key to the key store'],
  ])('%s', async (_, command, call, failureText) => {
    fake = installFakeHostBridge({
      [command]: () => {
        throw 'forbidden path: /v/a';
      },
    });
    await expect(call()).rejects.toBe('forbidden path: /v/a');
    expect(consoleError.mock.calls).toEqual([[failureText, 'forbidden path: /v/a']]);
  });

  it('never writes the key into the console', async () => {
    fake = installFakeHostBridge({
      keyStoreSave: () => {
        throw 'Cannot create an item in a locked collection';
      },
    });
    await expect(HostBridge.saveApiKey('secret-key')).rejects.toBeDefined();
    expect(JSON.stringify(consoleError.mock.calls)).not.toContain('secret-key');
  });
});

describe('key store', () => {
  it.each([
    ['a stored key', 'k-1', 'k-1'],
    ['none stored', null, null],
  ])('loadApiKey with %s', async (_, reply, key) => {
    fake = installFakeHostBridge({ keyStoreLoad: () => reply });
    expect(await HostBridge.loadApiKey()).toBe(key);
  });

  it('saves under the key "key", an empty text too', async () => {
    fake = installFakeHostBridge();
    await HostBridge.saveApiKey('');
    expect(fake.calls).toEqual([{ command: 'keyStoreSave', args: { key: '' }, headers: undefined }]);
  });
});

describe('in a plain browser', () => {
  it('is inactive; dialogs give null and listDirectory an empty list, each after a console error', async () => {
    expect(HostBridge.isActive()).toBe(false);
    expect(await HostBridge.selectFolder()).toBeNull();
    expect(await HostBridge.selectFile()).toBeNull();
    expect(await HostBridge.saveFile('a.zip', [])).toBeNull();
    expect(await HostBridge.listDirectory('/v')).toEqual([]);
    expect(consoleError.mock.calls.map(([text]) => text)).toEqual([
      'Failed to open native folder picker',
      'Failed to open native file picker',
      'Failed to open native save dialog',
      'Failed to read directory /v',
    ]);
    await expect(HostBridge.writeText('/v/a.md', 'x')).rejects.toThrow();
  });

  it('turns active when the bridge object appears', () => {
    fake = installFakeHostBridge();
    expect(HostBridge.isActive()).toBe(true);
  });
});
