import { useMemo, useState } from 'react';
import { Check, Download, FolderOpen, HardDrive, LoaderCircle, Square, SquareCheck, X } from 'lucide-react';
import type { CSheet, Note } from '../model';
import { COMPONENT_ICONS } from '../views/componentLook';

export type ExportMode = 'zip' | 'direct';

export interface ExportSelectionItem {
  id: string;
  name: string;
  type: 'Note' | 'Protocol';
  component: string;
}

export interface SyncSelectionModalProps {
  notes: Record<string, Note>;
  cSheets: Record<string, CSheet>;
  onClose: () => void;
  onExport: (selection: Set<string>, mode: ExportMode) => Promise<void>;
  isSyncSupported: boolean;
  onConnectVault: () => void;
  /** The pause between a click and the export, so the busy state shows first. */
  wait?: (ms: number) => Promise<void>;
}

const GROUPS = [
  { component: 'A', label: 'Atomics', Icon: COMPONENT_ICONS.A },
  { component: 'B', label: 'Blocks', Icon: COMPONENT_ICONS.B },
  { component: 'C', label: 'Protocols', Icon: COMPONENT_ICONS.C },
  { component: 'D', label: 'Deliveries', Icon: COMPONENT_ICONS.D },
] as const;

export const EXPORT_START_DELAY_MS = 100;
const realWait = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));

/** Notes other than E and C (C notes stand for their protocols), then the protocols, each in map order. */
export function exportSelectionItems(notes: Record<string, Note>, cSheets: Record<string, CSheet>): ExportSelectionItem[] {
  const items: ExportSelectionItem[] = [];
  for (const note of Object.values(notes)) {
    if (note.component !== 'E' && note.component !== 'C') items.push({ id: note.id, name: note.name, type: 'Note', component: note.component });
  }
  for (const sheet of Object.values(cSheets)) items.push({ id: sheet.id, name: sheet.name, type: 'Protocol', component: 'C' });
  return items;
}

