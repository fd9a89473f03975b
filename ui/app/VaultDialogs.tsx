// The middle overlay level's vault dialogs: the sync selection, then the settings above it.
import type { AppState, Settings } from '../model';
import { SettingsModal, SyncSelectionModal } from './lazyDialogs';
import type { UiState } from './rootState';
import type { VaultActions } from './useVaultActions';

export interface VaultDialogsProps {
  app: AppState;
  ui: UiState;
  isNativeHost: boolean;
  actions: VaultActions;
  setUi: (patch: Partial<UiState>) => void;
  saveSettings: (settings: Settings) => void;
  confirm: (message: string) => Promise<boolean>;
  alert: (message: string) => void;
}

export function VaultDialogs({ app, ui, isNativeHost, actions, setUi, saveSettings, confirm, alert }: VaultDialogsProps) {
  return (
    <>
      {ui.syncModalOpen && (
        <SyncSelectionModal
          notes={app.notes}
          cSheets={app.cSheets}
          onClose={() => setUi({ syncModalOpen: false })}
          onExport={actions.exportVault}
          isSyncSupported={isNativeHost ? Boolean(app.settings.obsidianVaultPath) : ui.vaultHandle !== null}
          onConnectVault={() => void actions.connectVault()}
        />
      )}
      {ui.settingsOpen && (
        <SettingsModal
          settings={app.settings}
          onClose={() => setUi({ settingsOpen: false })}
          onSave={saveSettings}
          onSelectDirectory={() => void actions.connectVault()}
          vaultHandle={ui.vaultHandle}
          isNativeHost={isNativeHost}
          onImportVault={actions.importVault}
          confirm={confirm}
          alert={alert}
        />
      )}
    </>
  );
}
