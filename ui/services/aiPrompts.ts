// The fixed prompts of the extraction, classification and translation requests. Built with
// template literals, not text replacement, so a source holding "$&" or "{source}" goes in as it is.

const REQUIREMENTS = (what: string, hierarchy: string) => `EXTRACTION REQUIREMENTS:
  1. EXHAUSTIVE: Extract every distinct concept, principle, and fact as an "Atomic".
  2. STRUCTURED: Preserve the original hierarchy (Chapters, Sections, Modules)${hierarchy}.
  3. LANGUAGE: Output in the DOMINANT LANGUAGE of the ${what} (e.g., if Arabic, output Arabic).
  4. ATOMICS: Every level must contain a "concepts" array. Each concept MUST have a "name" and a "description".

  OUTPUT FORMAT:
  Return a valid JSON array of objects representing the top-level sections. Each section can have nested sub-sections or an array of "concepts".`;

export function urlBlock(source: string): string {
  return `
  TARGET URL: ${source}
  
  INSTRUCTIONS FOR URL ANALYSIS:
  1. Use your search tool to find the EXACT content of this page.
  2. If it is a YouTube video, search specifically for its "Transcript" or "Detailed Summary".
  3. If the search tool returns no results for the specific URL, try searching for the article title or main headings.
  4. If the content is absolutely unavailable, return: {"error": "CONTENT_UNAVAILABLE", "reason": "The search tool could not retrieve data."}
  `;
}

export function textBlock(source: string): string {
  return `
  TARGET CONTENT:
  ${source}
  `;
}

export function sourceExtractionPrompt(source: string, isUrl: boolean): string {
  return `You are a world-class knowledge engineer. Your task is to perform a DEEP HIERARCHICAL EXTRACTION of knowledge.

  ${isUrl ? urlBlock(source) : textBlock(source)}

  ${REQUIREMENTS('source content', '')}`;
}

export const SCANNED_BLOCK = `CRITICAL INSTRUCTION - SCANNED DOCUMENT MODE:
       1. The input file is a SCANNED IMAGE/PDF containing text.
       2. You MUST perform Optical Character Recognition (OCR) to read the text.
       3. STRICT GROUNDING: Extract ONLY data that is VISIBLE in the file. Do NOT hallucinate or use external knowledge about the topic.
       4. If the text is illegible, return a JSON error structure indicating "Content Unreadable".`;

export function fileExtractionPrompt(mimeType: string, scanned: boolean): string {
  return `You are a world-class knowledge engineer. Your task is to perform a DEEP HIERARCHICAL EXTRACTION of knowledge from the attached file (${mimeType}).

  ${scanned ? SCANNED_BLOCK : ''}

  ${REQUIREMENTS('source file', ' if apparent')}`;
}

export function classificationPrompt(itemsJson: string): string {
  return `Categorize the following items into specific high-level subject topics. USE ENGLISH ONLY.
    Items:
    ${itemsJson}`;
}

export function translationPrompt(language: string, dataJson: string): string {
  return `You are a professional multi-lingual translator specializing in academic and technical knowledge management.
  Your task is to translate the following JSON data package into ${language}.
  
  CORE RULES:
  1. TRANSLATE: All "name", "content", "title", and "description" fields.
  2. PRESERVE: Keep all JSON keys, IDs, and structural hierarchies identical.
  3. TONE: Maintain a professional, high-end educational tone.
  4. FORMAT: Return only the translated JSON.

  DATA TO TRANSLATE:
  ${dataJson}`;
}