export function SyncSelectionModal({ notes, cSheets, onClose, onExport, isSyncSupported, onConnectVault, wait = realWait }: SyncSelectionModalProps) {
  const items = useMemo(() => exportSelectionItems(notes, cSheets), [notes, cSheets]);
  const [selection, setSelection] = useState<Set<string>>(() => new Set(items.map((i) => i.id)));
  const [busy, setBusy] = useState(false);

  const groups = useMemo(
    () => GROUPS.map((g) => ({ ...g, items: items.filter((i) => i.component === g.component) })).filter((g) => g.items.length > 0),
    [items],
  );

  const toggle = (id: string) =>
    setSelection((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const toggleGroup = (groupItems: ExportSelectionItem[]) =>
    setSelection((s) => {
      const next = new Set(s);
      const all = groupItems.every((i) => s.has(i.id));
      for (const i of groupItems) {
        if (all) next.delete(i.id);
        else next.add(i.id);
      }
      return next;
    });

  const start = async (mode: ExportMode) => {
    setBusy(true);
    try {
      await wait(EXPORT_START_DELAY_MS);
      await onExport(selection, mode);
    } catch (error) {
      console.error('Export failed', error);
    } finally {
      setBusy(false);
    }
  };

  const disabled = busy || selection.size === 0;
  const spinner = <LoaderCircle size={18} className="animate-spin" aria-hidden />;

  return (
    <div className="fixed inset-0 z-[70] flex items-center justify-center bg-slate-900/60 p-4 backdrop-blur-sm" role="dialog" aria-modal="true" aria-label="Sync Selection">
      <div className="flex max-h-[90vh] w-full max-w-[56rem] flex-col overflow-hidden rounded-3xl bg-white shadow-2xl">
        <div className="flex items-start justify-between border-b border-slate-100 px-8 py-6">
          <div>
            <h2 className="text-2xl font-bold text-slate-900">Sync Selection</h2>
            <p className="mt-1 text-sm text-slate-500">Select components to include in your Obsidian Vault export.</p>
          </div>
          <button type="button" onClick={onClose} aria-label="Close" title="Close" className="rounded-full p-2 text-slate-400 hover:bg-slate-100 hover:text-slate-700">
            <X size={22} />
          </button>
        </div>

        <div className="custom-scrollbar flex-1 space-y-6 overflow-y-auto px-8 py-6">
          {groups.map(({ component, label, Icon, items: groupItems }) => {
            const chosen = groupItems.filter((i) => selection.has(i.id)).length;
            const all = chosen === groupItems.length;
            return (
              <section key={component} data-testid={`sync-group-${component}`}>
                <button
                  type="button"
                  onClick={() => toggleGroup(groupItems)}
                  className="flex w-full items-center gap-3 rounded-xl bg-slate-50 px-4 py-3 text-left hover:bg-slate-100"
                >
                  <span className="flex h-8 w-8 items-center justify-center rounded-lg bg-white text-indigo-600 shadow-sm">
                    <Icon size={16} />
                  </span>
                  <span className="text-sm font-bold uppercase tracking-widest text-slate-700">{label}</span>
                  <span data-testid="group-count" className="rounded-full bg-indigo-100 px-2 py-0.5 text-xs font-semibold text-indigo-700">
                    {chosen} / {groupItems.length}
                  </span>
                  <span className="ml-auto">
                    {all ? (
                      <SquareCheck size={20} className="text-indigo-600" aria-label="All selected" />
                    ) : (
                      <Square size={20} className="text-slate-300" aria-label="Not all selected" />
                    )}
                  </span>
                </button>
                <div className="mt-3 grid grid-cols-1 gap-2 pl-6 md:grid-cols-2">
                  {groupItems.map((item) => {
                    const on = selection.has(item.id);
                    return (
                      <button
                        key={item.id}
                        type="button"
                        aria-pressed={on}
                        onClick={() => toggle(item.id)}
                        className={`flex items-center gap-2 rounded-lg border px-3 py-2 text-left text-sm ${
                          on ? 'border-indigo-200 bg-white text-slate-800' : 'border-transparent bg-transparent text-slate-400 opacity-60'
                        }`}
                      >
                        {on ? <Check size={16} className="shrink-0 text-indigo-600" /> : <span className="inline-block w-4 shrink-0" />}
                        <span className="truncate">{item.name || 'Untitled'}</span>
                      </button>
                    );
                  })}
                </div>
              </section>
            );
          })}
        </div>

        <div className="flex flex-col-reverse gap-4 border-t border-slate-100 px-8 py-5 md:flex-row md:items-center md:justify-between">
          <span className="text-sm text-slate-500">
            <span data-testid="selected-count">{selection.size}</span> items selected
          </span>
          <div className="flex flex-wrap gap-3">
            <button type="button" onClick={onClose} className="rounded-xl px-4 py-2 text-sm font-semibold text-slate-600 hover:bg-slate-100">
              Cancel
            </button>
            <button
              type="button"
              disabled={disabled}
              onClick={() => void start('zip')}
              className="flex items-center gap-2 rounded-xl border border-indigo-200 bg-white px-4 py-2 text-sm font-semibold text-indigo-600 hover:bg-indigo-50 disabled:opacity-50"
            >
              {busy ? spinner : <Download size={18} />}
              Download ZIP
            </button>
            {isSyncSupported ? (
              <button
                type="button"
                disabled={disabled}
                onClick={() => void start('direct')}
                className="flex items-center gap-2 rounded-xl bg-gradient-to-r from-indigo-600 to-violet-600 px-5 py-2 text-sm font-semibold text-white shadow hover:opacity-90 disabled:opacity-50"
              >
                {busy ? spinner : <HardDrive size={18} />}
                {busy ? 'Syncing...' : 'Export to Obsidian'}
              </button>
            ) : (
              <button
                type="button"
                onClick={onConnectVault}
                title="Reconnect to your Obsidian Vault"
                className="flex items-center gap-2 rounded-xl bg-slate-800 px-5 py-2 text-sm font-semibold text-white hover:bg-slate-900"
              >
                <FolderOpen size={18} />
                Connect Vault
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
