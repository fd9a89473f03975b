import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHostBridge, type FakeHostBridge } from './fakeHostBridge.testutil';
import {
  dialogOpen,
  dialogSave,
  fileListDirectory,
  fileMakeDirectory,
  fileReadBytes,
  fileReadText,
  fileWriteBytes,
  fileWriteText,
  httpCancel,
  httpOpen,
  httpReadBody,
  httpSend,
  invokeHost,
  keyStoreLoad,
  keyStoreSave,
  openWithDefaultHandler,
  ReplyChannel,
} from './hostInvoke';

let fake: FakeHostBridge | undefined;
afterEach(() => fake?.uninstall());

const bytes = (...values: number[]) => new Uint8Array(values);

describe('host operations send the arguments the host reads', () => {
  const config = { method: 'GET', url: 'https://example.test/x', headers: [], data: null };
  it.each([
    ['dialogOpen', () => dialogOpen({ directory: true, multiple: false, title: 'T' }), { options: { directory: true, multiple: false, title: 'T' } }],
    [
      'dialogSave',
      () => dialogSave({ defaultPath: 'a.zip', filters: [{ name: 'ZIP Archive', extensions: ['zip'] }], title: 'T' }),
      { options: { defaultPath: 'a.zip', filters: [{ name: 'ZIP Archive', extensions: ['zip'] }], title: 'T' } },
    ],
    ['fileMakeDirectory', () => fileMakeDirectory('C:/Vault/A', { recursive: true }), { path: 'C:/Vault/A', options: { recursive: true } }],
    ['fileListDirectory', () => fileListDirectory('/v'), { path: '/v' }],
    ['openWithDefaultHandler', () => openWithDefaultHandler('https://example.test'), { path: 'https://example.test' }],
    ['openWithDefaultHandler', () => openWithDefaultHandler('https://example.test', 'prog'), { path: 'https://example.test', with: 'prog' }],
    ['httpOpen', () => httpOpen(config), { clientConfig: config }],
    ['httpSend', () => httpSend(7), { rid: 7 }],
    ['httpCancel', () => httpCancel(7), { rid: 7 }],
    ['keyStoreLoad', () => keyStoreLoad(), {}],
    ['keyStoreSave', () => keyStoreSave('k-1'), { key: 'k-1' }],
  ])('%s', async (command, call, args) => {
    fake = installFakeHostBridge({ httpSend: () => ({ status: 200, statusText: 'OK', url: '', headers: [], rid: 8 }) });
    await call();
    expect(fake.calls).toEqual([{ command, args, headers: undefined }]);
  });

  it('freezes the open-dialog request it sends', async () => {
    fake = installFakeHostBridge();
    await dialogOpen({ directory: false, multiple: false, title: 'T' });
    expect(Object.isFrozen((fake.calls[0].args as { options: object }).options)).toBe(true);
  });

  it('sends a reply channel as its reference text', async () => {
    fake = installFakeHostBridge();
    const channel = new ReplyChannel(() => undefined);
    await httpReadBody(5, channel);
    expect(fake.calls[0].args).toEqual({ rid: 5, onChunk: `__CHANNEL__:${channel.id}` });
  });

  it('takes the body id of a head that names it requestId', async () => {
    fake = installFakeHostBridge({ httpSend: () => ({ status: 200, statusText: 'OK', url: 'u', headers: [], requestId: 9 }) });
    expect((await httpSend(1)).rid).toBe(9);
  });
});

describe('file writes travel as a raw body with path and options headers', () => {
  it('writes text as UTF-8 without a byte-order mark, the path URI-encoded, no options header', async () => {
    fake = installFakeHostBridge();
    await fileWriteText('C:/Vault/A b/ü#1.md', 'é\n');
    const [call] = fake.calls;
    expect(call.command).toBe('fileWriteText');
    expect(Array.from(call.args as Uint8Array)).toEqual([0xc3, 0xa9, 0x0a]);
    expect(call.headers).toEqual({ path: 'C%3A%2FVault%2FA%20b%2F%C3%BC%231.md' });
  });

  it('passes write options as JSON text when given', async () => {
    fake = installFakeHostBridge();
    await fileWriteBytes('/x.bin', bytes(1, 2), { append: false });
    expect(fake.calls[0]).toEqual({ command: 'fileWriteBytes', args: bytes(1, 2), headers: { path: '%2Fx.bin', options: '{"append":false}' } });
  });
});

