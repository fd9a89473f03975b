// An HTTP request through the host's own HTTP client, answered as the page's fetch
// answers. Kept in its own module so the page loads it only when first needed.

import {
  httpBodyTaken,
  httpCancel,
  httpOpen,
  httpReadBody,
  httpSend,
  ReplyChannel,
  type HeaderPair,
  type HttpRequestConfig,
} from './hostInvoke';

/** The host client's own settings; the page never sets them, but passes them on when given. */
export interface HostClientOptions {
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: unknown;
  danger?: unknown;
}

export type HostFetchInit = RequestInit & HostClientOptions;

const CANCELLED = 'Request cancelled';

// A response with one of these statuses carries no body, and the host is not asked for one.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function cancelled(): Error {
  return new Error(CANCELLED);
}

function cancelQuietly(requestId: number): void {
  // nobody waits for the cancel; a request that is already gone is no news
  void httpCancel(requestId).catch(() => undefined);
}

/**
 * The reader's progress goes to the host in steps of this many bytes. The host runs at most
 * 4 MiB ahead of what it was told, so a step must stay well below that or the two would wait
 * for each other.
 */
export const TAKEN_STEP = 1 << 20;

function bodyStream(requestId: number, signal: AbortSignal | undefined): ReadableStream<Uint8Array> {
  // Chunks wait here, not in the stream's own queue, so that what the reader has taken is
  // exactly what pull has handed over.
  const pending: Uint8Array[] = [];
  let ended = false;
  let abandoned = false;
  let failure: { error: unknown } | undefined;
  let wake: (() => void) | undefined;
  let taken = 0;
  let told = 0;
  const wakeReader = () => {
    const resume = wake;
    wake = undefined;
    resume?.();
  };
  const fail = (error: unknown) => {
    if (ended || failure) return;
    failure = { error };
    wakeReader();
  };

  return new ReadableStream<Uint8Array>(
    {
      start() {
        const channel = new ReplyChannel<Uint8Array>((message) => {
          if (ended || failure || abandoned) return;
          if (signal?.aborted) return fail(cancelled());
          // every message ends in one flag byte: 1 ends the body, anything else follows a chunk
          if (message[message.length - 1] === 1) ended = true;
          else pending.push(message.slice(0, -1));
          wakeReader();
        });
        httpReadBody(requestId, channel).catch(fail);
      },
      pull(controller) {
        return new Promise<void>((resolve) => {
          const deliver = () => {
            if (failure) {
              controller.error(failure.error);
            } else if (pending.length > 0) {
              const chunk = pending.shift() as Uint8Array;
              controller.enqueue(chunk);
              taken += chunk.length;
              if (taken - told >= TAKEN_STEP) {
                told = taken;
                // a body that has ended or was cancelled meanwhile is gone on the host: no news
                void httpBodyTaken(requestId, taken).catch(() => undefined);
              }
            } else if (ended) {
              controller.close();
            } else {
              wake = deliver;
              return;
            }
            resolve();
          };
          deliver();
        });
      },
      cancel() {
        // The reader let go: the host would otherwise hold the paused transfer for nobody.
        abandoned = true;
        pending.length = 0;
        if (!ended) cancelQuietly(requestId);
      },
    },
    // Nothing is pulled ahead of a read, so every chunk handed over is one the reader took.
    { highWaterMark: 0 },
  );
}

function hostResponse(
  body: ReadableStream<Uint8Array> | null,
  head: { status: number; statusText: string; url: string; headers: HeaderPair[] },
): Response {
  const { status, statusText, headers } = head;
  // Response refuses statuses below 200 (101, 103); build it as 200 and show the real one.
  const constructible = status >= 200 && status <= 599;
  const response = new Response(body, { status: constructible ? status : 200, statusText, headers });
  if (!constructible) {
    Object.defineProperty(response, 'status', { value: status });
    Object.defineProperty(response, 'ok', { value: false });
  }
  Object.defineProperty(response, 'url', { value: head.url });
  return response;
}

export async function hostFetch(input: string | URL | Request, init: HostFetchInit = {}): Promise<Response> {
  const signal = init.signal ?? undefined;
  if (signal?.aborted) throw cancelled();

  const { maxRedirections, connectTimeout, proxy, danger, signal: _signal, ...requestInit } = init;
  // The abort is watched here, not by the Request, so the host request can be cancelled too.
  const request = new Request(input, requestInit);
  const headers = new Headers(requestInit.headers);
  request.headers.forEach((value, name) => {
    if (!headers.has(name)) headers.set(name, value);
  });
  const bytes = new Uint8Array(await request.arrayBuffer());

  if (signal?.aborted) throw cancelled();

  const config: HttpRequestConfig = {
    method: request.method,
    url: request.url,
    headers: [...headers].map(([name, value]) => [name, String(value)] as HeaderPair),
    data: bytes.length > 0 ? Array.from(bytes) : null,
  };
  if (maxRedirections !== undefined) config.maxRedirections = maxRedirections;
  if (connectTimeout !== undefined) config.connectTimeout = connectTimeout;
  if (proxy !== undefined) config.proxy = proxy;
  if (danger !== undefined) config.danger = danger;

  const requestId = await httpOpen(config);

  if (signal?.aborted) {
    cancelQuietly(requestId);
    throw cancelled();
  }
  signal?.addEventListener('abort', () => cancelQuietly(requestId), { once: true });

  const head = await httpSend(requestId);
  const body = NULL_BODY_STATUSES.has(head.status) ? null : bodyStream(head.rid, signal);
  return hostResponse(body, head);
}
