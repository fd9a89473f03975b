// The AI module's requests and answers against a recording stand-in of the Gemini endpoint:
// the exact request bodies and prompts, the answer reading and every fallback.
import { describe, expect, it, vi } from 'vitest';
import { classifyTopics, extractFromFile, extractFromSource, fileRequestBytes, NO_API_KEY_RECORD, translatePackage } from './aiService';
import { promptFixture, useGeminiStandIn, withParts, withText } from './geminiStandIn.testutil';

const KEY = 'test-key-0123456789';
const gemini = useGeminiStandIn();

const userText = (text: string) => [{ role: 'user', parts: [{ text }] }];

describe('the request of each function', () => {
  const source = 'Line one\n  $& {source} "quoted"';
  const sourcePrompt = (block: string) => promptFixture('source-prompt', { source_block: promptFixture(block, { source }) });
  const filePrompt = (scanned: string) => promptFixture('file-prompt', { mime_type: 'application/pdf', scanned_block: scanned });
  const items = [{ name: 'Entropy', description: 'Disorder "measure"' }, { name: 'Ω', description: '' }];
  const pkg = { title: 'T', sections: [{ name: 'n' }] };

  it.each([
    [
      'extractFromSource with pasted text',
      () => extractFromSource(source, false, KEY),
      'gemini-3-pro-preview',
      { contents: userText(sourcePrompt('text-block')), generationConfig: { responseMimeType: 'application/json', thinkingConfig: { thinkingBudget: 32768 } } },
    ],
    [
      'extractFromSource with an address',
      () => extractFromSource(source, true, KEY),
      'gemini-3-pro-preview',
      {
        contents: userText(sourcePrompt('url-block')),
        tools: [{ googleSearch: {} }],
        generationConfig: { responseMimeType: 'application/json', thinkingConfig: { thinkingBudget: 32768 } },
      },
    ],
    [
      'extractFromFile',
      () => extractFromFile('QUJD', 'application/pdf', false, KEY),
      'gemini-2.0-flash-exp',
      {
        contents: [{ role: 'user', parts: [{ text: filePrompt('') }, { inlineData: { mimeType: 'application/pdf', data: 'QUJD' } }] }],
        generationConfig: { responseMimeType: 'application/json', maxOutputTokens: 8192 },
      },
    ],
    [
      'extractFromFile in the scanned mode',
      () => extractFromFile('QUJD', 'application/pdf', true, KEY),
      'gemini-2.0-flash-exp',
      {
        contents: [{ role: 'user', parts: [{ text: filePrompt(promptFixture('scanned-block')) }, { inlineData: { mimeType: 'application/pdf', data: 'QUJD' } }] }],
        generationConfig: { responseMimeType: 'application/json', maxOutputTokens: 8192 },
      },
    ],
    [
      'classifyTopics',
      () => classifyTopics(items, KEY),
      'gemini-3-flash-preview',
      {
        contents: userText(promptFixture('classify-prompt', { items_json: '[{"name":"Entropy","description":"Disorder \\"measure\\""},{"name":"Ω","description":""}]' })),
        generationConfig: {
          responseMimeType: 'application/json',
          responseSchema: {
            type: 'OBJECT',
            properties: {
              classifications: {
                type: 'ARRAY',
                items: { type: 'OBJECT', properties: { name: { type: 'STRING' }, topic: { type: 'STRING' } }, required: ['name', 'topic'] },
              },
            },
            required: ['classifications'],
          },
        },
      },
    ],
    [
      'translatePackage',
      () => translatePackage(pkg, 'Spanish', KEY),
      'gemini-3-flash-preview',
      {
        contents: userText(promptFixture('translate-prompt', { language: 'Spanish', data_json: '{"title":"T","sections":[{"name":"n"}]}' })),
        generationConfig: { responseMimeType: 'application/json' },
      },
    ],
  ])('%s sends exactly its one request', async (_name, call, model, body) => {
    gemini.answer(withText('{}'));
    await call();
    expect(gemini.requests).toHaveLength(1);
    const [request] = gemini.requests;
    expect(request.model).toBe(model);
    expect(request.key).toBe(KEY);
    expect(request.body).toStrictEqual(body);
  });

  it('an empty item list still asks, the prompt ending in []', async () => {
    gemini.answer(withText('{"classifications":[]}'));
    expect(await classifyTopics([], KEY)).toEqual({ classifications: [] });
    const prompt = (gemini.requests[0].body.contents as { parts: { text: string }[] }[])[0].parts[0].text;
    expect(prompt.endsWith('\n    []')).toBe(true);
  });

  it('an address sent as pasted text goes in the text block, without the search tool', async () => {
    gemini.answer(withText('[]'));
    await extractFromSource('https://example.org/a', false, KEY);
    expect(gemini.requests[0].body.tools).toBeUndefined();
    expect(JSON.stringify(gemini.requests[0].body)).toContain('TARGET CONTENT:');
  });
});

