// The import marker: a file's `vado` value set to "done" in its bytes, every other byte kept.
import { findFrontMatter, readBlock } from './vaultFrontMatter';

export const IMPORTED_MARK = 'done';

const UTF8_BOM = [0xef, 0xbb, 0xbf];
// One character per byte, so that positions in the text are positions in the bytes; the
// front matter's frame ("---", line breaks) is ASCII and reads the same in either decoding.
const byteChars = new TextDecoder('latin1');
const utf8 = new TextDecoder('utf-8');
const utf8Encoder = new TextEncoder();

/**
 * The file's bytes with the value of its last `vado` line set to "done" in place: every other
 * byte (a byte-order mark, bytes that are not UTF-8, comments, block lists, quoting, nested
 * keys, line ends, the body) stays. Null when the front matter has no `vado` key.
 */
export function markImported(bytes: Uint8Array): Uint8Array | null {
  const bom = UTF8_BOM.every((b, i) => bytes[i] === b) ? UTF8_BOM.length : 0;
  const chars = byteChars.decode(bytes.subarray(bom));
  const match = findFrontMatter(chars);
  if (!match) return null;
  // The last `vado` line: where its value may start (after the colon) and where the line ends, in bytes.
  let last: { afterColon: number; end: number; raw: string } | null = null;
  for (let lineStart = match.start; lineStart <= match.end; ) {
    let lineEnd = chars.indexOf('\n', lineStart);
    if (lineEnd < 0 || lineEnd > match.end) lineEnd = match.end;
    const from = lineStart;
    const to = lineEnd;
    // Each line is read as UTF-8 by itself, as the reader sees it: a line feed is never part of a longer sequence.
    readBlock(utf8.decode(bytes.subarray(bom + from, bom + to)), () => {}, (key, _value, _start, raw) => {
      if (key !== 'vado') return;
      const end = to > from && chars[to - 1] === '\r' ? to - 1 : to;
      last = { afterColon: bom + chars.indexOf(':', from) + 1, end: bom + end, raw };
    });
    lineStart = lineEnd + 1;
  }
  if (last === null) return null;
  const { afterColon, end, raw } = last as { afterColon: number; end: number; raw: string };
  const value = raw.slice(raw.indexOf(':') + 1);
  const spacing = /^\s*/.exec(value)![0];
  const trailing = value.trim() === '' ? '' : /\s*$/.exec(value)![0];
  // White space decodes from valid UTF-8 only, so its length in bytes is that of its encoding.
  const valueStart = afterColon + utf8Encoder.encode(spacing).length;
  const valueEnd = end - utf8Encoder.encode(trailing).length;
  const mark = utf8Encoder.encode((spacing === '' ? ' ' : '') + IMPORTED_MARK);
  const out = new Uint8Array(bytes.length - (valueEnd - valueStart) + mark.length);
  out.set(bytes.subarray(0, valueStart));
  out.set(mark, valueStart);
  out.set(bytes.subarray(valueEnd), valueStart + mark.length);
  return out;
}
