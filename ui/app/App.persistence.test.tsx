import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import App from './App';
import { freshState, SAVE_REFUSED_MESSAGE, STORAGE_BLOCKED_MESSAGE, STORAGE_KEY, UNREADABLE_BACKUP_KEY, UNREADABLE_KEPT_MESSAGE, UNREADABLE_SET_ASIDE_MESSAGE } from './persistence';
import { quotaStorage } from './testFixtures.testutil';

const big = '{' + 'x'.repeat(3_000_000);

describe('saved text the root cannot read', () => {
  it.each([
    ['text that is not JSON is replaced by the fresh state at the first write', '{not json', 5_000_000, true],
    ['a text too large to copy is moved aside, then replaced', big, 5_000_000, true],
    ['a text whose last characters are missing is kept aside, then replaced', JSON.stringify({ notes: { a: { id: 'a', name: 'One' } } }).slice(0, -3), 5_000_000, true],
    ['a text that cannot be kept aside is never written over', big, big.length + STORAGE_KEY.length + 5, false],
  ])('%s', async (_label, text, quota, replaced) => {
    const { data, ...storage } = quotaStorage({ [STORAGE_KEY]: text }, quota);
    const alert = vi.fn();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<App deps={{ storage: storage as unknown as Storage, isNativeHost: false, alert }} />);
    await act(async () => screen.getByRole('button', { name: 'Collapse sidebar' }).click());
    if (replaced) {
      expect(JSON.parse(data.get(STORAGE_KEY)!)).toEqual(freshState(false));
      expect(data.get(UNREADABLE_BACKUP_KEY)).toBe(text);
      // told once, at start, that the library was kept aside, and under which key
      expect(alert.mock.calls).toEqual([[UNREADABLE_SET_ASIDE_MESSAGE]]);
      expect(UNREADABLE_SET_ASIDE_MESSAGE).toContain('could not be read');
      expect(UNREADABLE_SET_ASIDE_MESSAGE).toContain(`"${UNREADABLE_BACKUP_KEY}"`);
    } else {
      expect(data.get(STORAGE_KEY)).toBe(text);
      expect(alert.mock.calls).toEqual([[UNREADABLE_KEPT_MESSAGE]]);
    }
    vi.restoreAllMocks();
  });
});

describe('storage that refuses access', () => {
  it('the page still starts, from a fresh state in memory, and says once that nothing is saved', async () => {
    const descriptor = Object.getOwnPropertyDescriptor(globalThis, 'localStorage')!;
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get() {
        throw new DOMException('Access is denied for this document.', 'SecurityError');
      },
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      vi.resetModules();
      // the module's own default storage is taken at load, which used to throw here
      const { default: FreshApp } = await import('./App');
      const alert = vi.fn();
      render(<FreshApp deps={{ alert }} />);
      await act(async () => screen.getByRole('button', { name: 'Collapse sidebar' }).click());
      expect(screen.getAllByRole('heading', { level: 1 })[0]).toHaveTextContent('Control Dashboard');
      expect(alert.mock.calls).toEqual([[STORAGE_BLOCKED_MESSAGE]]);
    } finally {
      Object.defineProperty(globalThis, 'localStorage', descriptor);
      vi.restoreAllMocks();
    }
  });
});

describe('storage that refuses a save', () => {
  it.each([
    ['in a browser', false],
    ['inside the host', true],
  ])('%s: the page says once that changes are not saved, and promises of the vault only what it carries', async (_label, isNativeHost) => {
    // room for nothing: the first write of the library is refused
    const { data: _data, ...storage } = quotaStorage({}, 10);
    const alert = vi.fn();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<App deps={{ storage: storage as unknown as Storage, isNativeHost, alert, keyStore: { loadApiKey: async () => null, saveApiKey: async () => {} } }} />);
    await act(async () => screen.getByRole('button', { name: 'Collapse sidebar' }).click());
    expect(alert.mock.calls).toEqual([[SAVE_REFUSED_MESSAGE]]);
    expect(SAVE_REFUSED_MESSAGE).not.toMatch(/nothing is lost/);
    for (const left of ['nature', 'bibliography', 'media', "a protocol's blocks", 'archived notes']) expect(SAVE_REFUSED_MESSAGE).toContain(left);
    vi.restoreAllMocks();
  });
});
