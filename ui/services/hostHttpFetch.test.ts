import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { installFakeHostBridge, type FakeHandler, type FakeHostBridge } from './fakeHostBridge.testutil';
import { HostBridge } from './hostBridge';
import { TAKEN_STEP } from './hostHttpFetch';

let fake: FakeHostBridge | undefined;
let consoleError: MockInstance<typeof console.error>;
beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => fake?.uninstall());

const URL_ = 'https://video.example.test/oembed?url=x';
const head = (status: number, extra: object = {}) => ({
  status,
  statusText: status === 200 ? 'OK' : '',
  url: 'https://video.example.test/final',
  headers: [['content-type', 'application/json']],
  rid: 42,
  ...extra,
});
const chunk = (text: string, flag = 0) => new Uint8Array([...new TextEncoder().encode(text), flag]);
const channelIdOf = (args: unknown) => Number((args as { onChunk: string }).onChunk.split(':')[1]);

/** A host that answers the three opening steps; httpReadBody is left to the test. */
function host(status: number, more: Record<string, FakeHandler> = {}) {
  return installFakeHostBridge({ httpOpen: () => 7, httpSend: () => head(status), ...more });
}

describe('httpFetch', () => {
  it('answers a 200 with a JSON body read through the reply channel, out of order', async () => {
    fake = host(200, {
      httpReadBody: (args) => {
        const id = channelIdOf(args);
        queueMicrotask(() => {
          fake!.push(id, { index: 1, message: chunk('"ok":true}') });
          fake!.push(id, { index: 0, message: chunk('{') });
          fake!.push(id, { index: 3, end: true });
          fake!.push(id, { index: 2, message: new Uint8Array([1]) });
        });
      },
    });
    const response = await HostBridge.httpFetch(URL_);
    expect(response).toBeInstanceOf(Response);
    expect([response.ok, response.status, response.statusText, response.url]).toEqual([true, 200, 'OK', 'https://video.example.test/final']);
    expect(response.headers.get('content-type')).toBe('application/json');
    expect(await response.json()).toEqual({ ok: true });
    expect(fake.callsOf('httpReadBody')[0].args).toMatchObject({ rid: 42 });
    expect(fake.unregistered).toHaveLength(1);
  });

  it.each([101, 103, 204, 205, 304])('gives no body for %i and does not ask the host for one', async (status) => {
    fake = host(status);
    const response = await HostBridge.httpFetch(URL_);
    expect([response.status, response.body]).toEqual([status, null]);
    expect(fake.callsOf('httpReadBody')).toEqual([]);
  });

  it('sends the method, headers with the body content type added, and the body bytes', async () => {
    fake = host(204);
    await HostBridge.httpFetch('https://video.example.test/p', { method: 'POST', headers: { 'X-A': '1' }, body: 'hé' });
    const { clientConfig } = fake.callsOf('httpOpen')[0].args as { clientConfig: Record<string, unknown> };
    expect(clientConfig).toEqual({
      method: 'POST',
      url: 'https://video.example.test/p',
      headers: [
        ['content-type', 'text/plain;charset=UTF-8'],
        ['x-a', '1'],
      ],
      data: [0x68, 0xc3, 0xa9],
    });
  });

  it('sends null data for an empty body and passes the client options on only when given', async () => {
    fake = host(204);
    await HostBridge.httpFetch(URL_, { maxRedirections: 2 });
    const { clientConfig } = fake.callsOf('httpOpen')[0].args as { clientConfig: Record<string, unknown> };
    expect(clientConfig).toMatchObject({ method: 'GET', data: null, maxRedirections: 2 });
    expect(Object.keys(clientConfig)).not.toContain('proxy');
  });

  it('fails with the host refusal text after the console error', async () => {
    const refusal = `url not allowed on the configured scope: ${URL_}`;
    fake = installFakeHostBridge({
      httpOpen: () => {
        throw refusal;
      },
    });
    await expect(HostBridge.httpFetch(URL_)).rejects.toBe(refusal);
    expect(consoleError.mock.calls).toEqual([['Host HTTP fetch failed', refusal]]);
  });

  it('is cancelled before anything reaches the host when the signal is already aborted', async () => {
    fake = host(200);
    const controller = new AbortController();
    controller.abort();
    await expect(HostBridge.httpFetch(URL_, { signal: controller.signal })).rejects.toThrow('Request cancelled');
    expect(fake.calls).toEqual([]);
  });

  it('cancels the opened host request when the signal aborts while it opens', async () => {
    const controller = new AbortController();
    fake = host(200, {
      httpOpen: () => {
        controller.abort();
        return 7;
      },
    });
    await expect(HostBridge.httpFetch(URL_, { signal: controller.signal })).rejects.toThrow('Request cancelled');
    expect(fake.calls.map((call) => [call.command, call.args])).toEqual([
      ['httpOpen', expect.anything()],
      ['httpCancel', { rid: 7 }],
    ]);
  });

  it('cancels the host request and fails the body when the signal aborts while the body streams', async () => {
    const controller = new AbortController();
    let channel = 0;
    fake = host(200, {
      httpReadBody: (args) => {
        channel = channelIdOf(args);
      },
    });
    const response = await HostBridge.httpFetch(URL_, { signal: controller.signal });
    const reader = response.body!.getReader();
    fake.push(channel, { index: 0, message: chunk('ab') });
    expect(Array.from((await reader.read()).value!)).toEqual([0x61, 0x62]);

    controller.abort();
    expect(fake.callsOf('httpCancel').map((call) => call.args)).toEqual([{ rid: 7 }]);
    fake.push(channel, { index: 1, message: chunk('cd') });
    await expect(reader.read()).rejects.toThrow('Request cancelled');
  });

  it('fails the body with the error of a failed body read', async () => {
    fake = host(200, {
      httpReadBody: () => {
        throw 'connection reset';
      },
    });
    const response = await HostBridge.httpFetch(URL_);
    await expect(response.text()).rejects.toBe('connection reset');
  });
});

