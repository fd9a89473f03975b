// The text the user confirms before a direct sync: how many selected records go to which
// vault folder, and the vault itself; and, for the sync and the archive alike, the records
// that a later record's file leaves out.
import type { AppState } from '../model';
import type { SharedVaultFile, VaultRecord } from '../services/vaultExport';
import { ownRecord } from './store';

export const SHARED_SYNC_HEADING = 'Not written, since a later record takes the same file:';
export const SHARED_ZIP_HEADING = 'Not in the archive, since a later record takes the same file:';
export const SHARED_ZIP_QUESTION = 'Make the archive anyway?';

function recordLabel(record: VaultRecord): string {
  if (record.name !== '') return JSON.stringify(record.name);
  return record.type === 'Protocol' ? 'an unnamed protocol' : 'an unnamed note';
}

/** One line per record left out: which file it shared, and whose text that file holds. */
export function sharedFilesNotice(heading: string, shared: readonly SharedVaultFile[]): string {
  let text = heading;
  for (const file of shared) {
    for (const dropped of file.dropped) text += `\n- ${recordLabel(dropped)}: ${file.path} holds ${recordLabel(file.kept)} instead`;
  }
  return text;
}

export function syncSummary(
  state: Pick<AppState, 'notes' | 'cSheets' | 'settings'>,
  selection: Iterable<string>,
  shared: readonly SharedVaultFile[] = [],
): string {
  const counts = new Map<string, number>();
  for (const id of selection) {
    const note = ownRecord(state.notes, id);
    const letter = note ? note.component : ownRecord(state.cSheets, id) ? 'C' : undefined;
    if (letter !== undefined) counts.set(letter, (counts.get(letter) ?? 0) + 1);
  }
  const paths = state.settings.componentPaths ?? {};
  let text = 'Ready to Sync:\n';
  for (const letter of [...counts.keys()].sort()) {
    // the folder as the user typed it, a trailing "/" included
    const folder = ownRecord(paths as Record<string, string>, letter) || letter;
    text += `- ${counts.get(letter)} items to [${folder}]\n`;
  }
  text += `\nTarget Vault: ${state.settings.obsidianVaultPath}`;
  return shared.length === 0 ? text : `${text}\n\n${sharedFilesNotice(SHARED_SYNC_HEADING, shared)}`;
}
