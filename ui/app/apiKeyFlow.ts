// Inside the desktop host the user's API key lives in the host's key store, and the
// page holds it in memory only. This module decides when the key moves between the
// settings and the store; App supplies the state accessors.
//
// Two things it guards against:
// - A key found in the saved state stays in the saved text (savedTextKeepsKey) until the
//   store has confirmed a save, so a failing store never loses it at the next start.
// - A key the user enters that the store refuses lives only in memory: the user is
//   told so once per run, not at every save.

import type { Settings } from '../model';
import { HostBridge } from '../services/hostBridge';

export const KEY_NOT_STORED_MESSAGE =
  'Your API key could not be stored securely. It will be forgotten when the application closes.';

export interface ApiKeyFlowDeps {
  loadApiKey?: () => Promise<string | null>;
  saveApiKey?: (key: string) => Promise<void>;
  /** The key held in the settings right now. */
  getHeldKey(): string | undefined;
  /** Put a key loaded from the store into the settings. */
  setKey(key: string): void;
  /** The store has confirmed a save: savedTextKeepsKey() has turned false, write the saved state again now. */
  onKeyStored(): void;
  /** Tell the user KEY_NOT_STORED_MESSAGE; called at most once per flow. */
  notifyStoreFailed(message: string): void;
}

export interface ApiKeyFlow {
  /** Whether the saved state must still carry the held key (a key from the saved state not yet in the store). */
  savedTextKeepsKey(): boolean;
  /** Once after the first render, inside the host only. */
  restoreApiKey(): Promise<void>;
  /** When the settings are saved inside the host. */
  storeChangedApiKey(previousKey: string | undefined, nextKey: string | undefined): Promise<void>;
}

/**
 * One flow per run of the page, made from the settings as loaded from the saved state:
 * the notice's once-guard, the order of saves and whether the saved text still needs
 * the key live here.
 */
export function createApiKeyFlow(loaded: Settings, deps: ApiKeyFlowDeps): ApiKeyFlow {
  const loadApiKey = deps.loadApiKey ?? HostBridge.loadApiKey;
  const saveApiKey = deps.saveApiKey ?? HostBridge.saveApiKey;
  const savedKey = loaded.apiKey ?? '';
  let keepsKey = savedKey !== '';
  let told = false;
  let userChangedKey = false;
  // The host may run overlapping commands in any order; chaining the saves keeps the
  // last key the user gave as the one the store ends up holding.
  let saves: Promise<unknown> = Promise.resolve();

  function save(key: string): Promise<boolean> {
    const attempt = saves.then(async () => {
      try {
        await saveApiKey(key);
      } catch {
        // HostBridge has logged the failure; the key stays in memory
        return false;
      }
      keepsKey = false;
      deps.onKeyStored();
      return true;
    });
    saves = attempt;
    return attempt;
  }

  return {
    // Only the key that was already in the saved text stays there; a key entered since
    // never goes into it in the clear.
    savedTextKeepsKey: () => keepsKey && (deps.getHeldKey() ?? '') === savedKey,

    async restoreApiKey() {
      if (savedKey !== '') {
        // Nothing to tell on failure: the saved text still carries the key, and the
        // move is tried again at the next start.
        await save(savedKey);
        return;
      }
      let stored: string | null;
      try {
        stored = await loadApiKey();
      } catch {
        return;
      }
      if (!stored) return;
      // a key the user set (or removed) while the store was answering wins
      if (userChangedKey || (deps.getHeldKey() ?? '') !== '') return;
      deps.setKey(stored);
    },

    async storeChangedApiKey(previousKey, nextKey) {
      const before = previousKey ?? '';
      const after = nextKey ?? '';
      if (before === after) return;
      userChangedKey = true;
      const stored = await save(after);
      // Only a key that now lives nowhere but in memory is worth the notice.
      if (!stored && after !== '' && !(keepsKey && after === savedKey) && !told) {
        told = true;
        deps.notifyStoreFailed(KEY_NOT_STORED_MESSAGE);
      }
    },
  };
}
