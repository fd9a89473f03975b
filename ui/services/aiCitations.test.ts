// Citations: the catalogue look-ups, the metadata blocks in the prompt, the search-tool rule
// and the order of the steps, with the catalogues answered by a recording fetch stand-in and
// the model by the recording Gemini stand-in.
import { describe, expect, it, vi } from 'vitest';
import { generateCitation, lookupGoogleBooks, lookupOpenLibrary, type CitationDeps } from './aiService';
import { promptFixture, useGeminiStandIn, withParts, withText } from './geminiStandIn.testutil';

const KEY = 'citation-key';
const gemini = useGeminiStandIn();

type Answer = { status?: number; json?: unknown; fail?: string; raw?: string };
/** Catalogue stand-ins by address prefix; every request, page or host, is logged in order. */
function catalogues(answers: Record<string, Answer>, inHost = false) {
  const log: string[] = [];
  const respond = (via: string) => async (url: string) => {
    log.push(`${via} ${url}`);
    const prefix = Object.keys(answers).find((p) => url.startsWith(p));
    const answer = prefix ? answers[prefix] : { status: 404, raw: 'not found' };
    if (answer.fail) throw new TypeError(answer.fail);
    return new Response(answer.raw ?? JSON.stringify(answer.json), { status: answer.status ?? 200 });
  };
  const deps: CitationDeps = { fetch: respond('page'), bridge: { isActive: () => inHost, httpFetch: respond('host') } };
  return { deps, log };
}

const GB = 'https://www.googleapis.com/books/v1/volumes?q=isbn:';
const OL = 'https://openlibrary.org/api/books?bibkeys=ISBN:';
const YT = 'https://www.youtube.com/oembed?url=';
const NE = 'https://noembed.com/embed?url=';

const volume = { title: 'The Book', authors: ['Ann', 'Bo'], publisher: 'Pub', publishedDate: '2001', description: 'About it' };
const googleFound = { json: { totalItems: 1, items: [{ volumeInfo: volume }] } };
const googleNone = { json: { totalItems: 0 } };

const googleForm = (v: Record<string, string>) => promptFixture('google-books-form', v);
const block = (name: string, lookupText: string) => promptFixture(name, { lookup_text: lookupText });
const prompt = (type: string, source: string, style: string, metadata: string) =>
  promptFixture('citation-prompt', { type, source, style, metadata });
const sent = () => {
  const body = gemini.requests[0].body as { contents: { parts: { text: string }[] }[]; tools?: unknown; generationConfig: unknown };
  return { prompt: body.contents[0].parts[0].text, tools: body.tools, config: body.generationConfig, body };
};

