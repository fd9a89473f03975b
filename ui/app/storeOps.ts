// The store operations as App hands them to the views. Each makes its ids and times
// first, then queues one functional update, so calls made in one event compose in call
// order and an updater that runs twice (React's strict mode) yields the same state.
import type { AssetDraft, CSheet, HierarchyImport, MetadataUpdate, Note, NoteDraft } from '../model';
import type { GainedLinks } from '../editors/mapJsonHierarchy';
import { appendGainedLinks } from './storeProtocol';
import { changeApp, changeUi, type RootState } from './rootState';
import * as store from './store';
import { mergeVaultImport } from './storeVault';
import type { VaultScanResult } from '../services/importService';

export type Update = (change: (root: RootState) => RootState) => void;

export interface OpsDeps {
  now: () => string;
  newId: () => string;
}

export function createStoreOps(update: Update, { now, newId }: OpsDeps) {
  const library = (change: (app: RootState['app']) => RootState['app']) => update((r) => changeApp(r, change));
  return {
    saveNote(draft: NoteDraft, folder: string) {
      const id = newId();
      const t = now();
      update((r) =>
        changeUi(
          changeApp(r, (a) => store.saveNote(a, draft, folder, r.ui.editingNoteId, id, t)),
          { editingNoteId: null },
        ),
      );
    },
    quickCreateAsset(name: string): string {
      const id = newId();
      const t = now();
      library((a) => store.quickCreateAsset(a, name, id, t));
      return id;
    },
    quickCreateBlock(name: string, description: string): string {
      const id = newId();
      const t = now();
      library((a) => store.quickCreateBlock(a, name, description, id, t));
      return id;
    },
    addAssets(drafts: AssetDraft[], folder: string) {
      const ids = drafts.map(() => newId());
      const t = now();
      library((a) => store.addAssets(a, drafts, folder, ids, t));
    },
    saveCSheet(sheet: CSheet) {
      const projectId = newId();
      const t = now();
      library((a) => store.saveCSheet(a, sheet, projectId, t));
    },
    importHierarchy(hierarchy: HierarchyImport, assetFolder: string, blockFolder: string) {
      const t = now();
      library((a) => store.importHierarchy(a, hierarchy, assetFolder, blockFolder, t));
    },
    updateMetadata(updates: MetadataUpdate[]) {
      const t = now();
      library((a) => store.updateMetadata(a, updates, t));
    },
    updateProject(project: Note) {
      library((a) => store.updateProject(a, project));
    },
    archiveNote(id: string) {
      const t = now();
      library((a) => store.archiveNote(a, id, t));
    },
    deleteNote(id: string) {
      library((a) => store.deleteNote(a, id));
    },
    moveNote(id: string, folder: string) {
      const t = now();
      library((a) => store.moveNote(a, id, folder, t));
    },
    addFolder(folder: string) {
      library((a) => store.addFolder(a, folder));
    },
    renameFolder(from: string, to: string) {
      const t = now();
      library((a) => store.renameFolder(a, from, to, t));
    },
    renameNote(id: string, name: string) {
      const t = now();
      library((a) => store.renameNote(a, id, name, t));
    },
    updateLogo(url: string) {
      library((a) => store.updateLogo(a, url));
    },
    // Vault import. A merge that fails keeps the library as it was and hands its error to the
    // caller, which tells the user and marks no file; no failure notice is raised for it.
    importVault(found: VaultScanResult, onFailed: (error: unknown) => void = () => {}) {
      const t = now();
      library((a) => {
        try {
          return mergeVaultImport(a, found, t);
        } catch (error) {
          onFailed(error);
          return a;
        }
      });
    },

    // Protocol sources.
    appendGainedLinks(gained: GainedLinks[]) {
      library((a) => appendGainedLinks(a, gained));
    },
  };
}

export type StoreOps = ReturnType<typeof createStoreOps>;
