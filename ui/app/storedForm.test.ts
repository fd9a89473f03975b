import { describe, expect, it } from 'vitest';
import type { AppState } from '../model';
import { serializeState } from './persistence';
import { note, stateWith } from './testFixtures.testutil';

/** Bytes in WebKit's count: one a character for a text of Latin-1 only, two otherwise. */
const webKitBytes = (text: string) => ([...text].some((c) => c.charCodeAt(0) > 0xff) ? 2 : 1) * text.length;

const withText = (name: string, description: string): AppState => stateWith([note('n1', { name, description }), note('n2')]);
const latinText = 'Knowledge engineering keeps concepts apart. '.repeat(200);

describe('the saved text inside the host', () => {
  it.each<{ name: string; state: AppState; form: 'raw' | 'escaped' }>([
    { name: 'ASCII only', state: withText('Plain', latinText), form: 'raw' },
    { name: 'Latin-1 only', state: withText('Grüße', 'À la crème, café. '.repeat(300)), form: 'raw' },
    { name: 'a large Latin text with a few curly quotes', state: withText('It’s “quoted”', latinText + 'The end’s near — “really”.'), form: 'escaped' },
    { name: 'mostly CJK', state: withText('知识', '知识工程把概念分开。'.repeat(500) + ' It’s'), form: 'raw' },
    { name: 'a lone surrogate in a note beside curly quotes', state: withText('\ud83d alone’', latinText + '\udc00'), form: 'escaped' },
    { name: 'a lone surrogate in a mostly CJK note', state: withText('\ud83d', '知识工程'.repeat(500)), form: 'raw' },
  ])('$name: written $form, and JSON.parse of it gives the state back', ({ state, form }) => {
    const text = serializeState(state, true);
    const raw = JSON.stringify(state);
    if (form === 'raw') {
      expect(text).toBe(raw);
    } else {
      expect(text).toMatch(/^[\x00-\x7f]*$/);
      expect(webKitBytes(text)).toBeLessThan(webKitBytes(raw));
    }
    expect(JSON.parse(text)).toEqual(state);
  });

  it('in a browser the text stays the raw JSON, curly quotes and all', () => {
    const state = withText('It’s “quoted”', latinText);
    expect(serializeState(state, false)).toBe(JSON.stringify(state));
  });
});