describe('book look-ups', () => {
  it.each([
    ['978-3-16-148410-0', '9783161484100'],
    ['ISBN 0-8044-2957-x', '08044295' + '7x'],
    ['see 978 1 2 X and 3', '97812X3'],
  ])('"%s" searches for %s in both catalogues', async (source, key) => {
    const { deps, log } = catalogues({ [GB]: googleNone, [OL]: { json: {} } });
    expect(await lookupGoogleBooks(source, deps)).toBeNull();
    expect(await lookupOpenLibrary(source, deps)).toBeNull();
    expect(log).toEqual([`page ${GB}${key}`, `page ${OL}${key}&jscmd=data&format=json`]);
  });

  it.each([
    ['every field', volume, { title: 'The Book', authors: 'Ann, Bo', publisher: 'Pub', date: '2001', description: 'About it' }],
    ['no field', {}, { title: 'undefined', authors: 'Unknown', publisher: 'Unknown', date: 'n.d.', description: 'No description' }],
    ['an empty author list', { title: 'T', authors: [] }, { title: 'T', authors: '', publisher: 'Unknown', date: 'n.d.', description: 'No description' }],
  ])('the Google Books form with %s', async (_name, info, values) => {
    const { deps } = catalogues({ [GB]: { json: { totalItems: 1, items: [{ volumeInfo: info }] } } });
    expect(await lookupGoogleBooks('9783161484100', deps)).toBe(googleForm(values));
  });

  it.each([
    ['every field', { title: 'OL', authors: [{ name: 'A' }, { name: 'B' }], publishers: [{ name: 'P' }], publish_date: '1999', url: 'https://ol/x' },
      { title: 'OL', authors: 'A, B', publishers: 'P', date: '1999', url: 'https://ol/x' }],
    ['no field', {}, { title: 'undefined', authors: 'Unknown Author', publishers: 'Unknown Publisher', date: 'n.d.', url: 'undefined' }],
  ])('the Open Library form with %s', async (_name, record, values) => {
    const { deps } = catalogues({ [OL]: { json: { 'ISBN:9783161484100': record } } });
    expect(await lookupOpenLibrary('978-3-16-148410-0', deps)).toBe(promptFixture('open-library-form', values));
  });

  it.each([
    ['a failed request', { fail: 'offline' }],
    ['an answer that is not JSON', { raw: '<html>' }],
    ['a first item without volumeInfo', { json: { totalItems: 1, items: [{}] } }],
  ])('Google Books: %s logs "Google Books lookup failed" and gives null', async (_name, answer) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { deps } = catalogues({ [GB]: answer });
    expect(await lookupGoogleBooks('9783161484100', deps)).toBeNull();
    expect(error).toHaveBeenCalledWith('Google Books lookup failed', expect.anything());
  });

  it('Google Books reads the answer whatever its status', async () => {
    const { deps } = catalogues({ [GB]: { status: 500, ...googleFound } });
    expect(await lookupGoogleBooks('9783161484100', deps)).toContain('Title: The Book');
  });

  it.each([
    ['a failed request', { fail: 'offline' }],
    ['an answer that is not JSON', { raw: 'x' }],
  ])('Open Library: %s logs "Open Library lookup failed" and gives null', async (_name, answer) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await lookupOpenLibrary('1', catalogues({ [OL]: answer }).deps)).toBeNull();
    expect(error).toHaveBeenCalledWith('Open Library lookup failed', expect.anything());
  });

  it('Open Library without a record for the key gives null silently', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await lookupOpenLibrary('1', catalogues({ [OL]: { json: { 'ISBN:2': {} } } }).deps)).toBeNull();
    expect(error).not.toHaveBeenCalled();
  });
});

