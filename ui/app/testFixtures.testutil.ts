// Small builders for tests of the store and the views.
import type { AppState, CSheet, Note } from '../model';
import { freshState, STORAGE_KEY } from './persistence';

export const T0 = '2025-01-31T09:05:00.000Z';
export const T1 = '2025-02-01T10:00:00.000Z';

export function note(id: string, over: Partial<Note> = {}): Note {
  const path = over.path ?? over.component ?? 'A';
  return {
    id,
    name: id,
    description: '',
    path,
    component: (over.component ?? path.split('/')[0]) as Note['component'],
    tags: [],
    createdAt: T0,
    modifiedAt: T0,
    ...over,
  };
}

export function stateWith(notes: Note[], over: Partial<AppState> = {}): AppState {
  return { ...freshState(false), notes: Object.fromEntries(notes.map((n) => [n.id, n])), ...over };
}

export function sheet(id: string, over: Partial<CSheet> = {}): CSheet {
  return {
    id,
    name: 'Protocol',
    path: 'C/Sheets/2025-01-31',
    intent: { statement: 'Intent', mission: '', vision: '', questions: [] },
    blocks: [],
    media: [],
    delivery: { name: '' },
    ...over,
  };
}

/** Local storage in memory, holding the saved state's text when one is given, and a reader of what the root saved there. */
export function memoryStorage(text?: string) {
  const data = new Map<string, string>(text === undefined ? [] : [[STORAGE_KEY, text]]);
  const storage = {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
    clear: () => data.clear(),
    key: () => null,
    length: 0,
  } as Storage;
  return { storage, saved: () => JSON.parse(data.get(STORAGE_KEY) ?? 'null') };
}

/** Local storage in memory with the browser's rule: a write that would pass the quota (characters of keys and values) throws. */
export function quotaStorage(initial: Record<string, string> = {}, quota = Number.POSITIVE_INFINITY) {
  const data = new Map(Object.entries(initial));
  const used = () => [...data].reduce((n, [k, v]) => n + k.length + v.length, 0);
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => {
      const after = used() - (data.has(k) ? k.length + data.get(k)!.length : 0) + k.length + v.length;
      if (after > quota) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      data.set(k, v);
    },
    removeItem: (k: string) => void data.delete(k),
  };
}
