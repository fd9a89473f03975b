// The text the user confirms before a direct sync: how many selected records go to which
// vault folder, the vault itself, and what the sync would meet there (files it replaces,
// folders it cannot reach); and, for the sync and the archive alike, the records
// that a later record's file leaves out.
import type { AppState } from '../model';
import type { SharedVaultFile, VaultRecord } from '../services/vaultExport';
import { ownRecord } from './store';
import type { VaultTargets } from './vaultTargets';

export const SHARED_SYNC_HEADING = 'Not written, since a later record takes the same file:';
export const SHARED_ZIP_HEADING = 'Not in the archive, since a later record takes the same file:';
export const SHARED_ZIP_QUESTION = 'Make the archive anyway?';

function recordLabel(record: VaultRecord): string {
  if (record.name !== '') return JSON.stringify(record.name);
  return record.type === 'Protocol' ? 'an unnamed protocol' : 'an unnamed note';
}

/** Records named one by one in the question; the rest are counted. */
const SHARED_LINES_SHOWN = 20;
const EXCERPT_CHARS = 60;

type Library = Pick<AppState, 'notes' | 'cSheets'>;

/** Whole words from the start of the text, blanks and line breaks as one space, at most 60 characters and "…" when cut. */
function firstWords(text: string): string {
  let words = '';
  let chars = 0;
  for (const [word] of text.matchAll(/\S+/g)) {
    const length = [...word].length;
    const next = chars === 0 ? length : chars + 1 + length;
    if (next > EXCERPT_CHARS) return `${chars === 0 ? [...word].slice(0, EXCERPT_CHARS).join('') : words}…`;
    words = chars === 0 ? word : `${words} ${word}`;
    chars = next;
  }
  return words;
}

function folderAndText(library: Library, record: VaultRecord): { folder?: string; text: string } {
  if (record.type === 'Protocol') {
    const sheet = ownRecord(library.cSheets, record.id);
    // a protocol has no description: its statement is what its file begins with
    return { folder: sheet?.path, text: sheet?.intent.statement ?? '' };
  }
  const note = ownRecord(library.notes, record.id);
  const description = note?.description ?? '';
  return { folder: note?.path, text: description.trim() !== '' ? description : (note?.content ?? '') };
}

/** The record left out, with what tells it from the one its file holds: its library folder when theirs differ, and its first words. */
function droppedLabel(library: Library, dropped: VaultRecord, kept: VaultRecord): string {
  const own = folderAndText(library, dropped);
  const details: string[] = [];
  if (own.folder !== undefined && own.folder !== folderAndText(library, kept).folder) details.push(`in ${own.folder}`);
  const words = firstWords(own.text);
  if (words !== '') details.push(JSON.stringify(words));
  return details.length === 0 ? recordLabel(dropped) : `${recordLabel(dropped)} (${details.join(', ')})`;
}

/** The heading, then one line per item: the first 20 given, the rest counted. */
function listText(heading: string, shown: readonly string[], total: number): string {
  const text = heading + shown.map((line) => `\n- ${line}`).join('');
  return total > shown.length ? `${text}\n… and ${total - shown.length} more` : text;
}

/**
 * One line per record left out: which file it shared, and whose text that file holds. A vault
 * can hold hundreds of such names, so the first 20 are listed and the rest counted.
 */
export function sharedFilesNotice(heading: string, shared: readonly SharedVaultFile[], library: Library): string {
  const shown: string[] = [];
  let lines = 0;
  for (const file of shared) {
    for (const dropped of file.dropped) {
      if (lines < SHARED_LINES_SHOWN) shown.push(`${droppedLabel(library, dropped, file.kept)}: ${file.path} holds ${recordLabel(file.kept)} instead`);
      lines += 1;
    }
  }
  return listText(heading, shown, lines);
}

export const REPLACED_FILES_HEADING = 'These files are in your vault already and will be replaced:';
export const UNREACHABLE_FOLDERS_HEADING = 'These vault folders cannot be reached, so nothing can be written into them:';

/** What the sync would meet in the vault, for its question: the folders it cannot reach, then the files it replaces. */
export function vaultTargetsNotice(targets: VaultTargets): string {
  const parts: string[] = [];
  const { unreachable, replaced } = targets;
  if (unreachable.length > 0) {
    const shown = unreachable.slice(0, SHARED_LINES_SHOWN).map(({ folder, reason }) => `${folder === '' ? 'the vault folder' : folder}: ${reason}`);
    parts.push(listText(UNREACHABLE_FOLDERS_HEADING, shown, unreachable.length));
  }
  if (replaced.length > 0) parts.push(listText(REPLACED_FILES_HEADING, replaced.slice(0, SHARED_LINES_SHOWN), replaced.length));
  return parts.join('\n\n');
}

export function syncSummary(
  state: Pick<AppState, 'notes' | 'cSheets' | 'settings'>,
  selection: Iterable<string>,
  shared: readonly SharedVaultFile[] = [],
): string {
  const counts = new Map<string, number>();
  for (const letter of selectedLetters(state, selection)) counts.set(letter, (counts.get(letter) ?? 0) + 1);
  const paths = state.settings.componentPaths ?? {};
  let text = 'Ready to Sync:\n';
  for (const letter of [...counts.keys()].sort()) {
    // the folder as the user typed it, a trailing "/" included
    const folder = ownRecord(paths as Record<string, string>, letter) || letter;
    text += `- ${counts.get(letter)} items to [${folder}]\n`;
  }
  text += `\nTarget Vault: ${state.settings.obsidianVaultPath}`;
  return shared.length === 0 ? text : `${text}\n\n${sharedFilesNotice(SHARED_SYNC_HEADING, shared, state)}`;
}

/** The component each selected record is written under. */
export function selectedLetters(state: Pick<AppState, 'notes' | 'cSheets'>, selection: Iterable<string>): string[] {
  const letters: string[] = [];
  for (const id of selection) {
    const note = ownRecord(state.notes, id);
    if (note) letters.push(note.component);
    else if (ownRecord(state.cSheets, id)) letters.push('C');
  }
  return letters;
}
