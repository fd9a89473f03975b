// Citations written by a Gemini model, helped by keyless catalogue look-ups: two book
// catalogues by ISBN and two oEmbed services for video addresses. Every step is awaited in
// turn; a look-up that fails only leaves its facts out of the prompt.

import { answerText, createAiClient, userMessage, withoutKey } from './aiClient';
import { HostBridge } from './hostBridge';

export type CitationStyle = 'APA' | 'MLA' | 'Chicago';
export type CitationSourceType = 'URL' | 'ISBN' | 'TEXT';
/** A look-up's facts as plain text, in the form of its catalogue. */
export type CatalogueMetadata = string;

export const CITATION_MODEL = 'gemini-3-pro-preview';

/** The outside world of the look-ups; tests hand in stand-ins. */
export interface CitationDeps {
  fetch: (url: string) => Promise<Response>;
  bridge: { isActive(): boolean; httpFetch(url: string): Promise<Response> };
}

const defaultDeps = (): CitationDeps => ({
  fetch: (url) => globalThis.fetch(url),
  bridge: HostBridge,
});

const CATALOGUES = {
  googleBooks: 'https://www.googleapis.com',
  openLibrary: 'https://openlibrary.org',
  youtube: 'https://www.youtube.com',
  noembed: 'https://noembed.com',
} as const;

/**
 * The host's end-to-end runs answer all four catalogues from one loopback stand-in (their
 * paths differ); only `vite build --mode hosttest` keeps the look-up.
 */
function catalogue(name: keyof typeof CATALOGUES): string {
  if (import.meta.env.MODE === 'hosttest') {
    const base = (globalThis as { __KELVADO_TEST_CATALOGUE_BASE_URL__?: unknown }).__KELVADO_TEST_CATALOGUE_BASE_URL__;
    if (typeof base === 'string') return base;
  }
  return CATALOGUES[name];
}

/** Every digit and X of the source, in order: hyphens and blanks of an ISBN fall away. */
export function isbnKey(source: string): string {
  return source.replace(/[^0-9Xx]/g, '');
}

interface VolumeInfo {
  title?: unknown;
  authors?: unknown[];
  publisher?: unknown;
  publishedDate?: unknown;
  description?: unknown;
}

export async function lookupGoogleBooks(source: string, deps: CitationDeps = defaultDeps()): Promise<CatalogueMetadata | null> {
  try {
    const response = await deps.fetch(`${catalogue('googleBooks')}/books/v1/volumes?q=isbn:${isbnKey(source)}`);
    const answer = await response.json();
    if (!(answer.totalItems > 0 && Array.isArray(answer.items) && answer.items.length > 0)) return null;
    const info: VolumeInfo = answer.items[0].volumeInfo;
    return `
          Title: ${info.title}
          Author(s): ${info.authors ? info.authors.join(', ') : 'Unknown'}
          Publisher: ${info.publisher || 'Unknown'}
          Date: ${info.publishedDate || 'n.d.'}
          Description: ${info.description || 'No description'}
        `;
  } catch (error) {
    console.error('Google Books lookup failed', error);
    return null;
  }
}

interface Named {
  name?: unknown;
}
interface OpenLibraryRecord {
  title?: unknown;
  authors?: Named[];
  publish_date?: unknown;
  publishers?: Named[];
  url?: unknown;
}

const names = (list: Named[] | undefined, absent: string) => (list ? list.map((entry) => entry.name).join(', ') : absent);

export async function lookupOpenLibrary(source: string, deps: CitationDeps = defaultDeps()): Promise<CatalogueMetadata | null> {
  const key = isbnKey(source);
  try {
    const response = await deps.fetch(`${catalogue('openLibrary')}/api/books?bibkeys=ISBN:${key}&jscmd=data&format=json`);
    const answer = await response.json();
    const record: OpenLibraryRecord | undefined = answer[`ISBN:${key}`];
    if (!record) return null;
    return `
      Title: ${record.title}
      Author(s): ${names(record.authors, 'Unknown Author')}
      Publisher: ${names(record.publishers, 'Unknown Publisher')}
      Date: ${record.publish_date || 'n.d.'}
      URL: ${record.url}
    `;
  } catch (error) {
    console.error('Open Library lookup failed', error);
    return null;
  }
}

const catalogueBlock = (header: string, lookupText: string) => `
[${header}]
${lookupText}
[END METADATA]
`;

interface OEmbedAnswer {
  title?: unknown;
  author_name?: unknown;
}