describe('generateCitation', () => {
  it('without a key gives null and sends no request of any kind', async () => {
    const { deps, log } = catalogues({});
    for (const key of [undefined, '']) {
      expect(await generateCitation('978-3-16-148410-0', 'ISBN', 'APA', key, deps)).toBeNull();
      expect(await generateCitation('https://www.youtube.com/watch?v=a', 'URL', 'APA', key, deps)).toBeNull();
    }
    expect(log).toEqual([]);
    expect(gemini.requests).toEqual([]);
  });

  it('an ISBN that Google Books knows: its block in the prompt, Open Library not asked, no search tool', async () => {
    const { deps, log } = catalogues({ [GB]: googleFound });
    gemini.answer(withText('\n\n  Ann, & Bo. (2001). The Book. Pub.  \n'));
    expect(await generateCitation('978-3-16-148410-0', 'ISBN', 'MLA', KEY, deps)).toBe('Ann, & Bo. (2001). The Book. Pub.');
    expect(log).toEqual([`page ${GB}9783161484100`]);
    const lookup = googleForm({ title: 'The Book', authors: 'Ann, Bo', publisher: 'Pub', date: '2001', description: 'About it' });
    expect(gemini.requests[0].model).toBe('gemini-3-pro-preview');
    expect(sent().body).toStrictEqual({
      contents: [{ role: 'user', parts: [{ text: prompt('ISBN', '978-3-16-148410-0', 'MLA', block('google-books-block', lookup)) }] }],
      generationConfig: { responseMimeType: 'text/plain' },
    });
  });

  it('an ISBN that only Open Library knows gets the Open Library block', async () => {
    const record = { title: 'OL', authors: [{ name: 'A' }], publishers: [{ name: 'P' }], publish_date: '1999', url: 'u' };
    const { deps, log } = catalogues({ [GB]: googleNone, [OL]: { json: { 'ISBN:9783161484100': record } } });
    gemini.answer(withText('c'));
    await generateCitation('978-3-16-148410-0', 'ISBN', 'APA', KEY, deps);
    expect(log).toHaveLength(2);
    const lookup = promptFixture('open-library-form', { title: 'OL', authors: 'A', publishers: 'P', date: '1999', url: 'u' });
    expect(sent().prompt).toBe(prompt('ISBN', '978-3-16-148410-0', 'APA', block('open-library-block', lookup)));
    expect(sent().tools).toBeUndefined();
  });

  it('an ISBN that neither catalogue knows: an empty metadata line and the search tool', async () => {
    const { deps } = catalogues({ [GB]: googleNone, [OL]: { json: {} } });
    gemini.answer(withText('c'));
    await generateCitation('978-3-16-148410-0', 'ISBN', 'Chicago', KEY, deps);
    expect(sent().prompt).toBe(prompt('ISBN', '978-3-16-148410-0', 'Chicago', ''));
    expect(sent().prompt).toContain('- Desired Style: Chicago\n  \n\n  INSTRUCTIONS:');
    expect(sent().tools).toEqual([{ googleSearch: {} }]);
  });

  it('free text with an ISBN-13 prefix looks books up with every digit and x of the text', async () => {
    const { deps, log } = catalogues({ [GB]: googleNone, [OL]: { json: {} } });
    gemini.answer(withText('c'));
    await generateCitation('Smith x2 book 978-1', 'TEXT', 'APA', KEY, deps);
    expect(log[0]).toBe(`page ${GB}x29781`);
    expect(sent().tools).toBeUndefined();
  });

  const video = 'https://www.youtube.com/watch?v=abc&t=1';
  const enc = encodeURIComponent(video);
  const videoText = (title: string, author: string) => promptFixture('video-block', { title, author_name: author, source: video });

  it.each([
    ['in a plain browser, the page asks YouTube', false, 'page'],
    ['inside the host, the host asks YouTube', true, 'host'],
  ])('a video address %s; the video block goes in the prompt', async (_name, inHost, via) => {
    const { deps, log } = catalogues({ [YT]: { json: { title: 'Clip', author_name: 'Chan' } } }, inHost);
    gemini.answer(withText('c'));
    await generateCitation(video, 'URL', 'APA', KEY, deps);
    expect(log).toEqual([`${via} ${YT}${enc}&format=json`]);
    expect(sent().prompt).toBe(prompt('URL', video, 'APA', videoText('Clip', 'Chan')));
    expect(sent().tools).toEqual([{ googleSearch: {} }]);
  });

  it.each([
    ['fails', { fail: 'offline' }, true],
    ['answers outside 2xx', { status: 403, json: { title: 'no' } }, false],
  ])('when YouTube %s, noembed is asked by the page', async (_name, primary, warned) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { deps, log } = catalogues({ [YT]: primary, [NE]: { json: { title: 'Via noembed' } } }, true);
    gemini.answer(withText('c'));
    await generateCitation(video, 'URL', 'APA', KEY, deps);
    expect(log).toEqual([`host ${YT}${enc}&format=json`, `page ${NE}${enc}`]);
    expect(sent().prompt).toContain(videoText('Via noembed', 'undefined'));
    if (warned) expect(warn).toHaveBeenCalledWith('Primary YouTube oEmbed failed, trying fallback...', expect.anything());
    else expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    ['noembed answers outside 2xx', { status: 500, json: {} }, 'All YouTube metadata fetch attempts failed.'],
    ['noembed has no title', { json: { error: 'no such video' } }, 'All YouTube metadata fetch attempts failed.'],
    ['noembed fails', { fail: 'offline' }, 'YouTube oEmbed fatal error'],
    ['noembed is not JSON', { raw: '<html>' }, 'YouTube oEmbed fatal error'],
  ])('%s: "%s" and no video block', async (_name, fallback, message) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { deps } = catalogues({ [YT]: { status: 404, json: {} }, [NE]: fallback });
    gemini.answer(withText('c'));
    await generateCitation(video, 'URL', 'APA', KEY, deps);
    expect(error.mock.calls[0][0]).toBe(message);
    expect(sent().prompt).toBe(prompt('URL', video, 'APA', ''));
  });

  it.each<[string, string, 'ISBN' | 'URL', Record<string, Answer>]>([
    ['both book catalogues are offline', '978-3-16-148410-0', 'ISBN', { [GB]: { fail: 'offline' }, [OL]: { fail: 'offline' } }],
    ['a video address that cannot be percent-encoded', 'https://youtu.be/x\uD800', 'URL', {}],
  ])('a look-up that fails never stops the citation: %s', async (_name, source, type, answers) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    gemini.answer(withText('Cited.'));
    expect(await generateCitation(source, type, 'APA', KEY, catalogues(answers).deps)).toBe('Cited.');
    expect(sent().prompt).not.toContain('[METADATA');
  });

  it('the video block replaces a book block found for the same address, after the book look-up', async () => {
    const source = 'https://youtu.be/x?isbn=9781234567897';
    const { deps, log } = catalogues({ [GB]: googleFound, [YT]: { json: { title: 'Clip', author_name: 'Chan' } } });
    gemini.answer(withText('c'));
    await generateCitation(source, 'URL', 'APA', KEY, deps);
    expect(log.map((l) => l.slice(0, 30))).toEqual([`page ${GB}`.slice(0, 30), `page ${YT}`.slice(0, 30)]);
    expect(sent().prompt).toContain('[METADATA FROM YOUTUBE OEMBED]\nTitle: Clip');
    expect(sent().prompt).not.toContain('GOOGLE BOOKS API]\n');
  });

  it.each([
    ['a video address as text: no look-up, no search tool', 'https://www.youtube.com/watch?v=a', 'TEXT', undefined],
    ['another site\'s address: no look-up, the search tool', 'https://example.org/paper', 'URL', [{ googleSearch: {} }]],
    ['a DOI in free text: the search tool', 'Nature, doi 10.1038/nphys1170', 'TEXT', [{ googleSearch: {} }]],
    ['a DOI in an ISBN source with a book found: the search tool', '9783161484100 10.1038/x', 'ISBN', [{ googleSearch: {} }]],
    ['a short 10.12 is no DOI', 'version 10.123', 'TEXT', undefined],
  ])('%s', async (_name, source, type, tools) => {
    const { deps, log } = catalogues({ [GB]: googleFound });
    gemini.answer(withText('c'));
    await generateCitation(source, type as 'URL', 'APA', KEY, deps);
    if (type !== 'ISBN') expect(log).toEqual([]);
    expect(sent().tools).toEqual(tools);
  });

  it.each([
    ['a failed request', { status: 500, body: { error: { message: 'down' } } }],
    ['an answer without text', withParts({ text: 'hmm', thought: true })],
  ])('%s logs "Citation generation failed" and gives null', async (_name, answer) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    gemini.answer(answer);
    expect(await generateCitation('free text', 'TEXT', 'APA', KEY, catalogues({}).deps)).toBeNull();
    expect(error).toHaveBeenCalledWith('Citation generation failed', expect.anything());
  });

  it('waits for each step before the next: no request overlaps another', async () => {
    let open = 0;
    let most = 0;
    const slow = (json: unknown) => async () => {
      open += 1;
      most = Math.max(most, open);
      await new Promise((r) => setTimeout(r, 20));
      open -= 1;
      return new Response(JSON.stringify(json));
    };
    const order: string[] = [];
    const deps: CitationDeps = {
      fetch: (url) => (order.push(url.slice(8, 20)), url.includes('googleapis') ? slow({ totalItems: 0 })() : url.includes('openlibrary') ? slow({})() : slow({ title: 'T' })()),
      bridge: { isActive: () => false, httpFetch: () => Promise.reject(new Error('unused')) },
    };
    gemini.answer(withText('c'));
    await generateCitation('https://www.youtube.com/watch?v=978-1', 'URL', 'APA', KEY, deps);
    expect(order).toEqual(['www.googleap', 'openlibrary.', 'www.youtube.']);
    expect(most).toBe(1);
    expect(gemini.requests).toHaveLength(1);
  });
});