describe('the key', () => {
  it.each([
    ['absent', undefined],
    ['empty', ''],
  ])('%s: no request, and each function its no-key result', async (_name, key) => {
    const pkg = { a: 1 };
    expect(await extractFromSource('text', false, key)).toEqual(NO_API_KEY_RECORD);
    expect(await extractFromFile('QUJD', 'text/plain', false, key)).toBeNull();
    expect(await classifyTopics([{ name: 'n', description: 'd' }], key)).toBeNull();
    expect(await translatePackage(pkg, 'French', key)).toBe(pkg);
    expect(gemini.requests).toHaveLength(0);
  });

  it('a key of blanks is a key: the request goes out with it', async () => {
    gemini.answer(withText('[]'));
    expect(await extractFromSource('text', false, '   ')).toEqual([]);
    // HTTP trims the blanks of a header value on the way; the header itself still goes out
    expect(gemini.requests.map((r) => r.key)).toEqual(['']);
  });

  it('never shows in a logged error, even when the answer echoes it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const echo = { status: 400, body: { error: { code: 400, message: `API key ${KEY} not valid`, status: 'INVALID_ARGUMENT' } } };
    gemini.answer(echo, echo, echo, echo);
    await extractFromSource('text', false, KEY);
    await extractFromFile('QUJD', 'text/plain', false, KEY);
    await translatePackage({}, 'French', KEY);
    const rejection = await classifyTopics([], KEY).catch((e: unknown) => e);
    expect(String(rejection)).toContain('[api key]');
    expect(error).toHaveBeenCalledTimes(3);
    const logged = [...error.mock.calls.flat(), rejection].map((v) => (v instanceof Error ? `${v.message} ${v.stack}` : String(v)));
    for (const text of logged) expect(text).not.toContain(KEY);
  });
});

describe('reading the answer', () => {
  it('joins the text parts of the first candidate and leaves thought parts out', async () => {
    const candidate = (...parts: Record<string, unknown>[]) => ({ content: { role: 'model', parts } });
    const first = candidate({ text: '[{"section":"a"}', thought: true }, { text: '[{"sec' }, { inlineData: { mimeType: 'x/y', data: '' } }, { text: 'tion":"b"}]' });
    gemini.answer({ body: { candidates: [first, candidate({ text: '[{"section":"c"}]' })] } });
    expect(await extractFromSource('text', false, KEY)).toEqual([{ section: 'b' }]);
  });

  it('without a text part: the extractions an empty list, the classification an empty list of classifications', async () => {
    gemini.answer(withParts({ text: 'thinking', thought: true }), withParts(), { body: { candidates: [] } });
    expect(await extractFromSource('text', false, KEY)).toEqual([]);
    expect(await extractFromFile('QUJD', 'text/plain', false, KEY)).toEqual([]);
    expect(await classifyTopics([], KEY)).toEqual({ classifications: [] });
  });

  it.each([
    ['a json fence with line breaks', '```json\n[{"section":"a"}]\n```', [{ section: 'a' }]],
    ['a json fence inline', '```json[{"section":"a"}]```', [{ section: 'a' }]],
    ['blanks around a bare list', '\n\t [{"section":"a"}] \n', [{ section: 'a' }]],
    ['a bare fence', '```\n[{"section":"a"}]\n```', null],
    ['an upper-case JSON fence', '```JSON\n[{"section":"a"}]\n```', null],
  ])('source extraction, %s', async (_name, text, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    gemini.answer(withText(text));
    expect(await extractFromSource('text', false, KEY)).toEqual(expected);
  });

  it('a classification answer is parsed without the fence strip', async () => {
    gemini.answer(withText('```json\n{"classifications":[]}\n```'), withText('{"classifications":[{"name":"a","topic":"Physics"}]}'));
    expect(await classifyTopics([], KEY)).toBeNull();
    expect(await classifyTopics([], KEY)).toEqual({ classifications: [{ name: 'a', topic: 'Physics' }] });
  });
});

describe('source extraction results', () => {
  it.each([
    ['the unavailable-content report with its reason', { error: 'CONTENT_UNAVAILABLE', reason: 'No data.' }, [{ section: 'Content Not Found', concepts: [{ name: 'Error', description: 'No data.' }] }]],
    ['the unavailable-content report without a reason', { error: 'CONTENT_UNAVAILABLE' }, [{ section: 'Content Not Found', concepts: [{ name: 'Error' }] }]],
    ['another object', { section: 'Only one' }, { section: 'Only one' }],
    ['a number', 5, 5],
  ])('%s', async (_name, answer, expected) => {
    gemini.answer(withText(JSON.stringify(answer)));
    const result = await extractFromSource('text', false, KEY);
    expect(result).toStrictEqual(expected);
  });

  it.each([
    ['a failed request', { status: 500, body: { error: { message: 'down' } } }],
    ['an answer that does not parse', withText('[{"section":')],
    ['a JSON null', withText('null')],
  ])('%s logs "Failed to parse AI response" and gives null', async (_name, answer) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    gemini.answer(answer);
    expect(await extractFromSource('text', false, KEY)).toBeNull();
    expect(error).toHaveBeenCalledWith('Failed to parse AI response', expect.anything());
  });
});

