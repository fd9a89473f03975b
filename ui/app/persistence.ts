// Loading the saved library at start and writing it back after every change.
import { COMPONENT_TYPES, type AppState, type ComponentType, type Settings } from '../model';
import { savedOwedMarks } from './storeVault';
import { webKitStoredForm } from './storedForm';

export const STORAGE_KEY = 'zyx_ai_state';
/** Where unreadable saved text is kept before the fresh state is written over it. */
export const UNREADABLE_BACKUP_KEY = 'zyx_ai_state.unreadable';
/** What an export keeps of the library, for the messages that say the library is not being saved. */
export const EXPORT_KEEPS =
  'An export to your vault keeps the names and texts of your notes, protocols and projects, but not ' +
  "a note's nature or bibliography, a protocol's blocks or media, nor archived notes.";
export const SAVE_REFUSED_MESSAGE =
  'Your changes are no longer being saved: the storage of this window refused to keep the library ' +
  `(it may be full or switched off). Everything stays usable until you close the application, and is lost then. ${EXPORT_KEEPS}`;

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

export const UNREADABLE_SET_ASIDE_MESSAGE =
  'Your saved library could not be read, so the application started with an empty library. ' +
  `The saved text was kept aside, unchanged, in this window's storage under the key "${UNREADABLE_BACKUP_KEY}".`;
export const UNREADABLE_KEPT_MESSAGE =
  'Your saved library could not be read and was left untouched; changes in this run are not saved. ' +
  'Export what you create now, or it is lost when you close the application.';
export const STORAGE_BLOCKED_MESSAGE =
  'This window refuses access to its storage (site data may be blocked): you can work as usual, ' +
  'but nothing of this run is saved.';

export interface LoadDeps {
  storage: Pick<Storage, 'getItem' | 'setItem'> & Partial<Pick<Storage, 'removeItem'>>;
  isNativeHost: boolean;
  logError?: (message: string, error: unknown) => void;
}

/** The state to start from; when `saving` is false no write may touch the stored text this run, and `notice` says why. */
export interface StartState {
  state: AppState;
  saving: boolean;
  notice: string | null;
}

/**
 * Keeps unreadable text aside so the first write of the fresh state destroys nothing. The copy
 * and the original together may pass the storage quota, so the original is moved (removed,
 * then written under the backup key) and put back when even that fails.
 */
function keepUnreadable(storage: LoadDeps['storage'], text: string, logError: NonNullable<LoadDeps['logError']>): boolean {
  try {
    storage.setItem(UNREADABLE_BACKUP_KEY, text);
    return true;
  } catch (copyError) {
    if (!storage.removeItem) {
      logError('Could not keep the unreadable saved state', copyError);
      return false;
    }
  }
  try {
    storage.removeItem(STORAGE_KEY);
    storage.setItem(UNREADABLE_BACKUP_KEY, text);
    return true;
  } catch (moveError) {
    logError('Could not keep the unreadable saved state', moveError);
    try {
      if (storage.getItem(STORAGE_KEY) !== text) storage.setItem(STORAGE_KEY, text);
    } catch (restoreError) {
      logError('Could not put the unreadable saved state back', restoreError);
    }
    return false;
  }
}

/** Builds the start state from the saved text; always starts on the dashboard. */
export function loadStartState({ storage, isNativeHost, logError = console.error }: LoadDeps): StartState {
  const fresh = freshState(isNativeHost);
  let text: string | null;
  try {
    text = storage.getItem(STORAGE_KEY);
  } catch (error) {
    logError('Storage refused access', error);
    return { state: fresh, saving: false, notice: STORAGE_BLOCKED_MESSAGE };
  }
  if (text === null) return { state: fresh, saving: true, notice: null };
  try {
    const saved = JSON.parse(text);
    if (saved === null || saved === undefined) throw new TypeError('Saved state is null');
    return {
      state: {
        notes: savedMap(saved.notes) || fresh.notes,
        cSheets: savedMap(saved.cSheets) || fresh.cSheets,
        folders: savedFolders(saved.folders) || fresh.folders,
        activeView: 'DASHBOARD',
        dashboardLogoUrl: saved.dashboardLogoUrl || fresh.dashboardLogoUrl,
        settings: loadSettings(saved.settings),
        ...savedOwedMarks(saved.owedMarks),
      },
      saving: true,
      notice: null,
    };
  } catch (error) {
    logError('Error parsing saved state', error);
    if (keepUnreadable(storage, text, logError)) return { state: fresh, saving: true, notice: UNREADABLE_SET_ASIDE_MESSAGE };
    return { state: fresh, saving: false, notice: UNREADABLE_KEPT_MESSAGE };
  }
}