const videoBlock = (answer: OEmbedAnswer, source: string) => `
[METADATA FROM YOUTUBE OEMBED]
Title: ${answer.title}
Author: ${answer.author_name}
Type: Video
URL: ${source}
[END METADATA]
`;

const isVideoAddress = (source: string) => source.includes('youtube.com') || source.includes('youtu.be');
const hasIsbn13Prefix = (source: string) => /978[0-9-]/.test(source);
const hasDoiPrefix = (source: string) => /10\.[0-9]{4}/.test(source);

/** The video block for a video address, or null; the first request goes through the host when inside it. */
async function videoMetadata(source: string, deps: CitationDeps): Promise<string | null> {
  // Encoded inside each try: a lone surrogate in a pasted address makes the encoding throw,
  // and that must end as a failed look-up, not as a citation that never ends.
  const url = () => encodeURIComponent(source);
  let answer: OEmbedAnswer | null | undefined;
  try {
    const primary = `${catalogue('youtube')}/oembed?url=${url()}&format=json`;
    const response = deps.bridge.isActive() ? await deps.bridge.httpFetch(primary) : await deps.fetch(primary);
    if (response.ok) answer = await response.json();
  } catch (error) {
    console.warn('Primary YouTube oEmbed failed, trying fallback...', error);
  }
  try {
    if (!answer) {
      const response = await deps.fetch(`${catalogue('noembed')}/embed?url=${url()}`);
      if (response.ok) answer = await response.json();
    }
    if (answer && answer.title) return videoBlock(answer, source);
    console.error('All YouTube metadata fetch attempts failed.');
  } catch (error) {
    console.error('YouTube oEmbed fatal error', error);
  }
  return null;
}

export function citationPrompt(source: string, sourceType: CitationSourceType, style: CitationStyle, metadata: string): string {
  return `You are an expert academic bibliographer.
  Your task is to generate a PERFECTLY FORMATTED citation for the provided source.

  INPUT INFORMATION:
  - Source Type: ${sourceType}
  - Source Data: "${source}"
  - Desired Style: ${style}
  ${metadata}

  INSTRUCTIONS:
  1. ANALYZE the source.
     - If "METADATA FROM GOOGLE BOOKS API", "OPEN LIBRARY", or "YOUTUBE OEMBED" is provided, USE IT as the primary source of truth.
     - If it is a DOI, formatted as "10.xxxx/...", extract metadata for that paper.
     - If it is an ISBN, extract metadata for the book/monograph.
     - If it is a URL, visit the page (if tool allowed) or extract metadata from the URL structure.
     - If it is a File, analyze the provided file content (e.g. PDF header) to identify the work.
  2. METADATA: Identify Author(s), Date, Title, Publisher/Journal, Volume, Issue, Pages, DOI/URL/ISBN.
  3. FORMAT: Construct the citation string adhering STRICTLY to ${style} guidelines.
  4. OUTPUT: Return ONLY the citation string. Do not include labels like "APA Citation:" or markdown.`;
}

/** The citation text, trimmed; null without a key (then nothing at all is requested) or on failure. */
export async function generateCitation(
  source: string,
  sourceType: CitationSourceType,
  style: CitationStyle,
  apiKey?: string,
  deps: CitationDeps = defaultDeps(),
): Promise<string | null> {
  const ai = createAiClient(apiKey);
  if (!ai) return null;
  let metadata = '';
  if (sourceType === 'ISBN' || hasIsbn13Prefix(source)) {
    const google = await lookupGoogleBooks(source, deps);
    if (google !== null) metadata = catalogueBlock('METADATA FROM GOOGLE BOOKS API', google);
    else {
      const openLibrary = await lookupOpenLibrary(source, deps);
      if (openLibrary !== null) metadata = catalogueBlock('METADATA FROM OPEN LIBRARY API', openLibrary);
    }
  }
  if (sourceType === 'URL' && isVideoAddress(source)) {
    const video = await videoMetadata(source, deps);
    if (video !== null) metadata = video;
  }
  const search = sourceType === 'URL' || (sourceType === 'ISBN' && metadata === '') || hasDoiPrefix(source);
  try {
    const response = await ai.models.generateContent({
      model: CITATION_MODEL,
      contents: userMessage([{ text: citationPrompt(source, sourceType, style, metadata) }]),
      config: { responseMimeType: 'text/plain', ...(search ? { tools: [{ googleSearch: {} }] } : {}) },
    });
    const text = answerText(response);
    if (text === undefined) throw new Error('The citation answer has no text');
    return text.trim();
  } catch (error) {
    console.error('Citation generation failed', withoutKey(error, apiKey));
    return null;
  }
}
