// The root's vault operations: export (ZIP or straight into the vault folder), picking
// the vault folder, and the import from it. They read the root state of the moment they
// run and change it through the root's functional updates.
import { useMemo, type RefObject } from 'react';
import type { ExportMode } from '../dialogs/SyncSelectionModal';
import { downloadBlob } from '../services/browserDownload';
import { HostBridge, type VaultFileMap } from '../services/hostBridge';
import {
  recordsOfLeftFiles,
  rereadChanged,
  scanVault,
  writeBackMarkers,
  type ChangedFile,
  type PendingWriteBack,
  type VaultBridge,
  type VaultScan,
  type VaultScanResult,
} from '../services/importService';
import { planVaultStructure, type VaultFiles } from '../services/vaultExport';
import { owedMarksFor, settledByScan } from '../services/vaultOwedMarks';
import type { UnmarkedFile } from '../services/vaultWriteBack';
import { foldersOutsideVault, foldersOutsideVaultMessage, vaultPathSegments } from '../services/vaultPaths';
import { buildVaultZip, vaultZipName } from '../services/vaultZip';
import type { StoredSize } from './persistence';
import { errorText } from './errorText';
import { changeApp, changeUi, type RootState } from './rootState';
import type { Update } from './storeOps';
import {
  SHARED_ZIP_HEADING,
  SHARED_ZIP_QUESTION,
  selectedLetters,
  sharedFilesNotice,
  syncSummary,
  vaultTargetsNotice,
} from './vaultSummary';
import { handleVaultTargets, hostVaultTargets, type ListFolder } from './vaultTargets';

export const SYNC_DONE_MESSAGE = 'Deep Sync Complete: Vault updated directly.';
export const NO_VAULT_MESSAGE = 'No vault directory connected.';
export const ZIP_SAVED_MESSAGE = 'Export Complete: Vault saved as ZIP.';
export const ZIP_FAILED_MESSAGE = 'Failed to save ZIP file.';
export const SCAN_FAILED_MESSAGE = 'Failed to scan vault. Check console for details.';
export const SYNC_ALERT_DELAY_MS = 100;
export const ZIP_ALERT_DELAY_MS = 500;

export function syncFailedMessage(error: unknown): string {
  return `Export to Obsidian Failed:\n\n${errorText(error)}\n\nPlease check your Vault Root Path in settings.`;
}

export const IMPORT_NOT_SAVED_MESSAGE =
  'The import could not be saved: the storage of this window did not keep the library, so no file in your vault ' +
  'was marked as imported and the next import reads them again. The imported notes stay usable until you close the application.';

export function importNotSavedMessage(error: unknown): string {
  return `The import could not be saved: ${errorText(error)}. No file in your vault was marked as imported, and the next import reads them again.`;
}

/** How many names of files or folders an alert lists before "and N more". */
export const NAMES_SHOWN = 3;

/** The first few entries, each as `name (reason)`, then how many more there are. */
function namedList<T>(items: readonly T[], name: (item: T) => string, error: (item: T) => unknown): string {
  const shown = items.slice(0, NAMES_SHOWN).map((item) => `${name(item)} (${errorText(error(item))})`);
  const more = items.length - shown.length;
  return `${shown.join(', ')}${more > 0 ? ` and ${more} more` : ''}`;
}

/** What an import could not take in or mark, for its final alert. */
export interface ImportGaps {
  /** Notes edited in the vault while they were imported, so often that they were not marked. */
  changed?: number;
  /** Files whose marker could not be written, each by its path relative to the vault. */
  unmarked?: readonly { name: string; error: unknown }[];
  /** Folders that could not be listed, each by its path relative to the vault (the vault's own path for the vault). */
  unreadableFolders?: readonly { name: string; error: unknown }[];
  /** Markdown files that could not be read, each by its path relative to the vault. */
  unreadableFiles?: readonly { name: string; error: unknown }[];
  /** Files an earlier import took in but did not finish marking, marked now. */
  finished?: number;
}

