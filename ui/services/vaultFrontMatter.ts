// The vault's front matter: the block of "key: value" lines between "---" lines at the top of a
// note, read into keys and values and written back (docs/vault-import.md).
export type FrontmatterValue = string | string[] | boolean;
export type FrontmatterData = Record<string, FrontmatterValue>;

export interface ParsedFrontmatter {
  data: FrontmatterData;
  content: string;
}

interface FrontMatterBlock {
  /** Where the block's lines start and end in the text (the line break before the closing "---" excluded). */
  start: number;
  end: number;
  /** Where the body starts: after the closing line's line break. */
  bodyStart: number;
}

/**
 * "---", at least one line (maybe empty), and a closing "---" line followed by a line break or
 * the end of the text: the shortest such block. (As a pattern: ^---\r?\n([\s\S]*?)\r?\n---(\r?\n|$),
 * found here with indexOf, which is several times faster on long bodies.)
 */
export function findFrontMatter(text: string): FrontMatterBlock | null {
  const start = text.startsWith('---\n') ? 4 : text.startsWith('---\r\n') ? 5 : -1;
  if (start < 0) return null;
  for (let at = text.indexOf('\n---', start); at >= 0; at = text.indexOf('\n---', at + 1)) {
    const after = at + 4;
    let bodyStart = -1;
    if (after === text.length) bodyStart = after;
    else if (text[after] === '\n') bodyStart = after + 1;
    else if (text[after] === '\r' && text[after + 1] === '\n') bodyStart = after + 2;
    if (bodyStart < 0) continue;
    const end = at > start && text[at - 1] === '\r' ? at - 1 : at;
    return { start, end, bodyStart };
  }
  return null;
}

// Keys and ids such as "__proto__" or "constructor" are ordinary keys. Only "__proto__" needs
// defining rather than assigning; the rest are assigned, which keeps small objects fast.
export function put<T>(target: Record<string, T>, key: string, value: T): void {
  if (key === '__proto__') Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
  else target[key] = value;
}

export function own<T>(map: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(map, key) ? map[key] : undefined;
}

/** One leading and one trailing quote (double or single) go, each by itself. */
function unquote(text: string): string {
  let s = text;
  if (s.startsWith('"') || s.startsWith("'")) s = s.slice(1);
  if (s.endsWith('"') || s.endsWith("'")) s = s.slice(0, -1);
  return s;
}

/**
 * A value as written: a double-quoted text in the JSON form the vault writer and the
 * write-back use has its escapes decoded (so a value survives any number of round trips);
 * anything else is unquoted.
 */
function scalar(text: string): string {
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"') && text.includes('\\')) {
    try {
      const decoded: unknown = JSON.parse(text);
      if (typeof decoded === 'string') return decoded;
    } catch {
      // not the JSON form (a user's own quoting): unquoted as it stands
    }
  }
  return unquote(text);
}

/** Where a double-quoted piece that starts at `from` ends (after its closing quote), or -1. */
function quotedEnd(text: string, from: number): number {
  for (let i = from + 1; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 92 /* \ */) i++;
    else if (c === 34 /* " */) return i + 1;
  }
  return -1;
}

/**
 * The pieces between commas, each trimmed and read as a scalar. A comma inside a piece in
 * double quotes (the writer's form of a tag holding one) belongs to the piece.
 */
function pieces(text: string): string[] {
  const out: string[] = [];
  let start = 0;
  while (true) {
    let comma = text.indexOf(',', start);
    let lead = start;
    while (lead < text.length && isBlank(text.charCodeAt(lead))) lead++;
    if (text.charCodeAt(lead) === 34 /* " */) {
      const end = quotedEnd(text, lead);
      if (end >= 0) {
        let after = end;
        while (after < text.length && isBlank(text.charCodeAt(after))) after++;
        // a closed quote followed by the end or a comma is one piece, whatever it holds
        if (after === text.length || text.charCodeAt(after) === 44 /* , */) comma = after === text.length ? -1 : after;
      }
    }
    const piece = comma < 0 ? text.slice(start) : text.slice(start, comma);
    out.push(scalar(piece.trim()));
    if (comma < 0) return out;
    start = comma + 1;
  }
}

function readValue(key: string, value: string): FrontmatterValue {
  if (value.startsWith('[') && value.endsWith(']')) {
    const inner = value.slice(1, -1);
    return inner.trim() === '' ? [] : pieces(inner);
  }
  if (value === 'true') return true;
  if (value === 'false') return false;
  if (key === 'tags' && value.includes(',')) return pieces(value);
  return scalar(value);
}

