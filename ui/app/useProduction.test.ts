import { describe, expect, it, vi } from 'vitest';
import type { Note } from '../model';
import { DEFAULT_PRODUCTION_OPTIONS, prepareProjectData, productionFileText, type ProductionOptions, type ProductionPayload } from '../services/productionService';
import { GOLDEN_TIME, productionLibrary } from '../services/productionFixture.testutil';
import {
  AI_DISABLED_MESSAGE,
  buildProduction,
  downloadedMessage,
  productionFileName,
  savedMessage,
  translationFailedQuestion,
  WRITE_FAILED_MESSAGE,
  type ProductionDeps,
} from './useProduction';

const library = productionLibrary();
const project = library.notes['p-physics'];
const french = (extra: Partial<ProductionOptions> = {}): ProductionOptions => ({ ...DEFAULT_PRODUCTION_OPTIONS, targetLanguage: 'French', ...extra });
const untranslated = (options: ProductionOptions) =>
  productionFileText(prepareProjectData(project, library.notes, library.cSheets, options.targetLanguage, options.templateType, () => GOLDEN_TIME));

type Translation = 'given' | 'input' | 'shape';

/** A recording world around one build. */
function world({ enableAI = true, translation = 'given' as Translation, answer = true, isNativeHost = false, save = '/out/p.json' as string | null, write = undefined as unknown } = {}) {
  const translated = { ...({} as ProductionPayload), title: 'Physik 101', sections: [], vault_stats: {}, content_groups: [], extra: 'kept as given' };
  const events: unknown[][] = [];
  const timers: (() => void)[] = [];
  const deps: ProductionDeps = {
    isNativeHost,
    now: () => GOLDEN_TIME,
    alert: (m) => void events.push(['alert', m]),
    confirm: async (m) => (events.push(['confirm', m]), answer),
    setTimeout: (fn, ms) => (events.push(['timer', ms]), timers.push(fn)),
    translate: vi.fn(async (data: ProductionPayload, language: string, key?: string) => {
      events.push(['translate', language, key, data.language]);
      if (translation === 'input') return data;
      if (translation === 'shape') return { title: 'only a title' };
      return translated;
    }),
    saveFile: async (path, filters) => (events.push(['saveFile', path, filters]), save),
    writeText: async (path, text) => {
      events.push(['writeText', path, text]);
      if (write) throw write;
    },
    download: (name, text) => void events.push(['download', name, text]),
  };
  const close = vi.fn((p: Note) => void events.push(['close', p.id]));
  const state = { ...library, settings: { ...library.settings, enableAI, apiKey: 'key-1' } };
  const run = async (options: ProductionOptions, held: Note | null = project) => {
    await buildProduction(options, { project: held, state, close }, deps);
    const fired = timers.splice(0);
    fired.forEach((fn) => fn());
    return events;
  };
  return { run, translated, deps };
}

const FILE = (language: string, template = 'academic') => `Production_Physics 101_${template}_${language}_2026-12-14.json`;

