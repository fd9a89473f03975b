// Store operations of the protocol editor's sources, beside the ones of store.ts.
import type { AppState } from '../model';
import type { GainedLinks } from '../editors/mapJsonHierarchy';
import { defineEntry, ownRecord } from './store';

/**
 * Appends the links that library blocks gained in a JSON import to each block as it
 * stands now, each id once. The block keeps its folder, timestamps, tags and every
 * other field: it was not edited, only joined by the imported structure. A block that
 * is gone meanwhile is skipped.
 */
export function appendGainedLinks(state: AppState, gained: GainedLinks[]): AppState {
  let notes = state.notes;
  for (const { blockId, subBlockIds, assetIds } of gained) {
    const block = ownRecord(notes, blockId);
    if (!block) continue;
    const subs = withIds(block.subBlockIds ?? [], subBlockIds);
    const assets = withIds(block.assetIds ?? [], assetIds);
    if (subs === block.subBlockIds && assets === block.assetIds) continue;
    if (notes === state.notes) notes = { ...state.notes };
    defineEntry(notes, blockId, { ...block, subBlockIds: subs, assetIds: assets });
  }
  return notes === state.notes ? state : { ...state, notes };
}

/** The list with the ids it lacks appended; the same list when it lacks none. */
function withIds(list: string[], ids: string[]): string[] {
  const present = new Set(list);
  const missing: string[] = [];
  for (const id of ids) {
    if (present.has(id)) continue;
    present.add(id);
    missing.push(id);
  }
  return missing.length === 0 ? list : [...list, ...missing];
}
