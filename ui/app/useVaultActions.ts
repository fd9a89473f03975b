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
import { vaultPathSegments } from '../services/vaultPaths';
import { buildVaultZip, vaultZipName } from '../services/vaultZip';
import { changeApp, changeUi, type RootState } from './rootState';
import type { Update } from './storeOps';
import { SHARED_ZIP_HEADING, SHARED_ZIP_QUESTION, sharedFilesNotice, syncSummary } from './vaultSummary';

export const SYNC_DONE_MESSAGE = 'Deep Sync Complete: Vault updated directly.';
export const NO_VAULT_MESSAGE = 'No vault directory connected.';
export const ZIP_SAVED_MESSAGE = 'Export Complete: Vault saved as ZIP.';
export const ZIP_FAILED_MESSAGE = 'Failed to save ZIP file.';
export const SCAN_FAILED_MESSAGE = 'Failed to scan vault. Check console for details.';
export const SYNC_ALERT_DELAY_MS = 100;
export const ZIP_ALERT_DELAY_MS = 500;

function errorText(error: unknown): string {
  const message = error instanceof Error || (typeof error === 'object' && error !== null && 'message' in error) ? (error as Error).message : '';
  return message || String(error);
}

export function syncFailedMessage(error: unknown): string {
  return `Export to Obsidian Failed:\n\n${errorText(error)}\n\nPlease check your Vault Root Path in settings.`;
}

export const IMPORT_NOT_SAVED_MESSAGE =
  'The import could not be saved: the storage of this window did not keep the library, so no file in your vault ' +
  'was marked as imported and the next import reads them again. The imported notes stay usable until you close the application.';

export function importNotSavedMessage(error: unknown): string {
  return `The import could not be saved: ${errorText(error)}. No file in your vault was marked as imported, and the next import reads them again.`;
}

/** `left`: notes edited in the vault while they were imported, so often that they were not marked. */
export function importDoneMessage(notes: number, protocols: number, left = 0): string {
  const done = `Import Complete! \n\nDirectly ingested ${notes} notes and ${protocols} protocols from your vault.`;
  return left === 0 ? done : `${done} ${left} notes changed in your vault while they were imported and were left for the next import.`;
}

/**
 * Whether the storage holds the library with the import merged; `error` when the merge itself
 * failed (the library stays as it was).
 */
export type ImportSaved = { kept: true } | { kept: false; error?: unknown };
export type SaveImport = (found: VaultScanResult) => ImportSaved;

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
  pickDirectory: () => Promise<FileSystemDirectoryHandle>;
  download: (blob: Blob, fileName: string) => void;
}

const defaultEnv: VaultEnv = {
  bridge: HostBridge,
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
      const { files, shared } = planVaultStructure(app.notes, app.cSheets, selection, app.settings.componentPaths, deps.now());
      if (!(await deps.confirm(syncSummary(app, selection, shared)))) return;
      const vaultPath = app.settings.obsidianVaultPath;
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
      env.download(new Blob([buildVaultZip(files, exportedAt) as BlobPart], { type: 'application/zip' }), fileName);
      closeSyncModal();
      return;
    }
    try {
      const files = await plannedFiles();
      if (!files) return;
      const bytes = buildVaultZip(files, exportedAt);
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
          const { notes: knownNotes, cSheets: knownSheets } = current().app;
          found = await scanVault(vaultPath, { bridge: env.bridge, knownNotes, knownSheets, componentPaths: settings.componentPaths });
        } catch (error) {
          console.error('Deep Import Failed', error);
          deps.alert(SCAN_FAILED_MESSAGE);
          return;
        }
        // A mark tells the next import to skip the file: it may stand only for a note the
        // saved library holds, or the note is lost at the next start.
        const saved = saveImport(found);
        if (!saved.kept) {
          deps.alert(saved.error === undefined ? IMPORT_NOT_SAVED_MESSAGE : importNotSavedMessage(saved.error));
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
        let left: ChangedFile[] = [];
        for (let round = 1; pending.length > 0; round++) {
          const { changed } = await writeBackMarkers(pending, env.bridge);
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
          if (!saveImport(again).kept) {
            left = changed;
            break;
          }
          count(again);
          for (const file of again.writeBacks) files.set(file.path, file);
          pending = again.writeBacks;
        }
        // Left at "yes": the next import takes such a file in, so no record of this import may
        // stand for it under an id the next one will not give it.
        const dropped = recordsOfLeftFiles(left, [...files.values()]);
        if (dropped.length > 0) {
          const taken = { notes: {}, cSheets: {}, dropped };
          if (saveImport(taken).kept) count(taken);
        }
        deps.alert(importDoneMessage(notes.size, cSheets.size, left.length));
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