export function importDoneMessage(notes: number, protocols: number, gaps: ImportGaps = {}): string {
  const { changed = 0, unmarked = [], unreadableFolders = [], unreadableFiles = [], finished = 0 } = gaps;
  const whole = unreadableFolders.length === 0 && unreadableFiles.length === 0;
  let text = `${whole ? 'Import Complete! ' : 'Import Incomplete! '}\n\nDirectly ingested ${notes} notes and ${protocols} protocols from your vault.`;
  if (unreadableFolders.length > 0) {
    text += ` ${unreadableFolders.length} folders of your vault could not be read, so the notes in them were not imported: ${namedList(unreadableFolders, (f) => f.name, (f) => f.error)}.`;
  }
  if (unreadableFiles.length > 0) {
    text += ` ${unreadableFiles.length} files of your vault could not be read and were not imported: ${namedList(unreadableFiles, (f) => f.name, (f) => f.error)}.`;
  }
  if (finished > 0) text += ` ${finished} notes that an earlier import took in without finishing were marked as imported.`;
  if (changed > 0) text += ` ${changed} notes changed in your vault while they were imported and were left for the next import.`;
  if (unmarked.length > 0) {
    text += ` ${unmarked.length} files could not be marked as imported and were left for the next import: ${namedList(unmarked, (f) => f.name, (f) => f.error)}.`;
  }
  return text;
}

/** How far the library with the import passed the storage that refused it. */
export interface ImportRefusal {
  /** The saved library before the import. */
  before: StoredSize;
  /** The saved library with the import merged. */
  after: StoredSize;
  /** About how much the storage keeps in all. */
  room: StoredSize;
}

function sizeText({ size, unit }: StoredSize): string {
  return size >= 1_000_000 ? `${(size / 1_000_000).toFixed(1)} million ${unit}` : `${size.toLocaleString('en-US')} ${unit}`;
}

/** The storage refused the library with the import: the library in memory is as it was before. */
export function importRefusedMessage({ before, after, room }: ImportRefusal): string {
  return (
    'Nothing of the import was kept: the storage of this window refused to keep the library with it. ' +
    `The import adds ${sizeText({ size: Math.max(0, after.size - before.size), unit: after.unit })} of saved text to the library's ${sizeText(before)}, ` +
    `${sizeText(after)} in all, while the storage keeps about ${sizeText(room)}. ` +
    'Your library is as it was before the import, and no file in your vault was marked as imported, so the next import reads them again.'
  );
}

/**
 * Whether the storage holds the library with the import merged; `error` when the merge itself
 * failed, `refused` when the storage refused the merged library: in both cases the library
 * stays as it was before.
 */
export type ImportSaved = { kept: true } | { kept: false; error?: unknown; refused?: ImportRefusal };
export type SaveImport = (found: VaultScanResult) => ImportSaved | Promise<ImportSaved>;

/** How often a file is compared with its record and imported again before it is left for the next import. */
export const WRITE_BACK_ROUNDS = 3;

/** Writes the files under a browser directory handle, one after another, in the map's order. */
export async function writeFilesToHandle(handle: FileSystemDirectoryHandle, files: VaultFileMap): Promise<void> {
  const entries = files instanceof Map ? [...files.entries()] : Object.entries(files);
  for (const [path, text] of entries) {
    const segments = vaultPathSegments(path);
    let folder = handle;
    for (const name of segments.slice(0, -1)) folder = await folder.getDirectoryHandle(name, { create: true });
    const file = await folder.getFileHandle(segments[segments.length - 1], { create: true });
    const stream = await file.createWritable();
    await stream.write(text);
    await stream.close();
  }
}

export interface VaultEnv {
  bridge: Pick<typeof HostBridge, 'selectFolder' | 'saveFile' | 'writeBinary' | 'writeFiles'> & VaultBridge;
  /** A folder's entries, or the host's refusal. */
  listFolder: ListFolder;
  pickDirectory: () => Promise<FileSystemDirectoryHandle>;
  download: (blob: Blob, fileName: string) => void;
}

const defaultEnv: VaultEnv = {
  bridge: HostBridge,
  listFolder: (path) => HostBridge.readDirectory(path),
  pickDirectory: () =>
    (window as unknown as { showDirectoryPicker: (o: { mode: string }) => Promise<FileSystemDirectoryHandle> }).showDirectoryPicker({
      mode: 'readwrite',
    }),
  download: downloadBlob,
};

export interface VaultDeps {
  isNativeHost: boolean;
  now: () => string;
  alert: (message: string) => void;
  confirm: (message: string) => Promise<boolean>;
  setTimeout: (fn: () => void, ms: number) => unknown;
  vault?: Partial<VaultEnv>;
}

export interface VaultActions {
  exportVault(selection: ReadonlySet<string>, mode: ExportMode): Promise<void>;
  connectVault(): Promise<void>;
  importVault(): Promise<void>;
}

