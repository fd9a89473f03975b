/**
 * The folders a folder select offers: those of the list that begin with the letter, in the
 * list's order, behind the letter's own folder and the current value when the list lacks them.
 * The value is where the records are filed; an option missing for it would leave the select
 * showing another folder, and the root folder stays on offer to go back to.
 */
export function folderOptions(folders: readonly string[], letter: string, value: string): string[] {
  const listed = folders.filter((f) => f.startsWith(letter));
  const missing = [...new Set([letter, value])].filter((f) => !listed.includes(f));
  return [...missing, ...listed];
}
