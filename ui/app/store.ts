// The store: every operation is a pure function from the old state to the new one.
// App calls them through functional updates, so several calls in one event compose in
// call order. Ids and times are made by the caller, outside the updater, so React's
// strict mode (which runs updaters twice) never mints two ids for one action.
import type {
  AppState,
  AssetDraft,
  ComponentType,
  CSheet,
  HierarchyImport,
  MetadataUpdate,
  Note,
  NoteDraft,
} from '../model';

export const EDITING_NEW = 'new';

function firstSegment(path: string): string {
  return path.split('/')[0];
}

function withFolder(folders: string[], folder: string): string[] {
  return folders.includes(folder) ? folders : [...folders, folder];
}

/**
 * The folders as an ordered set, with each given folder appended when missing. The extra
 * folders come as one list, never as spread arguments: an import hands one per note, and an
 * engine refuses a call with more than about a hundred thousand arguments.
 */
export function orderedFolders(folders: readonly string[], extra: Iterable<string>): string[] {
  const set = new Set(folders);
  for (const folder of extra) set.add(folder);
  return Array.from(set);
}

/** A record stored under the id, never one inherited from Object ("constructor", "toString"). */
export function ownRecord<T>(map: Readonly<Record<string, T>>, id: string): T | undefined {
  return Object.hasOwn(map, id) ? map[id] : undefined;
}

/** Defines the entry, so an id such as "__proto__" is stored like any other. */
export function defineEntry<T>(map: Record<string, T>, id: string, value: T): void {
  Object.defineProperty(map, id, { value, enumerable: true, writable: true, configurable: true });
}

function putNote(state: AppState, note: Note): AppState {
  return { ...state, notes: { ...state.notes, [note.id]: note } };
}

function changeNote(state: AppState, id: string, change: (note: Note) => Note): AppState {
  const note = ownRecord(state.notes, id);
  return note ? putNote(state, change(note)) : state;
}

export function saveNote(
  state: AppState,
  draft: NoteDraft,
  folderPath: string,
  editingNoteId: string | null,
  newId: string,
  now: string,
): AppState {
  const folder = folderPath || 'A';
  const component = firstSegment(folder) as ComponentType;
  const folders = withFolder(state.folders, folder);
  const existing = editingNoteId && editingNoteId !== EDITING_NEW ? ownRecord(state.notes, editingNoteId) : undefined;

  if (existing) {
    const updated: Note = {
      ...existing,
      name: draft.name,
      description: draft.description,
      tags: [...draft.tags],
      bibliography: draft.bibliography,
      modifiedAt: now,
    };
    if (draft.bibliography === undefined) delete updated.bibliography;
    if (draft.content !== undefined) updated.content = draft.content;
    if (component === 'B') {
      updated.assetIds = [...(draft.assetIds ?? [])];
      updated.subBlockIds = [...(draft.subBlockIds ?? [])];
    }
    return { ...putNote(state, updated), folders };
  }

  const created: Note = {
    id: newId,
    name: draft.name,
    description: draft.description,
    path: folder,
    component,
    tags: [...draft.tags],
    ...(draft.bibliography !== undefined ? { bibliography: draft.bibliography } : {}),
    nature: 'Foundational',
    topic: 'General',
    createdAt: now,
    modifiedAt: now,
    ...(component === 'B' ? { assetIds: [...(draft.assetIds ?? [])], subBlockIds: [...(draft.subBlockIds ?? [])] } : {}),
  };
  return { ...putNote(state, created), folders };
}

/** One new A note per draft; `ids` holds one fresh id per draft, in order. */
export function addAssets(state: AppState, drafts: AssetDraft[], folderPath: string, ids: string[], now: string): AppState {
  const notes = { ...state.notes };
  drafts.forEach((draft, i) => {
    defineEntry(notes, ids[i], {
      id: ids[i],
      name: draft.name,
      description: draft.description,
      ...(draft.nature !== undefined ? { nature: draft.nature } : {}),
      topic: draft.topic || 'General',
      path: folderPath,
      component: 'A',
      tags: [],
      createdAt: now,
      modifiedAt: now,
    });
  });
  return { ...state, notes, folders: withFolder(state.folders, folderPath) };
}

export function quickCreateAsset(state: AppState, name: string, id: string, now: string): AppState {
  return addAssets(state, [{ name, description: '', nature: 'Foundational', topic: 'General' }], 'A', [id], now);
}

export function quickCreateBlock(state: AppState, name: string, description: string, id: string, now: string): AppState {
  const block: Note = {
    id,
    name,
    description,
    path: 'B',
    component: 'B',
    tags: [],
    nature: 'Foundational',
    topic: 'General',
    createdAt: now,
    modifiedAt: now,
    assetIds: [],
    subBlockIds: [],
  };
  return { ...putNote(state, block), folders: withFolder(state.folders, 'B') };
}

/**
 * Asset ids of a block and, depth first, of its sub-blocks; each block visited once per call.
 * Imported structures can nest tens of thousands deep and hold blocks of a hundred thousand
 * concepts, so the walk keeps its own stack and appends one id at a time: recursion, or
 * spreading a list into one call's arguments, would overflow the engine's stack.
 */