describe('buildProduction', () => {
  it('does nothing without a held project', async () => {
    expect(await world().run(french(), null)).toEqual([]);
  });

  it.each<[string, Parameters<typeof world>[0], ProductionOptions, (w: ReturnType<typeof world>) => unknown[][]]>([
    ['switch on with English: no translation, no check', { enableAI: false }, { ...DEFAULT_PRODUCTION_OPTIONS, useTranslation: true }, () => [
      ['download', FILE('English'), untranslated(DEFAULT_PRODUCTION_OPTIONS)],
      ['close', 'p-physics'],
      ['timer', 500],
      ['alert', downloadedMessage('academic', 'English')],
    ]],
    ['switch off with French: French untranslated', {}, french(), () => [
      ['download', FILE('French'), untranslated(french())],
      ['close', 'p-physics'],
      ['timer', 500],
      ['alert', downloadedMessage('academic', 'French')],
    ]],
    ['engine off: the alert, no call, no file', { enableAI: false }, french({ useTranslation: true }), () => [['alert', AI_DISABLED_MESSAGE]]],
    ['a translated package is saved as given', {}, french({ useTranslation: true }), (w) => [
      ['translate', 'French', 'key-1', 'French'],
      ['download', FILE('French'), JSON.stringify(w.translated, null, 2)],
      ['close', 'p-physics'],
      ['timer', 500],
      ['alert', downloadedMessage('academic', 'French')],
    ]],
    ['the input given back, yes: saved untranslated', { translation: 'input', answer: true }, french({ useTranslation: true }), () => [
      ['translate', 'French', 'key-1', 'French'],
      ['confirm', translationFailedQuestion('French')],
      ['download', FILE('French'), untranslated(french())],
      ['close', 'p-physics'],
      ['timer', 500],
      ['alert', downloadedMessage('academic', 'French')],
    ]],
    ['the input given back, no: nothing saved, studio left open', { translation: 'input', answer: false }, french({ useTranslation: true }), () => [
      ['translate', 'French', 'key-1', 'French'],
      ['confirm', translationFailedQuestion('French')],
    ]],
    ['another shape counts as a failure', { translation: 'shape', answer: false }, french({ useTranslation: true }), () => [
      ['translate', 'French', 'key-1', 'French'],
      ['confirm', 'AI Translation into French failed. Save the package untranslated?'],
    ]],
    ['inside the host: the save dialog, the write, the close, the message', { isNativeHost: true }, french({ templateType: 'book' }), () => [
      ['saveFile', FILE('French', 'book'), [{ name: 'JSON', extensions: ['json'] }]],
      ['writeText', '/out/p.json', untranslated(french({ templateType: 'book' }))],
      ['close', 'p-physics'],
      ['timer', 500],
      ['alert', 'Production Build Saved! \n\nYour BOOK package has been saved to: \n/out/p.json'],
    ]],
    ['inside the host, a cancelled save: nothing written, nothing said', { isNativeHost: true, save: null }, french(), () => [
      ['saveFile', FILE('French'), [{ name: 'JSON', extensions: ['json'] }]],
    ]],
    ['inside the host, a failing write is told and the studio stays', { isNativeHost: true, write: 'no space left on device' }, french(), () => [
      ['saveFile', FILE('French'), [{ name: 'JSON', extensions: ['json'] }]],
      ['writeText', '/out/p.json', untranslated(french())],
      ['alert', `${WRITE_FAILED_MESSAGE}\n\nno space left on device`],
    ]],
  ])('%s', async (_label, setup, options, expected) => {
    const w = world(setup);
    expect(await w.run(options)).toEqual(expected(w));
  });

  it('the texts of the closing messages', () => {
    expect(savedMessage('script', 'C:/x.json')).toBe('Production Build Saved! \n\nYour SCRIPT package has been saved to: \nC:/x.json');
    expect(downloadedMessage('book', 'German')).toBe(
      'Production Build Complete! \n\nYour BOOK package in German has been generated and downloaded. This high-fidelity payload is now ready for LaTeX compilation.',
    );
  });
});

describe('the file name', () => {
  it.each([
    ['Lab', 'script', 'German', '2026-12-14T12:00:00.000Z', 'UTC', 'Production_Lab_script_German_2026-12-14.json'],
    ['a/b: c', 'academic', 'English', '2026-12-14T12:00:00.000Z', 'UTC', 'Production_a_b_ c_academic_English_2026-12-14.json'],
    ['<?*|"\\>', 'book', 'French', '2026-12-14T12:00:00.000Z', 'UTC', 'Production_________book_French_2026-12-14.json'],
    // 00:30 on the 15th in Tokyo is still the 14th in UTC
    ['Lab', 'script', 'German', '2026-12-14T15:30:00.000Z', 'Asia/Tokyo', 'Production_Lab_script_German_2026-12-14.json'],
  ] as const)('%j as %s in %s at %s (zone %s) is %s', (name, templateType, targetLanguage, now, zone, expected) => {
    const before = process.env.TZ;
    process.env.TZ = zone;
    try {
      expect(productionFileName(name, { templateType, targetLanguage, useTranslation: false }, now)).toBe(expected);
    } finally {
      process.env.TZ = before;
    }
  });
});
