// The text the user confirms before a direct sync: how many selected records go to which
// vault folder, and the vault itself.
import type { AppState } from '../model';
import { ownRecord } from './store';

export function syncSummary(state: Pick<AppState, 'notes' | 'cSheets' | 'settings'>, selection: Iterable<string>): string {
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
  return `${text}\nTarget Vault: ${state.settings.obsidianVaultPath}`;
}