export function collectBlockAssets(blockId: string, notes: Record<string, Note>, visited = new Set<string>()): string[] {
  const ids: string[] = [];
  const stack: { subs: readonly string[]; next: number }[] = [];
  const visit = (id: string) => {
    const block = ownRecord(notes, id);
    if (!block || visited.has(id)) return;
    visited.add(id);
    for (const asset of block.assetIds ?? []) ids.push(asset);
    stack.push({ subs: block.subBlockIds ?? [], next: 0 });
  };
  visit(blockId);
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    if (top.next >= top.subs.length) stack.pop();
    else visit(top.subs[top.next++]);
  }
  return ids;
}

/** The C note that stands for a protocol in the views and the search, under the protocol's id. */
export function protocolNote(sheet: CSheet, now: string): Note {
  return {
    id: sheet.id,
    name: sheet.name || 'Untitled Protocol',
    description: sheet.intent.statement,
    path: 'C',
    component: 'C',
    tags: sheet.tags ?? [],
    ...(sheet.bibliography !== undefined ? { bibliography: sheet.bibliography } : {}),
    media: sheet.media ?? [],
    createdAt: now,
    modifiedAt: now,
  };
}

export function saveCSheet(state: AppState, sheet: CSheet, projectId: string, now: string): AppState {
  const cNote = protocolNote(sheet, now);
  const projectName = sheet.delivery?.name || sheet.name || 'Project Delivery';
  // Blocks met under an earlier root add nothing new once duplicates go, so one visited set serves all roots.
  const visited = new Set<string>();
  const concepts = new Set<string>();
  for (const root of sheet.blocks ?? []) for (const id of collectBlockAssets(root, state.notes, visited)) concepts.add(id);
  const project: Note = {
    id: projectId,
    name: projectName,
    description: 'Derived from Protocol: ' + sheet.name,
    path: 'D',
    component: 'D',
    tags: [],
    createdAt: now,
    modifiedAt: now,
    linkedNoteIds: Array.from(concepts),
    assignments: {},
    status: 'active',
  };
  return {
    ...state,
    notes: { ...state.notes, [cNote.id]: cNote, [project.id]: project },
    cSheets: { ...state.cSheets, [sheet.id]: sheet },
    activeView: 'DASHBOARD',
  };
}

export function importHierarchy(
  state: AppState,
  hierarchy: HierarchyImport,
  assetFolder: string,
  blockFolder: string,
  now: string,
): AppState {
  const notes = { ...state.notes };
  for (const asset of hierarchy.assets) defineEntry(notes, asset.id, { ...asset, path: assetFolder, createdAt: now, modifiedAt: now });
  for (const block of hierarchy.blocks) defineEntry(notes, block.id, { ...block, path: blockFolder, createdAt: now, modifiedAt: now });
  return { ...state, notes, folders: orderedFolders(state.folders, [assetFolder, blockFolder]) };
}

export function updateMetadata(state: AppState, updates: MetadataUpdate[], now: string): AppState {
  return updates.reduce(
    (s, u) => changeNote(s, u.id, (note) => ({ ...note, tags: u.tags, bibliography: u.bibliography, modifiedAt: now })),
    state,
  );
}

export function updateProject(state: AppState, project: Note): AppState {
  return putNote(state, project);
}

export function archiveNote(state: AppState, id: string, now: string): AppState {
  if (!ownRecord(state.notes, id)) return state;
  const archived = changeNote(state, id, (note) => ({ ...note, component: 'E', path: 'E/Archive', modifiedAt: now }));
  return { ...archived, folders: orderedFolders(state.folders, ['E', 'E/Archive']) };
}

export function deleteNote(state: AppState, id: string): AppState {
  if (!ownRecord(state.notes, id)) return state;
  const notes = { ...state.notes };
  delete notes[id];
  return { ...state, notes };
}

export function moveNote(state: AppState, id: string, folder: string, now: string): AppState {
  return changeNote(state, id, (note) => ({ ...note, path: folder, modifiedAt: now }));
}

export function addFolder(state: AppState, folder: string): AppState {
  return { ...state, folders: [...state.folders, folder] };
}

/** The path with `from` replaced by `to` when it is `from` or lies below it; otherwise null. */
export function renamedPath(path: string, from: string, to: string): string | null {
  if (path === from) return to;
  if (path.startsWith(from + '/')) return to + path.slice(from.length);
  return null;
}

export function renameFolder(state: AppState, from: string, to: string, now: string): AppState {
  const folders = state.folders.map((f) => renamedPath(f, from, to) ?? f);
  let notes = state.notes;
  for (const note of Object.values(state.notes)) {
    const path = renamedPath(note.path, from, to);
    if (path === null) continue;
    if (notes === state.notes) notes = { ...state.notes };
    defineEntry(notes, note.id, { ...note, path, modifiedAt: now });
  }
  return { ...state, folders, notes };
}

export function renameNote(state: AppState, id: string, name: string, now: string): AppState {
  const note = ownRecord(state.notes, id);
  if (!note) return state;
  const renamed = putNote(state, { ...note, name, modifiedAt: now });
  const sheet = note.component === 'C' ? ownRecord(state.cSheets, id) : undefined;
  return sheet ? { ...renamed, cSheets: { ...state.cSheets, [id]: { ...sheet, name } } } : renamed;
}

export function updateLogo(state: AppState, url: string): AppState {
  return { ...state, dashboardLogoUrl: url };
}