export function createVaultActions(
  rootRef: RefObject<RootState>,
  update: Update,
  saveImport: SaveImport,
  deps: VaultDeps,
): VaultActions {
  const env: VaultEnv = { ...defaultEnv, ...deps.vault };
  const current = () => rootRef.current!;
  const closeSyncModal = () => update((r) => changeUi(r, { syncModalOpen: false }));
  const connect = (obsidianVaultPath: string, vaultHandle?: FileSystemDirectoryHandle) =>
    update((r) =>
      changeApp(vaultHandle ? changeUi(r, { vaultHandle }) : r, (a) => ({
        ...a,
        settings: { ...a.settings, obsidianVaultPath, useDirectSync: true },
      })),
    );
  let scanning = false;

  async function directSync(selection: ReadonlySet<string>): Promise<void> {
    try {
      const { app, ui } = current();
      const outside = foldersOutsideVault(app.settings.componentPaths, selectedLetters(app, selection));
      if (outside.length > 0) throw new Error(foldersOutsideVaultMessage(outside));
      const { files, shared } = planVaultStructure(app.notes, app.cSheets, selection, app.settings.componentPaths, deps.now());
      const vaultPath = app.settings.obsidianVaultPath;
      // The question names what the writing would meet: the user's own files it replaces, and
      // folders the host will refuse.
      const targets =
        deps.isNativeHost && vaultPath
          ? await hostVaultTargets(vaultPath, files, env.listFolder)
          : ui.vaultHandle
            ? await handleVaultTargets(ui.vaultHandle, files)
            : { replaced: [], unreachable: [] };
      const notice = vaultTargetsNotice(targets);
      const summary = syncSummary(app, selection, shared);
      if (!(await deps.confirm(notice === '' ? summary : `${summary}\n\n${notice}`))) return;
      if (deps.isNativeHost && vaultPath) await env.bridge.writeFiles(vaultPath, files);
      else if (ui.vaultHandle) await writeFilesToHandle(ui.vaultHandle, files);
      else throw new Error(NO_VAULT_MESSAGE);
      closeSyncModal();
      deps.setTimeout(() => deps.alert(SYNC_DONE_MESSAGE), SYNC_ALERT_DELAY_MS);
    } catch (error) {
      console.error('Direct sync failed', error);
      deps.alert(syncFailedMessage(error));
    }
  }

  async function zipExport(selection: ReadonlySet<string>): Promise<void> {
    const { app } = current();
    const outside = foldersOutsideVault(app.settings.componentPaths, selectedLetters(app, selection));
    if (outside.length > 0) return deps.alert(foldersOutsideVaultMessage(outside));
    const now = deps.now();
    const exportedAt = new Date(now);
    const fileName = vaultZipName(exportedAt);
    // The records that lose their file to a later one are named before anything is built or
    // saved; a no keeps the dialog open.
    const plannedFiles = async (): Promise<VaultFiles | null> => {
      const { files, shared } = planVaultStructure(app.notes, app.cSheets, selection, app.settings.componentPaths, now);
      if (shared.length === 0) return files;
      return (await deps.confirm(`${sharedFilesNotice(SHARED_ZIP_HEADING, shared, app)}\n\n${SHARED_ZIP_QUESTION}`)) ? files : null;
    };
    if (!deps.isNativeHost) {
      // a failure here rejects; the dialog logs it
      const files = await plannedFiles();
      if (!files) return;
      env.download(new Blob([(await buildVaultZip(files, exportedAt)) as BlobPart], { type: 'application/zip' }), fileName);
      closeSyncModal();
      return;
    }
    try {
      const files = await plannedFiles();
      if (!files) return;
      const bytes = await buildVaultZip(files, exportedAt);
      const path = await env.bridge.saveFile(fileName, [{ name: 'ZIP Archive', extensions: ['zip'] }]);
      if (!path) return;
      await env.bridge.writeBinary(path, bytes);
      closeSyncModal();
      deps.setTimeout(() => deps.alert(ZIP_SAVED_MESSAGE), ZIP_ALERT_DELAY_MS);
    } catch (error) {
      console.error('ZIP export failed in the desktop host', error);
      deps.alert(ZIP_FAILED_MESSAGE);
    }
  }

  return {
    exportVault: (selection, mode) => (mode === 'direct' ? directSync(selection) : zipExport(selection)),

    async connectVault() {
      if (deps.isNativeHost) {
        const path = await env.bridge.selectFolder();
        if (path) connect(path);
        return;
      }
      try {
        const handle = await env.pickDirectory();
        connect(handle.name, handle);
      } catch (error) {
        console.error('Directory selection failed', error);
      }
    },

    async importVault() {
      const { settings } = current().app;
      const vaultPath = settings.obsidianVaultPath;
      if (!deps.isNativeHost || !vaultPath || scanning) return;
      scanning = true;
      try {
        let found: VaultScan;
        try {
          const { notes: knownNotes, cSheets: knownSheets, owedMarks = [] } = current().app;
          found = await scanVault(vaultPath, { bridge: env.bridge, knownNotes, knownSheets, componentPaths: settings.componentPaths, owedMarks });
          // Saved with the records: an import cut short after the save is finished by the next one.
          found.owe = owedMarksFor(found.writeBacks);
          found.settled = settledByScan(owedMarks, vaultPath, found);
        } catch (error) {
          console.error('Deep Import Failed', error);
          deps.alert(SCAN_FAILED_MESSAGE);
          return;
        }
        // A mark tells the next import to skip the file: it may stand only for a note the
        // saved library holds, or the note is lost at the next start.
        const saved = await saveImport(found);
        if (!saved.kept) {
          if (saved.refused) deps.alert(importRefusedMessage(saved.refused));
          else deps.alert(saved.error === undefined ? IMPORT_NOT_SAVED_MESSAGE : importNotSavedMessage(saved.error));
          return;
        }
        const notes = new Set(Object.keys(found.notes));
        const cSheets = new Set(Object.keys(found.cSheets));
        const count = (round: VaultScanResult) => {
          for (const { map, id } of round.dropped ?? []) (map === 'notes' ? notes : cSheets).delete(id);
          for (const id of Object.keys(round.notes)) notes.add(id);
          for (const id of Object.keys(round.cSheets)) cSheets.add(id);
        };
        // The latest record of each file: a file edited since its scan is marked only once
        // the library holds its edit, in the record it already gave.
        const files = new Map<string, PendingWriteBack>();
        for (const file of found.writeBacks) files.set(file.path, file);
        let pending: readonly PendingWriteBack[] = found.writeBacks;
        // Files whose records an earlier import stored: counted apart, unless they are taken in again.
        const finished = new Set(found.writeBacks.filter((file) => file.owed).map((file) => file.path));
        let left: ChangedFile[] = [];
        // Files whose marker could not be written: left at "yes" like the files that kept changing.
        const unmarked: UnmarkedFile[] = [];
        for (let round = 1; pending.length > 0; round++) {
          const outcome = await writeBackMarkers(pending, env.bridge);
          const { changed } = outcome;
          unmarked.push(...outcome.unmarked);
          if (changed.length === 0 || round === WRITE_BACK_ROUNDS) {
            left = changed;
            break;
          }
          const again = rereadChanged(changed, [...files.values()], {
            knownNotes: current().app.notes,
            knownSheets: current().app.cSheets,
            componentPaths: current().app.settings.componentPaths,
            now: deps.now,
          });
          for (const { pending: file } of changed) finished.delete(file.path);
          // This round's marks are written or given up; the edited files owe theirs anew.
          again.owe = owedMarksFor(again.writeBacks);
          again.settled = pending.map((file) => file.path);
          if (!(await saveImport(again)).kept) {
            left = changed;
            break;
          }
          count(again);
          for (const file of again.writeBacks) files.set(file.path, file);
          pending = again.writeBacks;
        }
        // Left at "yes": the next import takes such a file in, so no record of this import may
        // stand for it under an id the next one will not give it.
        const dropped = recordsOfLeftFiles([...left, ...unmarked], [...files.values()]);
        // The last round's marks are written or left with the files: none is owed any more.
        const taken = { notes: {}, cSheets: {}, dropped, settled: pending.map((file) => file.path) };
        if ((dropped.length > 0 || taken.settled.length > 0) && (await saveImport(taken)).kept) count(taken);
        for (const { pending: file } of [...left, ...unmarked]) finished.delete(file.path);
        const inVault = (path: string) => (path.startsWith(`${vaultPath}/`) ? path.slice(vaultPath.length + 1) : path);
        deps.alert(
          importDoneMessage(notes.size, cSheets.size, {
            changed: left.length,
            unmarked: unmarked.map((file) => ({ name: inVault(file.pending.path), error: file.error })),
            unreadableFolders: (found.unreadableFolders ?? []).map((folder) => ({ name: inVault(folder.path), error: folder.error })),
            unreadableFiles: (found.unreadableFiles ?? []).map((file) => ({ name: inVault(file.path), error: file.error })),
            finished: finished.size,
          }),
        );
      } finally {
        scanning = false;
      }
    },
  };
}

export function useVaultActions(
  rootRef: RefObject<RootState>,
  update: Update,
  saveImport: SaveImport,
  deps: VaultDeps,
): VaultActions {
  return useMemo(() => createVaultActions(rootRef, update, saveImport, deps), [rootRef, update, saveImport, deps]);
}
