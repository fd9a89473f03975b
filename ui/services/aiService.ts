// The Gemini functions of the page: extraction, topic classification, translation and
// citations with their catalogue look-ups. Plain functions without state of their own;
// the API key is every function's last argument.
//
// Placeholder bodies: each answers as it does without a key until the real requests land.

import { GoogleGenAI } from '@google/genai';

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
export type CitationStyle = 'APA' | 'MLA' | 'Chicago';
export type CitationSourceType = 'URL' | 'ISBN' | 'TEXT';
export type CatalogueMetadata = string;

export const NO_API_KEY_RECORD = {
  error: 'NO_API_KEY',
  reason: "Please execute C-Protocol 'Settings' (Enter Gemini Key)",
} as const;

/** A client bound to the key; null for an absent or empty key (blanks count as a key). */
export function createAiClient(apiKey: string | undefined | null): GoogleGenAI | null {
  if (!apiKey) return null;
  const baseUrl = testBaseUrl();
  return new GoogleGenAI(baseUrl ? { apiKey, httpOptions: { baseUrl } } : { apiKey });
}

/**
 * The host's end-to-end runs point the client at a loopback stand-in by setting this global;
 * only `vite build --mode hosttest` keeps the look-up, every other build drops it.
 */
function testBaseUrl(): string | undefined {
  if (import.meta.env.MODE !== 'hosttest') return undefined;
  const value = (globalThis as { __KELVADO_TEST_GEMINI_BASE_URL__?: unknown }).__KELVADO_TEST_GEMINI_BASE_URL__;
  return typeof value === 'string' ? value : undefined;
}

export async function extractFromSource(input: string, isUrl = false, apiKey?: string): Promise<unknown> {
  void input;
  void isUrl;
  void apiKey;
  return NO_API_KEY_RECORD;
}

export async function extractFromFile(data: string, mimeType: string, scanned = false, apiKey?: string): Promise<unknown> {
  void data;
  void mimeType;
  void scanned;
  void apiKey;
  return null;
}

export async function classifyTopics(items: ClassificationItem[], apiKey?: string): Promise<TopicClassification | null> {
  void items;
  void apiKey;
  return null;
}

export async function translatePackage<T>(data: T, targetLanguage: string, apiKey?: string): Promise<T | unknown> {
  void targetLanguage;
  void apiKey;
  return data;
}

export async function lookupGoogleBooks(source: string): Promise<CatalogueMetadata | null> {
  void source;
  return null;
}

export async function lookupOpenLibrary(source: string): Promise<CatalogueMetadata | null> {
  void source;
  return null;
}

export async function generateCitation(
  source: string,
  sourceType: CitationSourceType,
  style: CitationStyle,
  apiKey?: string,
): Promise<string | null> {
  void source;
  void sourceType;
  void style;
  void apiKey;
  return null;
}