describe('file reads', () => {
  it.each([
    ['raw bytes', bytes(1, 2, 255)],
    ['a list of byte values', [1, 2, 255]],
    ['an ArrayBuffer', bytes(1, 2, 255).buffer],
  ])('fileReadBytes gives a byte array when the host answers %s', async (_, reply) => {
    fake = installFakeHostBridge({ fileReadBytes: () => reply });
    expect(await fileReadBytes('/f')).toEqual(bytes(1, 2, 255));
  });

  it.each([
    ['plain UTF-8', bytes(0x61, 0xc3, 0xa9), 'aé'],
    ['an invalid sequence', bytes(0x61, 0xff, 0x62, 0xc3), 'a\uFFFDb\uFFFD'],
    ['a leading byte-order mark', bytes(0xef, 0xbb, 0xbf, 0x61), 'a'],
    ['a byte-order mark inside the text', bytes(0x61, 0xef, 0xbb, 0xbf), 'a\uFEFF'],
  ])('fileReadText decodes %s', async (_, reply, text) => {
    fake = installFakeHostBridge({ fileReadText: () => reply });
    expect(await fileReadText('/f')).toBe(text);
  });
});

describe('invokeHost', () => {
  it('passes the host error text on unchanged', async () => {
    fake = installFakeHostBridge({
      fileListDirectory: () => {
        throw 'forbidden path: /etc';
      },
    });
    await expect(invokeHost('fileListDirectory', { path: '/etc' })).rejects.toBe('forbidden path: /etc');
  });

  it('fails without touching anything when the page runs outside the host', async () => {
    await expect(invokeHost('keyStoreLoad')).rejects.toThrow('not available');
  });
});

describe('ReplyChannel', () => {
  const m = (index: number, ...values: number[]) => ({ index, message: bytes(...values) });
  const end = (index: number) => ({ index, end: true as const });

  it.each([
    ['in order', [m(0, 10), m(1, 11), m(2, 12), end(3)]],
    ['out of order', [m(2, 12), m(0, 10), end(3), m(1, 11)]],
    ['end first', [end(3), m(1, 11), m(2, 12), m(0, 10)]],
    ['with a repeated message', [m(0, 10), m(0, 10), m(2, 12), m(1, 11), end(3)]],
  ])('delivers %s messages in index order and unregisters at the end', (_, messages) => {
    fake = installFakeHostBridge();
    const handler = vi.fn();
    const channel = new ReplyChannel(handler);
    for (const message of messages) {
      expect(fake.unregistered).toEqual([]);
      fake.push(channel.id, message);
    }
    expect(handler.mock.calls.map(([payload]) => [...payload])).toEqual([[10], [11], [12]]);
    expect(fake.unregistered).toEqual([channel.id]);
  });

  it('holds an early message until the one before it arrives', () => {
    fake = installFakeHostBridge();
    const handler = vi.fn();
    const channel = new ReplyChannel(handler);
    fake.push(channel.id, m(1, 11));
    expect(handler).not.toHaveBeenCalled();
    fake.push(channel.id, m(0, 10));
    expect(handler).toHaveBeenCalledTimes(2);
  });

  it('stays registered while the end has not come', () => {
    fake = installFakeHostBridge();
    const channel = new ReplyChannel(() => undefined);
    fake.push(channel.id, m(0, 1));
    fake.push(channel.id, end(2));
    expect(fake.unregistered).toEqual([]);
    fake.push(channel.id, m(1, 1));
    expect(fake.unregistered).toEqual([channel.id]);
  });

  it('uses a replaced handler for later messages', () => {
    fake = installFakeHostBridge();
    const first = vi.fn();
    const second = vi.fn();
    const channel = new ReplyChannel(first);
    fake.push(channel.id, m(0, 1));
    channel.onmessage = second;
    fake.push(channel.id, m(1, 2));
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([1, 1]);
  });
});
