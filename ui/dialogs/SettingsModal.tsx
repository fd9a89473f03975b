import { useEffect, useRef, useState } from 'react';
import { FolderOpen, HardDrive, Settings as SettingsIcon, Sparkles, X } from 'lucide-react';
import { COMPONENT_TYPES, type ComponentType, type Settings } from '../model';
import { HostBridge } from '../services/hostBridge';
import { foldersOutsideVault, foldersOutsideVaultMessage, leavesVault } from '../services/vaultPaths';
import { COMPONENT_ICONS } from '../views/componentLook';
import { VaultBrowser } from './VaultBrowser';

export interface SettingsModalProps {
  settings: Settings;
  onClose: () => void;
  onSave: (settings: Settings) => void;
  onSelectDirectory: () => void;
  vaultHandle: FileSystemDirectoryHandle | null;
  isNativeHost: boolean;
  onImportVault?: () => Promise<void> | void;
  /** Asks and waits for the answer (inside the host the dialog service's confirmation). */
  confirm?: (message: string) => Promise<boolean>;
  /** The host's folder picker, for a component's folder. */
  selectFolder?: () => Promise<string | null>;
  alert?: (message: string) => void;
}

export const IMPORT_CONFIRMATION =
  'This will recursively scan your entire vault and import all .md files into the current session. Existing notes with matching names may be updated. Proceed?';
export const IMPORT_HELP =
  "Every note that has a 'vado' property with a value of 'yes' will be imported into A root (no importing in B,C and D) unless there is a 'path_vado' property with a value of subfolder in A (Ex. A/New Notes).";
export const API_KEY_PAGE = 'https://aistudio.google.com/app/apikey';

const DEFAULT_PATHS: Record<ComponentType, string> = { A: 'A', B: 'B', C: 'C', D: 'D', E: 'E' };

function initialDraft(settings: Settings): Settings {
  return { ...settings, componentPaths: settings.componentPaths ?? { ...DEFAULT_PATHS } };
}

const slashes = (path: string) => path.replace(/\\/g, '/');

/** A folder relative to the vault root when it is the root or lies inside it; else its whole path. */
export function relativeToRoot(picked: string, root: string | null | undefined): string {
  const path = slashes(picked);
  if (!root) return path;
  const base = slashes(root);
  const inside = path === base || path.startsWith(base + '/') || (base.endsWith('/') && path.startsWith(base));
  if (!inside) return path;
  const rest = path.slice(base.length);
  return rest.startsWith('/') ? rest.slice(1) : rest;
}

export function pickedOutsideVaultMessage(picked: string, root: string): string {
  return `The folder "${slashes(picked)}" is outside your vault "${slashes(root)}". A component's folder is written inside the vault: pick a folder in it.`;
}
export const NO_VAULT_ROOT_MESSAGE = "Select the vault root first: a component's folder is kept relative to it.";

/** The draft's sub-paths with any typed as a whole path inside the vault made relative to its root. */
function relativePaths(draft: Settings): Settings {
  const paths = draft.componentPaths;
  if (!paths) return draft;
  const relative: Record<string, string> = {};
  for (const [letter, folder] of Object.entries(paths)) relative[letter] = relativeToRoot(folder, draft.obsidianVaultPath);
  return { ...draft, componentPaths: relative as Settings['componentPaths'] };
}

function Switch({ label, on, onFlip }: { label: string; on: boolean; onFlip: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      onClick={onFlip}
      className={`relative h-7 w-12 shrink-0 rounded-full transition-colors ${on ? 'bg-indigo-600' : 'bg-slate-300'}`}
    >
      <span className={`absolute top-1 h-5 w-5 rounded-full bg-white shadow transition-all ${on ? 'left-6' : 'left-1'}`} />
    </button>
  );
}

