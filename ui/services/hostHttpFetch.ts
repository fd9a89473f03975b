// An HTTP request through the host's own HTTP client, answered as the page's fetch
// answers. Kept in its own module so the page loads it only when first needed.

import {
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

function bodyStream(requestId: number, signal: AbortSignal | undefined): ReadableStream<Uint8Array> {
  return new ReadableStream<Uint8Array>({
    start(controller) {
      let settled = false;
      const fail = (error: unknown) => {
        if (settled) return;
        settled = true;
        controller.error(error);
      };
      const channel = new ReplyChannel<Uint8Array>((message) => {
        if (settled) return;
        if (signal?.aborted) return fail(cancelled());
        // every message ends in one flag byte: 1 ends the body, anything else follows a chunk
        if (message[message.length - 1] === 1) {
          settled = true;
          controller.close();
          return;
        }
        controller.enqueue(message.slice(0, -1));
      });
      httpReadBody(requestId, channel).catch(fail);
    },
  });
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
