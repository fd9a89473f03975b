// Merging a vault import into the library: one change, made from the state of the moment
// the scan ends, so edits made while the vault was read survive (except where an imported
// record has the same id).
import type { AppState } from '../model';
import type { VaultScanResult } from '../services/importService';
import { defineEntry, orderedFolders } from './store';

export function mergeVaultImport(state: AppState, found: VaultScanResult): AppState {
  const imported = Object.values(found.notes);
  const sheets = Object.values(found.cSheets);
  const notes = { ...state.notes };
  for (const note of imported) defineEntry(notes, note.id, note);
  const cSheets = { ...state.cSheets };
  for (const sheet of sheets) defineEntry(cSheets, sheet.id, sheet);
  const paths = imported.map((note) => note.path).filter((path): path is string => typeof path === 'string' && path !== '');
  return { ...state, notes, cSheets, folders: orderedFolders(state.folders, ...paths) };
}
