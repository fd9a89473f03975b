// The Gemini client factory and the pieces every model call shares: the one-user-message
// request, the answer text, the code-fence strip and keeping the key out of logged errors.
import type { GenerateContentParameters, GenerateContentResponse, GoogleGenAI, LiveConnectParameters, Part, Session } from '@google/genai';
import { alertUser, loadOnFirstUse } from './loadOnFirstUse';

/** What the page calls of a Gemini client. */
export interface AiClient {
  models: { generateContent(params: GenerateContentParameters): Promise<GenerateContentResponse> };
  live: { connect(params: LiveConnectParameters): Promise<Session> };
}

// The Gemini library is most of the page's code and the dashboard never calls it: it is loaded
// with the first request.
const loadGenAi = loadOnFirstUse('The Gemini client', () => import('./genAi'), { tell: alertUser });

/**
 * The key's Gemini client, made once, with the library loaded by the first call; a call after a
 * failed load tries the load again.
 */
export function geminiClientLoader(apiKey: string): () => Promise<GoogleGenAI> {
  const baseUrl = testBaseUrl();
  let client: GoogleGenAI | undefined;
  return async () => {
    const { GoogleGenAI } = await loadGenAi();
    return (client ??= new GoogleGenAI(baseUrl ? { apiKey, httpOptions: { baseUrl } } : { apiKey }));
  };
}

/**
 * A client bound to the key; null for an absent or empty key (blanks count as a key). The
 * library is loaded by the client's first call, which fails as a request does when it cannot be.
 */
export function createAiClient(apiKey: string | undefined | null): AiClient | null {
  if (!apiKey) return null;
  const ready = geminiClientLoader(apiKey);
  return {
    models: { generateContent: async (params) => (await ready()).models.generateContent(params) },
    live: { connect: async (params) => (await ready()).live.connect(params) },
  };
}

/**
 * Test runs point the client at a loopback stand-in by setting this global: the host's
 * end-to-end runs (`vite build --mode hosttest`) and Vitest. Release builds drop the look-up.
 */
function testBaseUrl(): string | undefined {
  if (import.meta.env.MODE !== 'hosttest' && import.meta.env.MODE !== 'test') return undefined;
  const value = (globalThis as { __KELVADO_TEST_GEMINI_BASE_URL__?: unknown }).__KELVADO_TEST_GEMINI_BASE_URL__;
  return typeof value === 'string' ? value : undefined;
}

/** The one content of every request: a single user message. */
export function userMessage(parts: Part[]) {
  return [{ role: 'user', parts }];
}

/**
 * The answer's text: its first candidate's text parts joined, thought parts left out;
 * undefined when there is no text part. Read by hand because the client's own `text`
 * warns on the console about non-text parts.
 */
export function answerText(response: GenerateContentResponse): string | undefined {
  let text: string | undefined;
  for (const part of response.candidates?.[0]?.content?.parts ?? []) {
    if (part.thought || typeof part.text !== 'string') continue;
    text = (text ?? '') + part.text;
  }
  return text;
}

/**
 * Drops the first "```json" (and one line break after it), then the first remaining "```"
 * (and one line break before it), then trims. A bare fence thus loses only its opening.
 */
export function stripCodeFence(text: string): string {
  return text
    .replace(/```json(?:\r?\n)?/, '')
    .replace(/(?:\r?\n)?```/, '')
    .trim();
}

/**
 * The error as it may be logged: the same error unless its message or stack carries the
 * key, then a copy with the key masked. A key of blanks is no secret and is left alone.
 */
export function withoutKey(error: unknown, apiKey: string | undefined | null): unknown {
  if (!apiKey || apiKey.trim() === '') return error;
  const mask = (text: string) => text.split(apiKey).join('[api key]');
  if (typeof error === 'string') return error.includes(apiKey) ? mask(error) : error;
  if (!(error instanceof Error)) return error;
  if (!error.message.includes(apiKey) && !(error.stack ?? '').includes(apiKey)) return error;
  const copy = new Error(mask(error.message));
  copy.name = error.name;
  copy.stack = error.stack === undefined ? undefined : mask(error.stack);
  return copy;
}
