import { describe, expect, it, vi } from 'vitest';
import type { Settings } from '../model';
import { createApiKeyFlow, KEY_NOT_STORED_MESSAGE, type ApiKeyFlowDeps } from './apiKeyFlow';

const settings = (apiKey?: string): Settings => ({ useDirectSync: true, componentPaths: {}, enableAI: false, apiKey });

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** App's side: the held key, what persistState would write, and what the user was told. */
function app(loadedKey: string | undefined, store: Partial<Pick<ApiKeyFlowDeps, 'loadApiKey' | 'saveApiKey'>>) {
  const world = {
    held: loadedKey,
    told: [] as string[],
    storedCalls: 0,
  };
  const deps: ApiKeyFlowDeps = {
    loadApiKey: store.loadApiKey ?? (async () => null),
    saveApiKey: store.saveApiKey ?? (async () => undefined),
    getHeldKey: () => world.held,
    setKey: (key) => {
      world.held = key;
    },
    onKeyStored: () => {
      world.storedCalls += 1;
    },
    notifyStoreFailed: (message) => world.told.push(message),
  };
  const flow = createApiKeyFlow(settings(loadedKey), deps);
  /** The key persistState writes into the saved text. */
  const savedText = () => (flow.savedTextKeepsKey() ? world.held : undefined);
  return { world, flow, deps, savedText };
}

describe('a key found in the saved state', () => {
  it('moves to the key store and leaves the saved text once the store confirms', async () => {
    const save = deferred<void>();
    const saveApiKey = vi.fn(() => save.promise);
    const loadApiKey = vi.fn(async () => 'other');
    const { world, flow, savedText } = app('k-saved', { saveApiKey, loadApiKey });

    const restoring = flow.restoreApiKey();
    expect(savedText()).toBe('k-saved');
    expect(world.held).toBe('k-saved');
    save.resolve();
    await restoring;

    expect(saveApiKey.mock.calls).toEqual([['k-saved']]);
    expect(loadApiKey).not.toHaveBeenCalled();
    expect([world.held, savedText(), world.storedCalls]).toEqual(['k-saved', undefined, 1]);
  });

  it('stays in the saved text when the store fails, without a notice', async () => {
    const { world, flow, savedText } = app('k-saved', {
      saveApiKey: async () => {
        throw 'Cannot create an item in a locked collection';
      },
    });
    await flow.restoreApiKey();
    expect([world.held, savedText(), world.storedCalls, world.told]).toEqual(['k-saved', 'k-saved', 0, []]);
  });
});

describe('loading the stored key', () => {
  it.each([
    ['a stored key', async () => 'k-1', 'k-1'],
    ['none stored', async () => null, undefined],
    ['an empty text', async () => '', undefined],
    [
      'a failing store',
      async () => {
        throw 'no secret service';
      },
      undefined,
    ],
  ])('with %s', async (_, loadApiKey, held) => {
    const { world, flow } = app(undefined, { loadApiKey });
    await flow.restoreApiKey();
    expect([world.held, world.told]).toEqual([held, []]);
  });

  it.each([
    ['sets a key', 'k-user', 'k-user'],
    ['removes the key', '', ''],
  ])('loses to a user who %s while the store answers', async (_, userKey, held) => {
    const load = deferred<string | null>();
    const { world, flow } = app(undefined, { loadApiKey: () => load.promise });
    const restoring = flow.restoreApiKey();

    // the user saves settings first: App updates the held key, then stores the change
    world.held = userKey;
    await flow.storeChangedApiKey('k-old', userKey);
    load.resolve('k-stored');
    await restoring;

    expect(world.held).toBe(held);
  });

  it('keeps a key that is held already', async () => {
    const { world, flow } = app(undefined, { loadApiKey: async () => 'k-stored' });
    world.held = 'k-typed';
    await flow.restoreApiKey();
    expect(world.held).toBe('k-typed');
  });
});

describe('a changed key', () => {
  it.each([
    [undefined, 'k-new', [['k-new']]],
    ['k-old', '', [['']]],
    ['k-old', undefined, [['']]],
    ['k-old', 'k-old', []],
    [undefined, '', []],
  ])('%j → %j saves %j', async (before, after, saves) => {
    const saveApiKey = vi.fn(async () => undefined);
    const { flow } = app(undefined, { saveApiKey });
    await flow.storeChangedApiKey(before, after);
    expect(saveApiKey.mock.calls).toEqual(saves);
  });

  it('tells the user once per run when the store refuses it, in plain words', async () => {
    const { world, flow, savedText } = app(undefined, {
      saveApiKey: async () => {
        throw 'Cannot create an item in a locked collection';
      },
    });
    await flow.storeChangedApiKey(undefined, 'k-1');
    await flow.storeChangedApiKey('k-1', 'k-2');
    expect(world.told).toEqual([KEY_NOT_STORED_MESSAGE]);
    expect(KEY_NOT_STORED_MESSAGE).toMatch(/could not be stored securely.*forgotten when the application closes/);
    expect(savedText()).toBeUndefined();
  });

  it('never writes a newly entered key into the saved text, even while the store refuses the saved one', async () => {
    const { world, flow, savedText } = app('k-saved', {
      saveApiKey: async () => {
        throw 'denied';
      },
    });
    await flow.restoreApiKey();
    world.held = 'k-new';
    await flow.storeChangedApiKey('k-saved', 'k-new');
    expect([world.told, savedText()]).toEqual([[KEY_NOT_STORED_MESSAGE], undefined]);
  });

  it('tells nothing when the saved key is entered again and still carried by the saved text', async () => {
    const { world, flow, savedText } = app('k-saved', {
      saveApiKey: async () => {
        throw 'denied';
      },
    });
    await flow.restoreApiKey();
    await flow.storeChangedApiKey('', 'k-saved');
    expect([world.told, savedText()]).toEqual([[], 'k-saved']);
  });

  it('tells nothing when removing the key fails', async () => {
    const { world, flow } = app(undefined, {
      saveApiKey: async () => {
        throw 'denied';
      },
    });
    await flow.storeChangedApiKey('k-1', '');
    expect(world.told).toEqual([]);
  });

  it('reaches the store after a move still under way, so the newer key is the one kept', async () => {
    const firstSave = deferred<void>();
    const order: string[] = [];
    const saveApiKey = vi.fn(async (key: string) => {
      order.push(`start ${key}`);
      if (key === 'k-saved') await firstSave.promise;
      order.push(`end ${key}`);
    });
    const { flow, savedText, world } = app('k-saved', { saveApiKey });
    const restoring = flow.restoreApiKey();
    world.held = 'k-new';
    const changing = flow.storeChangedApiKey('k-saved', 'k-new');
    await Promise.resolve();
    firstSave.resolve();
    await Promise.all([restoring, changing]);
    expect(order).toEqual(['start k-saved', 'end k-saved', 'start k-new', 'end k-new']);
    expect(savedText()).toBeUndefined();
  });
});
