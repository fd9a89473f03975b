// The Gemini functions of the page: extraction, topic classification, translation and
// citations with their catalogue look-ups (aiCitations.ts). Plain functions without state of
// their own; the API key is every function's last argument, each call makes a fresh client and
// sends exactly one request, and failures end in a console message and a fallback value.

import type { GenerateContentResponse } from '@google/genai';
import { answerText, createAiClient, stripCodeFence, userMessage, withoutKey } from './aiClient';
import { classificationPrompt, fileExtractionPrompt, sourceExtractionPrompt, translationPrompt } from './aiPrompts';

export { createAiClient } from './aiClient';
export {
  generateCitation,
  lookupGoogleBooks,
  lookupOpenLibrary,
  type CatalogueMetadata,
  type CitationDeps,
  type CitationSourceType,
  type CitationStyle,
} from './aiCitations';

/** A section object as the model wrote it; its keys are the model's choice. */
export type ExtractionSection = Record<string, unknown>;
export type ExtractionTree = ExtractionSection[];
export interface ExtractedConcept {
  name: string;
  description: string;
  [key: string]: unknown;
}
export interface ClassificationItem {
  name: string;
  description: string;
}
export interface TopicClassification {
  classifications: { name: string; topic: string }[];
}

export const MODELS = {
  source: 'gemini-3-pro-preview',
  file: 'gemini-2.0-flash-exp',
  classification: 'gemini-3-flash-preview',
  translation: 'gemini-3-flash-preview',
} as const;

export const NO_API_KEY_RECORD = {
  error: 'NO_API_KEY',
  reason: "Please execute C-Protocol 'Settings' (Enter Gemini Key)",
} as const;

const CLASSIFICATION_SCHEMA = {
  type: 'OBJECT',
  properties: {
    classifications: {
      type: 'ARRAY',
      items: {
        type: 'OBJECT',
        properties: { name: { type: 'STRING' }, topic: { type: 'STRING' } },
        required: ['name', 'topic'],
      },
    },
  },
  required: ['classifications'],
};

/** Finish reasons of a candidate whose answer the service withheld or cut for its content. */
const WITHHELD = new Set(['SAFETY', 'RECITATION', 'PROHIBITED_CONTENT', 'BLOCKLIST', 'SPII']);

/**
 * Throws when the service refused the request: its prompt blocked, or the first candidate
 * stopped for its content. Such an answer carries no text, which would otherwise read as an
 * empty extraction.
 */
function assertAnswered(response: GenerateContentResponse): void {
  const blocked = response.promptFeedback?.blockReason;
  if (blocked) throw new Error(`The service blocked the request (${blocked})`);
  const finish = response.candidates?.[0]?.finishReason;
  if (finish && WITHHELD.has(finish)) throw new Error(`The service withheld the answer (${finish})`);
}

/** What a source extraction gives when the model reports that it could not read the source. */
function notFoundTree(reason: unknown): ExtractionTree {
  const concept: Record<string, unknown> = { name: 'Error' };
  if (reason !== undefined) concept.description = reason;
  return [{ section: 'Content Not Found', concepts: [concept] }];
}

export async function extractFromSource(input: string, isUrl = false, apiKey?: string): Promise<unknown> {
  const ai = createAiClient(apiKey);
  if (!ai) return { ...NO_API_KEY_RECORD };
  try {
    const response = await ai.models.generateContent({
      model: MODELS.source,
      contents: userMessage([{ text: sourceExtractionPrompt(input, isUrl) }]),
      config: {
        responseMimeType: 'application/json',
        thinkingConfig: { thinkingBudget: 32768 },
        ...(isUrl ? { tools: [{ googleSearch: {} }] } : {}),
      },
    });
    assertAnswered(response);
    const parsed = JSON.parse(stripCodeFence(answerText(response) ?? '[]'));
    // a JSON null fails here, as an unreadable answer does
    if (parsed.error === 'CONTENT_UNAVAILABLE') return notFoundTree(parsed.reason);
    return parsed;
  } catch (error) {
    console.error('Failed to parse AI response', withoutKey(error, apiKey));
    return null;
  }
}