type PairVisitor = (key: string, value: string, lineStart: number, raw: string) => void;

/** Reads a front-matter block line by line: list items to `visitItem`, key lines to `visitPair`. */
export function readBlock(block: string, visitItem: (item: string) => void, visitPair: PairVisitor): void {
  let start = 0;
  for (const rawLine of block.split('\n')) {
    const lineStart = start;
    start += rawLine.length + 1;
    const line = rawLine.trim();
    if (line === '' || line.charCodeAt(0) === 35 /* # */) continue;
    if (line.startsWith('- ')) {
      visitItem(unquote(line.slice(2).trim()));
      continue;
    }
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    visitPair(line.slice(0, colon).trim(), line.slice(colon + 1).trim(), lineStart, rawLine.endsWith('\r') ? rawLine.slice(0, -1) : rawLine);
  }
}

/** What String.prototype.trim removes: white space and line terminators. */
function isBlank(code: number): boolean {
  return code === 32 || (code >= 9 && code <= 13) || (code > 127 && /\s/.test(String.fromCharCode(code)));
}

export function parseFrontmatter(text: string): ParsedFrontmatter {
  const match = findFrontMatter(text);
  if (!match) return { data: {}, content: text };
  const data: FrontmatterData = {};
  let list: string[] | null = null;
  // The reading of readBlock, done on positions in the text: this loop runs for every file of
  // a vault, and cutting out only the key and the value keeps it near the cost of a line split.
  const end = match.end;
  for (let pos = match.start; pos <= end; ) {
    let lineEnd = text.indexOf('\n', pos);
    if (lineEnd < 0 || lineEnd > end) lineEnd = end;
    let a = pos;
    let b = lineEnd;
    pos = lineEnd + 1;
    while (a < b && isBlank(text.charCodeAt(a))) a++;
    while (b > a && isBlank(text.charCodeAt(b - 1))) b--;
    if (a === b || text.charCodeAt(a) === 35 /* # */) continue;
    // "- " and its text: a dash alone (a trimmed "- ") is no item
    if (text.charCodeAt(a) === 45 /* - */ && a + 1 < b && text.charCodeAt(a + 1) === 32) {
      // an item counts only while the last key opened a list
      if (list !== null) list.push(scalar(text.slice(a + 2, b).trim()));
      continue;
    }
    const colon = text.indexOf(':', a);
    if (colon < 0 || colon >= b) continue;
    let keyEnd = colon;
    while (keyEnd > a && isBlank(text.charCodeAt(keyEnd - 1))) keyEnd--;
    let valueStart = colon + 1;
    while (valueStart < b && isBlank(text.charCodeAt(valueStart))) valueStart++;
    const key = text.slice(a, keyEnd);
    const value = text.slice(valueStart, b);
    if (value === '') {
      list = [];
      put<FrontmatterValue>(data, key, list);
    } else {
      list = null;
      put(data, key, readValue(key, value));
    }
  }
  const tags = own(data, 'tags');
  if ((typeof tags === 'string' && tags !== '') || tags === true) put<FrontmatterValue>(data, 'tags', [String(tags)]);
  return { data, content: text.slice(match.bodyStart) };
}

function stringifyValue(value: FrontmatterValue | number): string {
  if (Array.isArray(value)) return `[${value.map((item) => JSON.stringify(item)).join(', ')}]`;
  if (typeof value === 'string' && (value.includes(':') || value.includes('#'))) return `"${value}"`;
  return String(value);
}

/** Front matter in the reader's flat form, then the body unchanged. */
export function stringifyFrontmatter(data: FrontmatterData, body: string): string {
  const lines = ['---'];
  for (const [key, value] of Object.entries(data)) {
    const text = stringifyValue(value);
    lines.push(text === '' ? `${key}: ` : `${key}: ${text}`);
  }
  lines.push('---', body);
  return lines.join('\n');
}

/** A non-empty text value, or nothing. */
export function textValue(value: FrontmatterValue | undefined): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** A list value's items, or none. */
export function listValue(value: FrontmatterValue | undefined): string[] {
  return Array.isArray(value) ? [...value] : [];
}

/** Whether the front matter marks the note for import: `vado` yes (or true). */
export function isMarked(data: FrontmatterData): boolean {
  const vado = own(data, 'vado');
  return vado === 'yes' || vado === true;
}

/** The record id a file names, if any. */
export function fileId(data: FrontmatterData): string | undefined {
  return textValue(own(data, 'id'));
}