describe('httpFetch body flow control', () => {
  const CHUNK = TAKEN_STEP / 4;
  /** A host that pushes `count` chunks of CHUNK bytes at once, before anything is read. */
  async function flooded(count: number) {
    let channel = 0;
    fake = host(200, {
      httpReadBody: (args) => {
        if ('onChunk' in (args as object)) channel = channelIdOf(args);
      },
    });
    const response = await HostBridge.httpFetch(URL_);
    const reader = response.body!.getReader();
    await Promise.resolve();
    for (let i = 0; i < count; i++) fake.push(channel, { index: i, message: new Uint8Array(CHUNK + 1).fill(i % 251, 0, CHUNK) });
    return { reader, channel };
  }
  const told = () => fake!.callsOf('httpReadBody').flatMap((call) => ('taken' in (call.args as object) ? [call.args] : []));

  it.each([
    [0, []],
    [3, []],
    [4, [{ rid: 42, taken: TAKEN_STEP }]],
    [11, [{ rid: 42, taken: TAKEN_STEP }, { rid: 42, taken: 2 * TAKEN_STEP }]],
  ])('after the reader took %i of 12 pushed chunks, tells the host %j', async (reads, expected) => {
    const { reader } = await flooded(12);
    for (let i = 0; i < reads; i++) {
      const { value } = await reader.read();
      expect([value!.length, value![0]]).toEqual([CHUNK, i % 251]);
    }
    expect(told()).toEqual(expected);
  });

  it('reads every pushed chunk through to the end in order', async () => {
    const { reader, channel } = await flooded(9);
    fake!.push(channel, { index: 9, message: new Uint8Array([1]) });
    const firsts: number[] = [];
    for (let r = await reader.read(); !r.done; r = await reader.read()) firsts.push(r.value[0]);
    expect(firsts).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
  });

  it('cancels the host request when the reader lets go of the body, and not once it has ended', async () => {
    const open = await flooded(2);
    await open.reader.cancel();
    expect(fake!.callsOf('httpCancel').map((call) => call.args)).toEqual([{ rid: 42 }]);

    const ended = await flooded(1);
    fake!.push(ended.channel, { index: 1, message: new Uint8Array([1]) });
    await ended.reader.cancel();
    expect(fake!.callsOf('httpCancel')).toEqual([]);
  });
});
