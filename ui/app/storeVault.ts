// Merging a vault import into the library: one change, made from the state of the moment
// the scan ends, so edits made while the vault was read survive (except where an imported
// record has the same id).
import type { AppState, OwedMark } from '../model';
import type { VaultScanResult } from '../services/importService';
import { owedAfter } from '../services/vaultOwedMarks';
import { defineEntry, orderedFolders, ownRecord, protocolNote } from './store';

/**
 * Every imported protocol gets its C note, as a saved one does, so the C view and the search
 * show it; `now` stamps those notes. The folders list gains each imported note's folder. The
 * marks the import owes go into the same state, so one save holds both the records and what
 * is still to be written into their files.
 */
export function mergeVaultImport(state: AppState, found: VaultScanResult, now: string = new Date().toISOString()): AppState {
  const owedMarks = owedAfter(state.owedMarks ?? [], found);
  // Only marks settled: the maps keep their identity, so nothing derived from them is rebuilt.
  const records = Object.keys(found.notes).length + Object.keys(found.cSheets).length + (found.dropped ?? []).length;
  if (records === 0) return withOwedMarks(state, owedMarks);
  const notes = { ...state.notes };
  const cSheets = { ...state.cSheets };
  // Records an earlier round of this import stored for a file that now names another record;
  // a protocol goes with its C note.
  for (const { map, id } of found.dropped ?? []) {
    if (map === 'notes') {
      if (Object.hasOwn(notes, id)) delete notes[id];
    } else if (Object.hasOwn(cSheets, id)) {
      delete cSheets[id];
      if (ownRecord(notes, id)?.component === 'C') delete notes[id];
    }
  }
  // Loops throughout: an import may hold more notes than a call takes arguments.
  const paths: string[] = [];
  for (const note of Object.values(found.notes)) {
    defineEntry(notes, note.id, note);
    if (typeof note.path === 'string' && note.path !== '') paths.push(note.path);
  }
  for (const sheet of Object.values(found.cSheets)) {
    defineEntry(cSheets, sheet.id, sheet);
    const cNote = protocolNote(sheet, now);
    defineEntry(notes, cNote.id, cNote);
    paths.push(cNote.path);
  }
  return withOwedMarks({ ...state, notes, cSheets, folders: orderedFolders(state.folders, paths) }, owedMarks);
}

/** The state with these owed marks; none leaves the key out, so the saved text is as it was before any import. */
function withOwedMarks(state: AppState, owedMarks: OwedMark[]): AppState {
  if (owedMarks === state.owedMarks) return state;
  if (owedMarks.length > 0) return { ...state, owedMarks };
  if (!('owedMarks' in state)) return state;
  const { owedMarks: _none, ...rest } = state;
  return rest;
}

/** The owed marks of a saved state: a list of well-formed marks, or none (the key left out). */
export function savedOwedMarks(saved: unknown): Pick<AppState, 'owedMarks'> {
  if (!Array.isArray(saved)) return {};
  const text = (value: unknown) => typeof value === 'string' && value !== '';
  const owedMarks = saved.filter(
    (mark): mark is OwedMark =>
      typeof mark === 'object' && mark !== null && text(mark.path) && text(mark.id) && text(mark.digest) && (mark.map === 'notes' || mark.map === 'cSheets'),
  );
  return owedMarks.length > 0 ? { owedMarks } : {};
}

/** Whether the library holds every record of the import as merged, none that it dropped, and the marks it owes. */
export function holdsImport(state: AppState, found: VaultScanResult): boolean {
  for (const note of Object.values(found.notes)) if (ownRecord(state.notes, note.id) !== note) return false;
  for (const sheet of Object.values(found.cSheets)) if (ownRecord(state.cSheets, sheet.id) !== sheet) return false;
  for (const { map, id } of found.dropped ?? []) if (Object.hasOwn(map === 'notes' ? state.notes : state.cSheets, id)) return false;
  const owed = new Set(state.owedMarks ?? []);
  for (const mark of found.owe ?? []) if (!owed.has(mark)) return false;
  return true;
}
