import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import App from './App';
import { freshState, STORAGE_BLOCKED_MESSAGE, STORAGE_KEY, UNREADABLE_BACKUP_KEY, UNREADABLE_KEPT_MESSAGE } from './persistence';
import { quotaStorage } from './testFixtures.testutil';

const big = '{' + 'x'.repeat(3_000_000);

describe('saved text the root cannot read', () => {
  it.each([
    ['text that is not JSON is replaced by the fresh state at the first write', '{not json', 5_000_000, true],
    ['a text too large to copy is moved aside, then replaced', big, 5_000_000, true],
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
      expect(alert).not.toHaveBeenCalled();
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