describe('the size of a file request', () => {
  it.each([
    [0, false],
    [1, true],
    [2, false],
    [3, true],
    [1000, true],
  ])('for a file of %s bytes (scanned %s) is known before the file is read', async (fileBytes, scanned) => {
    gemini.answer(withText('[]'));
    const data = Buffer.alloc(fileBytes, 7).toString('base64');
    await extractFromFile(data, 'application/pdf', scanned, KEY);
    expect(gemini.requests[0].size).toBe(fileRequestBytes(fileBytes, 'application/pdf', scanned));
  });
});

describe('file extraction results', () => {
  const s1 = '{"section":"one","concepts":[{"name":"a","description":"x"}]}';
  const s2 = '{"section":"two","concepts":[]}';
  const two = [JSON.parse(s1), JSON.parse(s2)];

  it.each([
    ['after the second section\'s closing brace', `[${s1},${s2}`, two],
    ['inside the third section before its first closing brace', `[${s1},${s2},{"section":"thr`, two],
    ['a bare fence around a whole list', `\`\`\`\n[${s1},${s2}]\n\`\`\``, two],
  ])('a cut %s is repaired after the warning', async (_name, text, expected) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    gemini.answer(withText(text));
    expect(await extractFromFile('QUJD', 'application/pdf', false, KEY)).toEqual(expected);
    expect(warn).toHaveBeenCalledWith('JSON parse failed, attempting repair...', expect.any(SyntaxError));
  });

  it('a cut right after a closing brace inside a section: the repair fails, null', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    gemini.answer(withText('[{"section":"one","concepts":[{"name":"a"}'));
    expect(await extractFromFile('QUJD', 'application/pdf', false, KEY)).toBeNull();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledWith('Repair failed', expect.any(SyntaxError));
  });

  it('no closing brace at all: the warning only, null', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    gemini.answer(withText('[{"section":"one"'));
    expect(await extractFromFile('QUJD', 'application/pdf', false, KEY)).toBeNull();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(error).not.toHaveBeenCalled();
  });

  it('an error answer parses and is given as it came', async () => {
    gemini.answer(withText('{"error":"Content Unreadable"}'));
    expect(await extractFromFile('QUJD', 'image/png', true, KEY)).toEqual({ error: 'Content Unreadable' });
  });

  it('a failed request logs "Failed to parse AI response (Media)" and gives null', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    gemini.answer({ status: 503, body: { error: { message: 'busy' } } });
    expect(await extractFromFile('QUJD', 'application/pdf', false, KEY)).toBeNull();
    expect(error).toHaveBeenCalledWith('Failed to parse AI response (Media)', expect.anything());
  });
});

describe('classification failures', () => {
  it('a failed request rejects and logs nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    gemini.answer({ status: 500, body: { error: { message: 'down' } } });
    await expect(classifyTopics([{ name: 'a', description: 'b' }], KEY)).rejects.toThrow();
    expect(error).not.toHaveBeenCalled();
  });

  it('an answer that does not parse gives null without a log', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    gemini.answer(withText('not json'));
    expect(await classifyTopics([], KEY)).toBeNull();
    expect(error).not.toHaveBeenCalled();
  });
});

describe('translation', () => {
  it.each([
    ['an object for an object', { title: 'Hola' }],
    ['a json-fenced object', '```json\n{"title":"Hola"}\n```'],
  ])('%s is the translation', async (_name, answer) => {
    gemini.answer(withText(typeof answer === 'string' ? answer : JSON.stringify(answer)));
    expect(await translatePackage({ title: 'Hello' }, 'Spanish', KEY)).toEqual({ title: 'Hola' });
  });

  it.each([
    ['a list for an object', withText('[{"title":"Hola"}]')],
    ['a text for an object', withText('"Hola"')],
    ['null for an object', withText('null')],
    ['an answer without text', withParts()],
    ['an answer that does not parse', withText('{"title":')],
    ['a failed request', { status: 500, body: { error: { message: 'down' } } }],
  ])('%s: "Translation fail" and the input object itself', async (_name, answer) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const pkg = { title: 'Hello' };
    gemini.answer(answer);
    expect(await translatePackage(pkg, 'Spanish', KEY)).toBe(pkg);
    expect(error).toHaveBeenCalledWith('Translation fail', expect.anything());
  });

  it('a list package takes a list answer', async () => {
    gemini.answer(withText('["uno"]'));
    expect(await translatePackage(['one'], 'Spanish', KEY)).toEqual(['uno']);
  });
});