export function SettingsModal({
  settings,
  onClose,
  onSave,
  onSelectDirectory,
  vaultHandle,
  isNativeHost,
  onImportVault,
  confirm = async (message) => Boolean(await (window.confirm(message) as boolean | Promise<boolean>)),
  selectFolder = () => HostBridge.selectFolder(),
  alert = (message) => window.alert(message),
}: SettingsModalProps) {
  const [draft, setDraft] = useState<Settings>(() => initialDraft(settings));
  const [browsing, setBrowsing] = useState<ComponentType | null>(null);
  const [importing, setImporting] = useState(false);

  // When the stored settings change under the open dialog (a newly picked vault, a key from
  // the key store), the draft takes them over; its other keys stay.
  const { obsidianVaultPath, useDirectSync, componentPaths, enableAI, apiKey } = settings;
  const seen = useRef({ obsidianVaultPath, useDirectSync, componentPaths, enableAI, apiKey });
  useEffect(() => {
    const before = seen.current;
    const now = { obsidianVaultPath, useDirectSync, componentPaths, enableAI, apiKey };
    if (Object.keys(now).every((k) => Object.is(before[k as keyof typeof now], now[k as keyof typeof now]))) return;
    seen.current = now;
    setDraft((d) => ({
      ...d,
      obsidianVaultPath,
      useDirectSync,
      enableAI,
      apiKey,
      ...(componentPaths ? { componentPaths } : {}),
    }));
  }, [obsidianVaultPath, useDirectSync, componentPaths, enableAI, apiKey]);

  const change = (patch: Partial<Settings>) => setDraft((d) => ({ ...d, ...patch }));
  const setPath = (letter: ComponentType, path: string) =>
    setDraft((d) => ({ ...d, componentPaths: { ...d.componentPaths, [letter]: slashes(path) } }));

  const pickFolder = async (letter: ComponentType) => {
    if (!isNativeHost) return setBrowsing(letter);
    const picked = await selectFolder();
    if (!picked) return;
    const root = draft.obsidianVaultPath;
    if (!root) return alert(NO_VAULT_ROOT_MESSAGE);
    const folder = relativeToRoot(picked, root);
    // only a folder inside the vault: the writer puts every path below the vault root
    if (leavesVault(folder)) return alert(pickedOutsideVaultMessage(picked, root));
    setDraft((d) => ({ ...d, componentPaths: { ...d.componentPaths, [letter]: folder } }));
  };

  const saveDraft = () => {
    const settled = relativePaths(draft);
    const outside = foldersOutsideVault(settled.componentPaths, COMPONENT_TYPES);
    if (outside.length > 0) return alert(foldersOutsideVaultMessage(outside));
    onSave(settled);
  };

  const startImport = async () => {
    if (importing || !onImportVault) return;
    setImporting(true);
    try {
      if (await confirm(IMPORT_CONFIRMATION)) await onImportVault();
    } finally {
      setImporting(false);
    }
  };

  const showImport = isNativeHost && Boolean(draft.obsidianVaultPath) && onImportVault !== undefined;
  const foldersDisabled = !isNativeHost && vaultHandle === null;

  return (
    <div className="fixed inset-0 z-[70] flex items-center justify-center bg-slate-900/60 p-4 backdrop-blur-sm" role="dialog" aria-modal="true" aria-label="System Settings">
      <div className="flex max-h-[90vh] w-full max-w-[42rem] flex-col overflow-hidden rounded-3xl bg-white shadow-2xl">
        <div className="flex items-start justify-between border-b border-slate-100 px-7 py-5">
          <div className="flex items-center gap-3">
            <span className="flex h-10 w-10 items-center justify-center rounded-xl bg-indigo-600 text-white">
              <SettingsIcon size={20} />
            </span>
            <div>
              <h2 className="text-xl font-bold text-slate-900">System Settings</h2>
              <p className="text-sm text-slate-500">Configure your knowledge environment.</p>
            </div>
          </div>
          <button type="button" onClick={onClose} aria-label="Close" title="Close" className="rounded-full p-2 text-slate-400 hover:bg-slate-100">
            <X size={20} />
          </button>
        </div>

        <div className="custom-scrollbar flex-1 space-y-5 overflow-y-auto px-7 py-6">
          <h3 className="flex items-center gap-2 text-sm font-bold uppercase tracking-wider text-slate-700">
            <HardDrive size={16} /> Obsidian Synchronization
          </h3>

          <div className="flex items-center justify-between gap-4">
            <div>
              <div className="font-semibold text-slate-800">Direct Vault Access</div>
              <p className="text-xs text-slate-500">Enables manual Import from and Export to your local Obsidian folder.</p>
            </div>
            <Switch label="Direct Vault Access" on={draft.useDirectSync} onFlip={() => change({ useDirectSync: !draft.useDirectSync })} />
          </div>

          <div className="flex items-center justify-between gap-4">
            <div>
              <div className="flex items-center gap-1 font-semibold text-slate-800">
                Advanced AI Engine <Sparkles size={14} className="text-indigo-500" />
              </div>
              <p className="text-xs text-slate-500">Enable Gemini for extraction, translation, and chat.</p>
            </div>
            <Switch label="Advanced AI Engine" on={draft.enableAI} onFlip={() => change({ enableAI: !draft.enableAI })} />
          </div>

          {draft.enableAI && (
            <div className="space-y-2 rounded-2xl border border-slate-200 bg-slate-50 p-4">
              <div className="flex items-center justify-between">
                <label htmlFor="settings-api-key" className="text-sm font-semibold text-slate-800">
                  Gemini API Key
                </label>
                <a href={API_KEY_PAGE} target="_blank" rel="noreferrer noopener" className="text-xs font-semibold text-indigo-600 hover:underline">
                  Get Free Key
                </a>
              </div>
              <p className="text-xs text-slate-500">Required for AI features. Key is stored locally.</p>
              <input
                id="settings-api-key"
                type="password"
                value={draft.apiKey ?? ''}
                placeholder="AIza..."
                onChange={(e) => change({ apiKey: e.target.value })}
                className="w-full rounded-lg border border-slate-200 px-3 py-2 font-mono text-sm"
              />
            </div>
          )}

          {draft.useDirectSync && (
            <>
              <div className="space-y-3 rounded-2xl border border-slate-200 bg-slate-50 p-4">
                <div className="text-sm font-semibold text-slate-800">Vault Root Location</div>
                <div className="flex gap-2">
                  <input
                    readOnly
                    aria-label="Vault Root Location"
                    value={draft.obsidianVaultPath || 'No folder selected'}
                    className="min-w-0 flex-1 rounded-lg border border-slate-200 bg-white px-3 py-2 font-mono text-xs text-slate-600"
                  />
                  <button
                    type="button"
                    onClick={onSelectDirectory}
                    className="flex items-center gap-2 rounded-lg bg-indigo-600 px-3 py-2 text-sm font-semibold text-white hover:bg-indigo-700"
                  >
                    <FolderOpen size={16} /> Select Vault
                  </button>
                </div>
                {showImport && (
                  <>
                    <button
                      type="button"
                      disabled={importing}
                      onClick={() => void startImport()}
                      className="flex w-full items-center justify-center gap-2 rounded-xl bg-slate-900 px-4 py-3 text-sm font-semibold text-white hover:bg-black disabled:opacity-50"
                    >
                      <Sparkles size={16} /> Import from Obsidian
                    </button>
                    <p className="border-l-2 border-slate-300 pl-3 text-xs italic text-slate-500">{IMPORT_HELP}</p>
                  </>
                )}
              </div>

              <div className="space-y-3 rounded-2xl border border-slate-200 bg-slate-50 p-4">
                <div className="flex items-baseline justify-between">
                  <span className="text-sm font-semibold text-slate-800">Component Sub-Paths</span>
                  <span className="text-xs text-slate-400">
                    For export to Obsidian <span className="text-slate-300">(Relative to Root)</span>
                  </span>
                </div>
                {COMPONENT_TYPES.map((letter) => {
                  const Icon = COMPONENT_ICONS[letter];
                  return (
                    <div key={letter} className="flex items-center gap-2">
                      <span className="flex h-8 w-8 items-center justify-center rounded-lg bg-slate-200 text-slate-600">
                        <Icon size={14} />
                      </span>
                      <span className="w-4 text-sm font-bold text-slate-700">{letter}</span>
                      <input
                        aria-label={`Sub-path ${letter}`}
                        value={draft.componentPaths?.[letter] ?? ''}
                        placeholder={`e.g. Knowledge/${letter}`}
                        onChange={(e) => setPath(letter, e.target.value)}
                        className="min-w-0 flex-1 rounded-lg border border-slate-200 bg-white px-3 py-1.5 font-mono text-xs"
                      />
                      <button
                        type="button"
                        aria-label={`Folder for ${letter}`}
                        title={isNativeHost ? 'Select folder' : 'Browse vault folders'}
                        disabled={foldersDisabled}
                        onClick={() => void pickFolder(letter)}
                        className="rounded-lg border border-slate-200 bg-white p-2 text-slate-500 hover:text-indigo-600 disabled:opacity-40"
                      >
                        <FolderOpen size={14} />
                      </button>
                    </div>
                  );
                })}
              </div>
            </>
          )}
        </div>

        <div className="flex justify-end gap-3 border-t border-slate-100 px-7 py-4">
          <button type="button" onClick={onClose} className="rounded-xl px-4 py-2 text-sm font-semibold text-slate-600 hover:bg-slate-100">
            Cancel
          </button>
          <button
            type="button"
            onClick={saveDraft}
            className="rounded-xl bg-indigo-600 px-5 py-2 text-sm font-semibold text-white hover:bg-indigo-700"
          >
            Save Changes
          </button>
        </div>
      </div>
      {browsing !== null && vaultHandle && (
        <VaultBrowser
          root={vaultHandle}
          onClose={() => setBrowsing(null)}
          onSelect={(path) => {
            setPath(browsing, path);
            setBrowsing(null);
          }}
        />
      )}
    </div>
  );
}