/** The start state alone. */
export function loadState(deps: LoadDeps): AppState {
  return loadStartState(deps).state;
}

/** The page's local storage; where the browser refuses it, a storage whose every call throws, so the page still starts. */
export function openLocalStorage(): Storage {
  try {
    const storage = globalThis.localStorage;
    if (storage) return storage;
    throw new Error('No local storage');
  } catch (error) {
    const refuse = () => {
      throw error;
    };
    return {
      get length(): number {
        return refuse();
      },
      clear: refuse,
      getItem: refuse,
      key: refuse,
      removeItem: refuse,
      setItem: refuse,
    };
  }
}

/**
 * The stored text: inside the host without the API key, unless `keepApiKey` says the key store has
 * not confirmed it yet, and in the form that WebKit's storage counts at fewer bytes.
 */
export function serializeState(state: AppState, isNativeHost: boolean, keepApiKey = false): string {
  if (!isNativeHost) return JSON.stringify(state);
  if (keepApiKey || state.settings.apiKey === undefined) return webKitStoredForm(JSON.stringify(state));
  const { apiKey: _left, ...settings } = state.settings;
  return webKitStoredForm(JSON.stringify({ ...state, settings }));
}

/** The size of saved text as the storage counts it, in its own unit. */
export interface StoredSize {
  size: number;
  unit: 'characters' | 'bytes';
}

/**
 * About how much one origin's storage keeps: 5 MiB, which WebKitGTK counts in bytes (a byte a
 * character of a one-byte text, two of any other; the host keeps 5,242,622 under one key) and
 * Chromium in characters.
 */
export const STORAGE_ROOM = 5 << 20;

/** How much of the storage a saved text takes: inside the host WebKit's bytes, in a browser its characters. */
export function storedSize(text: string, isNativeHost: boolean): StoredSize {
  if (!isNativeHost) return { size: text.length, unit: 'characters' };
  let oneByte = true;
  for (let i = 0; i < text.length && oneByte; i++) if (text.charCodeAt(i) > 0xff) oneByte = false;
  return { size: oneByte ? text.length : 2 * text.length, unit: 'bytes' };
}

/** The room of the storage in the unit `storedSize` gives. */
export function storageRoom(isNativeHost: boolean): StoredSize {
  return { size: STORAGE_ROOM, unit: isNativeHost ? 'bytes' : 'characters' };
}

/**
 * How much room on its disk WebKit's storage needs to write a saved text. It keeps local storage
 * in SQLite in WAL mode, every value as UTF-16 whatever its characters: measured in this host on
 * a tmpfs, a value of N characters (1 and 2.5 million, one-byte and two-byte texts alike) reached
 * the disk with about 2.05 N bytes free and was lost with 1.97 N. The log's copy into the
 * database takes as much again, so twice that is asked for, and a margin for the pages' own
 * bookkeeping.
 */
export function diskRoomFor(text: string): number {
  return 4 * text.length + DISK_ROOM_MARGIN;
}
export const DISK_ROOM_MARGIN = 1 << 20;

export interface PersistDeps {
  storage: Pick<Storage, 'setItem'>;
  isNativeHost: boolean;
  keepApiKey?: boolean;
  /** Called when the storage refuses the write; the caller tells the user. */
  onRefused: (error: unknown) => void;
  /**
   * A text the write must differ from: WebKit's storage takes a value equal to the one it holds
   * without writing it to disk again (measured: its log does not change). The saved text then
   * gets a trailing space, which its reading ignores.
   */
  unlike?: string;
}

/** Writes the whole state and gives the text written; a refused write gives null, leaves the stored text as it was and keeps the page running. */
export function writeState(state: AppState, { storage, isNativeHost, keepApiKey, onRefused, unlike }: PersistDeps): string | null {
  let text = serializeState(state, isNativeHost, keepApiKey);
  if (text === unlike) text += ' ';
  try {
    storage.setItem(STORAGE_KEY, text);
    return text;
  } catch (error) {
    onRefused(error);
    return null;
  }
}

/** Writes the whole state; a refused write leaves the stored text as it was and keeps the page running. */
export function persistState(state: AppState, deps: PersistDeps): boolean {
  return writeState(state, deps) !== null;
}
