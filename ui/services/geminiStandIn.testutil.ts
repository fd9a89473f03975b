// A recording stand-in for the Gemini REST endpoint in Vitest: a loopback server that
// captures each `v1beta/models/<model>:generateContent` request (model, key header, body)
// and answers it from a queue. The client reaches it through the test base-URL global.
import { readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import type { AddressInfo } from 'node:net';

export interface RecordedRequest {
  model: string;
  key: string | undefined;
  body: Record<string, unknown>;
  /** The body's length in bytes, as it came over the wire. */
  size: number;
}

/** An answer: a JSON body with a status, 200 by default; or, with `hold`, no answer ever. */
export interface StandInAnswer {
  status?: number;
  body: unknown;
  hold?: boolean;
}

/** A request that the stand-in takes and never answers. */
export const NO_ANSWER: StandInAnswer = { body: null, hold: true };

export interface GeminiStandIn {
  baseUrl: string;
  requests: RecordedRequest[];
  /** Queues the answers of the next requests, in order. */
  answer(...answers: StandInAnswer[]): void;
  /** Drops the answers no request has taken. */
  forget(): void;
  close(): Promise<void>;
}

/** A model answer whose first candidate has these parts. */
export const withParts = (...parts: Record<string, unknown>[]): StandInAnswer => ({
  body: { candidates: [{ content: { role: 'model', parts } }] },
});
export const withText = (text: string) => withParts({ text });

const PATH = /^\/v1beta\/models\/([^/:]+):generateContent$/;

export async function startGeminiStandIn(): Promise<GeminiStandIn> {
  const queue: StandInAnswer[] = [];
  const requests: RecordedRequest[] = [];
  const server: Server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (chunk: Buffer) => chunks.push(chunk));
    req.on('end', () => {
      const bytes = Buffer.concat(chunks);
      const raw = bytes.toString('utf8');
      const model = PATH.exec(req.url ?? '')?.[1];
      if (req.method !== 'POST' || !model) {
        res.writeHead(404).end();
        return;
      }
      const key = req.headers['x-goog-api-key'];
      requests.push({ model, key: Array.isArray(key) ? key[0] : key, body: JSON.parse(raw), size: bytes.length });
      const next = queue.shift() ?? { status: 500, body: { error: { message: 'no answer queued' } } };
      if (next.hold) return;
      res.writeHead(next.status ?? 200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(next.body));
    });
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    baseUrl: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    requests,
    answer: (...answers) => queue.push(...answers),
    forget: () => void queue.splice(0),
    close: () =>
      new Promise((ok) => {
        server.close(() => ok());
        server.closeAllConnections(); // held requests included
      }),
  };
}

/** Points every client that the AI module makes at the stand-in, until `unpoint`. */
export function pointClientsAt(standIn: GeminiStandIn): () => void {
  const g = globalThis as { __KELVADO_TEST_GEMINI_BASE_URL__?: string };
  g.__KELVADO_TEST_GEMINI_BASE_URL__ = standIn.baseUrl;
  return () => delete g.__KELVADO_TEST_GEMINI_BASE_URL__;
}

/**
 * One stand-in for the test file: started and pointed at before its tests, its log and the
 * answers an earlier test left untaken emptied before each, closed after them. The object is
 * filled in once the stand-in runs.
 */
export function useGeminiStandIn(): GeminiStandIn {
  const standIn = {} as GeminiStandIn;
  let unpoint = () => {};
  beforeAll(async () => {
    Object.assign(standIn, await startGeminiStandIn());
    unpoint = pointClientsAt(standIn);
  });
  afterAll(async () => {
    unpoint();
    await standIn.close?.();
  });
  beforeEach(() => {
    standIn.requests.length = 0;
    standIn.forget();
  });
  return standIn;
}

/** An expected prompt from ui/services/fixtures, its `{name}` slots filled in. */
export function promptFixture(name: string, values: Record<string, string> = {}): string {
  const template = readFileSync(join(__dirname, 'fixtures', `${name}.txt`), 'utf8');
  return Object.entries(values).reduce((text, [key, value]) => text.split(`{${key}}`).join(value), template);
}
