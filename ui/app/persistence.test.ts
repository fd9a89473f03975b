import { describe, expect, it, vi } from 'vitest';
import { freshState, loadState, persistState, serializeState, STORAGE_KEY, UNREADABLE_BACKUP_KEY } from './persistence';
import { note, stateWith } from './testFixtures';

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

const load = (saved: unknown, isNativeHost = false) => {
  const storage = memoryStorage(saved === undefined ? {} : { [STORAGE_KEY]: typeof saved === 'string' ? saved : JSON.stringify(saved) });
  const logError = vi.fn();
  return { state: loadState({ storage, isNativeHost, logError }), logError, storage };
};

describe('loadState', () => {
  it.each([false, true])('nothing saved gives the fresh state (inside the host: %s)', (host) => {
    const { state } = load(undefined, host);
    expect(state).toEqual(freshState(host));
    expect(Object.keys(state)).toEqual(['notes', 'cSheets', 'folders', 'activeView', 'dashboardLogoUrl', 'settings']);
    expect(state.settings.useDirectSync).toBe(host);
  });

  it('restores the library and always starts on the dashboard', () => {
    const saved = { ...stateWith([note('n')]), activeView: 'B', dashboardLogoUrl: 'data:x', folders: ['A', 'A/x'] };
    const { state } = load(saved);
    expect(state.notes).toEqual(saved.notes);
    expect(state.folders).toEqual(['A', 'A/x']);
    expect(state.activeView).toBe('DASHBOARD');
    expect(state.dashboardLogoUrl).toBe('data:x');
  });

  it.each([
    ['absent', {}],
    ['null', { notes: null, cSheets: null, folders: null, dashboardLogoUrl: null }],
    ['false and zero', { notes: false, cSheets: 0, folders: false, dashboardLogoUrl: '' }],
    ['a list where a map belongs', { notes: [note('n')], cSheets: [] }],
    ['a string and a number', { notes: 'x', cSheets: 7, folders: 'A' }],
  ])('saved parts that are %s take their fresh values', (_label, saved) => {
    const { state, logError } = load(saved);
    expect(state.notes).toEqual({});
    expect(state.cSheets).toEqual({});
    expect(state.folders).toEqual(['A', 'B', 'C', 'D', 'E']);
    expect(state.dashboardLogoUrl).toBeNull();
    expect(logError).not.toHaveBeenCalled();
  });

  it.each([
    ['no settings', undefined, { useDirectSync: false, componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: false }],
    ['settings without useDirectSync', { enableAI: true, apiKey: 'k' }, { useDirectSync: false, componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, enableAI: true, apiKey: 'k' }],
    ['componentPaths without E', { useDirectSync: true, componentPaths: { A: 'Atoms' } }, { useDirectSync: true, componentPaths: { A: 'Atoms' }, enableAI: false }],
    ['enableAI null', { enableAI: null, obsidianVaultPath: '/v' }, { useDirectSync: false, componentPaths: { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' }, obsidianVaultPath: '/v', enableAI: false }],
  ])('settings in three layers: %s', (_label, settings, expected) => {
    expect(load({ settings }, true).state.settings).toEqual(expected);
  });

  it.each([
    ['text that is not JSON', '{not json'],
    ['JSON null', 'null'],
  ])('%s logs the error, keeps the text aside and gives the fresh state', (_label, text) => {
    const { state, logError, storage } = load(text, true);
    expect(state).toEqual(freshState(true));
    expect(logError).toHaveBeenCalledWith('Error parsing saved state', expect.anything());
    expect(storage.data.get(UNREADABLE_BACKUP_KEY)).toBe(text);
    expect(storage.data.get(STORAGE_KEY)).toBe(text);
  });
});

describe('persistState', () => {
  const withKey = { ...stateWith([note('n')]), settings: { ...freshState(true).settings, apiKey: 'secret' } };

  it.each([
    [false, false, true],
    [true, false, false],
    [true, true, true],
  ])('inside the host %s with keepApiKey %s: key written %s', (host, keep, written) => {
    const text = serializeState(withKey, host, keep);
    expect(text.includes('secret')).toBe(written);
    expect(JSON.parse(text).notes).toEqual(withKey.notes);
  });

  it('writes the whole state without indentation under the one key', () => {
    const storage = memoryStorage();
    persistState(withKey, { storage, isNativeHost: false, onRefused: vi.fn() });
    expect(storage.data.get(STORAGE_KEY)).toBe(JSON.stringify(withKey));
  });

  it('a refused write keeps the previous text and reports the refusal', () => {
    const onRefused = vi.fn();
    const storage = {
      setItem: () => {
        throw new DOMException('full', 'QuotaExceededError');
      },
    };
    expect(persistState(withKey, { storage, isNativeHost: false, onRefused })).toBe(false);
    expect(onRefused).toHaveBeenCalledOnce();
  });
});
