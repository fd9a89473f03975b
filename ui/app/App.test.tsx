import { StrictMode } from 'react';
import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import App, { type AppDeps } from './App';
import * as derived from './derived';
import { memoryStorage, note, stateWith } from './testFixtures.testutil';

vi.mock('./derived', async (original) => {
  const real = await original<typeof import('./derived')>();
  return {
    ...real,
    existingTags: vi.fn(real.existingTags),
    notableField: vi.fn(real.notableField),
    buildSearchIndex: vi.fn(real.buildSearchIndex),
  };
});

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => act(async () => {});

describe('App', () => {
  it('a render that leaves the notes alone recomputes none of the derived values', async () => {
    const { storage } = memoryStorage(JSON.stringify(stateWith([note('n1', { tags: ['x'] })])));
    render(<App deps={{ storage, isNativeHost: false }} />);
    const calls = () => [derived.existingTags, derived.notableField, derived.buildSearchIndex].map((f) => vi.mocked(f).mock.calls.length);
    const before = calls();
    await act(async () => screen.getByRole('button', { name: 'Collapse sidebar' }).click());
    await act(async () => screen.getByTitle('Settings').click());
    expect(calls()).toEqual(before);
  });

  describe('inside the host, the API key', () => {
    const withKey = JSON.stringify({ ...stateWith([]), settings: { useDirectSync: true, componentPaths: {}, enableAI: false, apiKey: 'k-saved' } });

    it('found in the saved state stays in the saved text until the key store confirms, then leaves it', async () => {
      const { storage, saved } = memoryStorage(withKey);
      const save = deferred();
      const keyStore = { loadApiKey: vi.fn(async () => null), saveApiKey: vi.fn(() => save.promise) };
      render(
        <StrictMode>
          <App deps={{ storage, isNativeHost: true, keyStore } satisfies Partial<AppDeps>} />
        </StrictMode>,
      );
      await flush();
      expect(keyStore.saveApiKey.mock.calls).toEqual([['k-saved']]);
      expect(saved().settings.apiKey).toBe('k-saved');
      await act(async () => save.resolve());
      expect(saved().settings).not.toHaveProperty('apiKey');
      expect(keyStore.loadApiKey).not.toHaveBeenCalled();
    });

    it('stays in the saved text when the key store fails', async () => {
      const { storage, saved } = memoryStorage(withKey);
      const keyStore = { loadApiKey: vi.fn(async () => null), saveApiKey: vi.fn(async () => Promise.reject('locked')) };
      render(<App deps={{ storage, isNativeHost: true, keyStore }} />);
      await flush();
      await flush();
      expect(saved().settings.apiKey).toBe('k-saved');
    });

    it('is loaded from the key store and never written to the saved text', async () => {
      const { storage, saved } = memoryStorage(JSON.stringify(stateWith([])));
      const keyStore = { loadApiKey: vi.fn(async () => 'k-stored'), saveApiKey: vi.fn(async () => undefined) };
      render(<App deps={{ storage, isNativeHost: true, keyStore }} />);
      await flush();
      expect(keyStore.loadApiKey).toHaveBeenCalledOnce();
      await act(async () => screen.getByRole('button', { name: 'Collapse sidebar' }).click());
      expect(saved().settings).not.toHaveProperty('apiKey');
      expect(keyStore.saveApiKey).not.toHaveBeenCalled();
    });
  });

  it('in a browser the key travels in the saved text and the key store is never called', async () => {
    const { storage, saved } = memoryStorage(JSON.stringify({ ...stateWith([]), settings: { useDirectSync: false, componentPaths: {}, enableAI: false, apiKey: 'k' } }));
    const keyStore = { loadApiKey: vi.fn(async () => null), saveApiKey: vi.fn(async () => undefined) };
    render(<App deps={{ storage, isNativeHost: false, keyStore }} />);
    await flush();
    expect(saved().settings.apiKey).toBe('k');
    expect(keyStore.loadApiKey).not.toHaveBeenCalled();
    expect(keyStore.saveApiKey).not.toHaveBeenCalled();
  });
});
