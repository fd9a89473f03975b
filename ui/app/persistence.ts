// Loading the saved library at start and writing it back after every change.
import { COMPONENT_TYPES, type AppState, type ComponentType, type Settings } from '../model';

export const STORAGE_KEY = 'zyx_ai_state';
/** Where unreadable saved text is kept before the fresh state is written over it. */
export const UNREADABLE_BACKUP_KEY = 'zyx_ai_state.unreadable';
export const SAVE_REFUSED_MESSAGE =
  'Your changes are no longer being saved: the storage of this window refused to keep the library ' +
  '(it may be full or switched off). Everything stays usable until you close the application, ' +
  'but export your vault now so that nothing is lost.';

export const DEFAULT_FOLDERS: readonly string[] = COMPONENT_TYPES;

function defaultComponentPaths(): Record<ComponentType, string> {
  return { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' };
}

export function freshState(isNativeHost: boolean): AppState {
  return {
    notes: {},
    cSheets: {},
    folders: [...DEFAULT_FOLDERS],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: {
      useDirectSync: isNativeHost,
      obsidianVaultPath: null,
      componentPaths: defaultComponentPaths(),
      enableAI: false,
    },
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A saved map or list of the wrong type counts as absent, like a missing one. */
function savedMap<T>(value: unknown): Record<string, T> | undefined {
  return isRecord(value) ? (value as Record<string, T>) : undefined;
}

function savedFolders(value: unknown): string[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.filter((f): f is string => typeof f === 'string');
}

function loadSettings(saved: unknown): Settings {
  const savedSettings = isRecord(saved) ? saved : {};
  const settings = {
    useDirectSync: false,
    componentPaths: defaultComponentPaths(),
    ...savedSettings,
  } as Settings;
  if (!isRecord(settings.componentPaths)) settings.componentPaths = defaultComponentPaths();
  settings.enableAI = (savedSettings.enableAI ?? false) as boolean;
  return settings;
}

export interface LoadDeps {
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  isNativeHost: boolean;
  logError?: (message: string, error: unknown) => void;
}

/** Builds the state from the saved text; always starts on the dashboard. */
export function loadState({ storage, isNativeHost, logError = console.error }: LoadDeps): AppState {
  const fresh = freshState(isNativeHost);
  const text = storage.getItem(STORAGE_KEY);
  if (text === null) return fresh;
  try {
    const saved = JSON.parse(text);
    if (saved === null || saved === undefined) throw new TypeError('Saved state is null');
    return {
      notes: savedMap(saved.notes) || fresh.notes,
      cSheets: savedMap(saved.cSheets) || fresh.cSheets,
      folders: savedFolders(saved.folders) || fresh.folders,
      activeView: 'DASHBOARD',
      dashboardLogoUrl: saved.dashboardLogoUrl || fresh.dashboardLogoUrl,
      settings: loadSettings(saved.settings),
    };
  } catch (error) {
    logError('Error parsing saved state', error);
    // Keep the unreadable text so no library is destroyed by the first write of the fresh state.
    try {
      storage.setItem(UNREADABLE_BACKUP_KEY, text);
    } catch (backupError) {
      logError('Could not keep the unreadable saved state', backupError);
    }
    return fresh;
  }
}

/** The stored text: inside the host without the API key, unless `keepApiKey` says the key store has not confirmed it yet. */
export function serializeState(state: AppState, isNativeHost: boolean, keepApiKey = false): string {
  if (!isNativeHost || keepApiKey || state.settings.apiKey === undefined) return JSON.stringify(state);
  const { apiKey: _left, ...settings } = state.settings;
  return JSON.stringify({ ...state, settings });
}

export interface PersistDeps {
  storage: Pick<Storage, 'setItem'>;
  isNativeHost: boolean;
  keepApiKey?: boolean;
  /** Called when the storage refuses the write; the caller tells the user (once). */
  onRefused: (error: unknown) => void;
}

/** Writes the whole state; a refused write leaves the stored text as it was and keeps the page running. */
export function persistState(state: AppState, { storage, isNativeHost, keepApiKey, onRefused }: PersistDeps): boolean {
  try {
    storage.setItem(STORAGE_KEY, serializeState(state, isNativeHost, keepApiKey));
    return true;
  } catch (error) {
    onRefused(error);
    return false;
  }
}
