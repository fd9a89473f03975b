// The form in which the host's web view keeps the saved library. WebKit counts its 5 MiB of
// local storage in bytes: a string of Latin-1 characters only takes one byte a character, any
// other string two. A single curly quote would therefore halve the library the host can keep,
// while the same JSON with every character beyond U+007F written as a \uXXXX escape is ASCII,
// one byte a character. JSON.parse reads both forms to the same state.

/** The JSON text in whichever form takes fewer bytes in WebKit's count; the raw text on a tie. */
export function webKitStoredForm(json: string): string {
  let beyondAscii = 0;
  let beyondLatin1 = false;
  for (let i = 0; i < json.length; i++) {
    const code = json.charCodeAt(i);
    if (code > 0x7f) {
      beyondAscii += 1;
      if (code > 0xff) beyondLatin1 = true;
    }
  }
  const rawBytes = beyondLatin1 ? 2 * json.length : json.length;
  // each escape stands for one character and takes six
  const escapedBytes = json.length + 5 * beyondAscii;
  return escapedBytes < rawBytes ? escapeBeyondAscii(json, escapedBytes) : json;
}

const HEX = '0123456789abcdef';

/**
 * Characters beyond U+007F only occur inside JSON strings, so escaping each UTF-16 unit by itself
 * keeps the text valid JSON (a pair of surrogates becomes two escapes, which JSON.parse joins).
 */
function escapeBeyondAscii(json: string, length: number): string {
  const bytes = new Uint8Array(length);
  let at = 0;
  for (let i = 0; i < json.length; i++) {
    const code = json.charCodeAt(i);
    if (code < 0x80) {
      bytes[at++] = code;
      continue;
    }
    bytes[at++] = 0x5c; // \
    bytes[at++] = 0x75; // u
    bytes[at++] = HEX.charCodeAt(code >> 12);
    bytes[at++] = HEX.charCodeAt((code >> 8) & 15);
    bytes[at++] = HEX.charCodeAt((code >> 4) & 15);
    bytes[at++] = HEX.charCodeAt(code & 15);
  }
  // Decoded from bytes, the text is a one-byte string, which WebKit counts at a byte a character;
  // an ASCII text built by replace() or concatenation is not, and is still counted at two.
  return new TextDecoder().decode(bytes);
}