/** The Gemini API refuses a request body above this size, inline data included. */
export const MAX_REQUEST_BYTES = 20 * 1024 * 1024;

const fileRequest = (data: string, mimeType: string, scanned: boolean) => ({
  contents: userMessage([{ text: fileExtractionPrompt(mimeType, scanned) }, { inlineData: { mimeType, data } }]),
  config: { responseMimeType: 'application/json', maxOutputTokens: 8192 },
});

/**
 * The size in bytes of the body that `extractFromFile` sends for a file of `fileBytes` bytes,
 * known before the file is read: the bytes travel as base64, four characters for every three.
 */
export function fileRequestBytes(fileBytes: number, mimeType: string, scanned: boolean): number {
  const { contents, config } = fileRequest('', mimeType, scanned);
  const rest = new TextEncoder().encode(JSON.stringify({ contents, generationConfig: config })).length;
  return rest + 4 * Math.ceil(fileBytes / 3);
}

export async function extractFromFile(data: string, mimeType: string, scanned = false, apiKey?: string): Promise<unknown> {
  const ai = createAiClient(apiKey);
  if (!ai) return null;
  let text: string;
  try {
    const response = await ai.models.generateContent({ model: MODELS.file, ...fileRequest(data, mimeType, scanned) });
    assertAnswered(response);
    text = stripCodeFence(answerText(response) ?? '[]');
  } catch (error) {
    console.error('Failed to parse AI response (Media)', withoutKey(error, apiKey));
    return null;
  }
  try {
    return JSON.parse(text);
  } catch (parseError) {
    console.warn('JSON parse failed, attempting repair...', parseError);
    return repairCutOff(text);
  }
}

/**
 * An answer cut off at the output cap: keep everything up to the last "}" and close the one
 * top-level list. Rescues a cut after a whole top-level section and a closing fence that
 * survived the strip; a cut inside a section stays unreadable.
 */
function repairCutOff(text: string): unknown {
  const end = text.lastIndexOf('}');
  if (end < 0) return null;
  try {
    return JSON.parse(text.slice(0, end + 1) + ']');
  } catch (error) {
    console.error('Repair failed', error);
    return null;
  }
}

/** A failed request rejects (callers log it); an unreadable answer gives null. */
export async function classifyTopics(items: ClassificationItem[], apiKey?: string): Promise<TopicClassification | null> {
  const ai = createAiClient(apiKey);
  if (!ai) return null;
  let text: string;
  try {
    const response = await ai.models.generateContent({
      model: MODELS.classification,
      contents: userMessage([{ text: classificationPrompt(JSON.stringify(items)) }]),
      config: { responseMimeType: 'application/json', responseSchema: CLASSIFICATION_SCHEMA },
    });
    text = answerText(response) ?? '{"classifications": []}';
  } catch (error) {
    throw withoutKey(error, apiKey);
  }
  try {
    return JSON.parse(text) as TopicClassification;
  } catch {
    return null;
  }
}

function jsonKind(value: unknown): string {
  if (value === null) return 'null';
  return Array.isArray(value) ? 'list' : typeof value;
}

/**
 * The translated package, or `data` itself (the same reference) without a key or on any
 * failure, so a caller can tell that nothing was translated. An answer without text, or one
 * of another kind than the package (a list for an object, say), is such a failure.
 */
export async function translatePackage<T>(data: T, targetLanguage: string, apiKey?: string): Promise<T> {
  const ai = createAiClient(apiKey);
  if (!ai) return data;
  try {
    const response = await ai.models.generateContent({
      model: MODELS.translation,
      contents: userMessage([{ text: translationPrompt(targetLanguage, JSON.stringify(data)) }]),
      config: { responseMimeType: 'application/json' },
    });
    const text = answerText(response);
    if (text === undefined) throw new Error('The translation answer has no text');
    const translated: unknown = JSON.parse(stripCodeFence(text));
    if (jsonKind(translated) !== jsonKind(data)) {
      throw new Error(`The translation answer is a ${jsonKind(translated)}, not a ${jsonKind(data)} like the package`);
    }
    return translated as T;
  } catch (error) {
    console.error('Translation fail', withoutKey(error, apiKey));
    return data;
  }
}
