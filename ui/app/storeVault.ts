// Merging a vault import into the library: one change, made from the state of the moment
// the scan ends, so edits made while the vault was read survive (except where an imported
// record has the same id).
import type { AppState } from '../model';
import type { VaultScanResult } from '../services/importService';
import { defineEntry, orderedFolders, ownRecord, protocolNote } from './store';

/**
 * Every imported protocol gets its C note, as a saved one does, so the C view and the search
 * show it; `now` stamps those notes. The folders list gains each imported note's folder.
 */
export function mergeVaultImport(state: AppState, found: VaultScanResult, now: string = new Date().toISOString()): AppState {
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
  return { ...state, notes, cSheets, folders: orderedFolders(state.folders, paths) };
}

/** Whether the library holds every record of the import as merged, and none that it dropped. */
export function holdsImport(state: AppState, found: VaultScanResult): boolean {
  for (const note of Object.values(found.notes)) if (ownRecord(state.notes, note.id) !== note) return false;
  for (const sheet of Object.values(found.cSheets)) if (ownRecord(state.cSheets, sheet.id) !== sheet) return false;
  for (const { map, id } of found.dropped ?? []) if (Object.hasOwn(map === 'notes' ? state.notes : state.cSheets, id)) return false;
  return true;
}
