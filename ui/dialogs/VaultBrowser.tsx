import { useEffect, useState } from 'react';
import { ChevronRight, CircleAlert, Folder, X } from 'lucide-react';

export interface VaultBrowserProps {
  root: FileSystemDirectoryHandle;
  onClose: () => void;
  /** The chosen folder as a "/"-joined path relative to the root; the empty text for the root. */
  onSelect: (path: string) => void;
}

interface Entry {
  name: string;
  isFile: boolean;
}

/** Folders before files, each kind in the locale's order of names. */
export function sortEntries(entries: Entry[]): Entry[] {
  return [...entries].sort((a, b) => Number(a.isFile) - Number(b.isFile) || a.name.localeCompare(b.name));
}

async function listFolder(root: FileSystemDirectoryHandle, path: string[]): Promise<Entry[]> {
  let folder = root;
  for (const name of path) folder = await folder.getDirectoryHandle(name);
  const entries: Entry[] = [];
  const handles = (folder as unknown as { values(): AsyncIterable<FileSystemHandle> }).values();
  for await (const handle of handles) entries.push({ name: handle.name, isFile: handle.kind === 'file' });
  return sortEntries(entries);
}

export function VaultBrowser({ root, onClose, onSelect }: VaultBrowserProps) {
  const [path, setPath] = useState<string[]>([]);
  const [entries, setEntries] = useState<Entry[]>([]);
  const [loading, setLoading] = useState(true);

  useEffect(() => {
    // Only the folder chosen last may fill the list: a slow listing of an earlier one is dropped.
    let current = true;
    setLoading(true);
    listFolder(root, path).then(
      (listed) => {
        if (!current) return;
        setEntries(listed);
        setLoading(false);
      },
      (error: unknown) => {
        if (!current) return;
        console.error('Failed to list the vault folder', error);
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [root, path]);

  const folders = entries.filter((e) => !e.isFile);
  const here = path.length > 0 ? path[path.length - 1] : 'Root';

  return (
    <div className="fixed inset-0 z-[70] flex items-center justify-center bg-slate-900/20 p-4 backdrop-blur-sm" role="dialog" aria-modal="true" aria-label="Vault Browser">
      <div className="flex max-h-[70vh] w-full max-w-[32rem] flex-col overflow-hidden rounded-2xl bg-white shadow-2xl">
        <div className="flex items-start justify-between border-b border-slate-100 px-5 py-4">
          <div className="min-w-0">
            <h3 className="text-lg font-bold text-slate-900">Vault Browser</h3>
            <nav aria-label="Breadcrumb" className="mt-1 flex flex-wrap items-center gap-1 text-xs text-slate-500">
              <button type="button" onClick={() => setPath([])} className="hover:text-indigo-600">
                Root
              </button>
              {path.map((name, i) => (
                <span key={`${i}-${name}`} className="flex items-center gap-1">
                  <ChevronRight size={12} aria-hidden />
                  <button type="button" onClick={() => setPath(path.slice(0, i + 1))} className="hover:text-indigo-600">
                    {name}
                  </button>
                </span>
              ))}
            </nav>
          </div>
          <button type="button" onClick={onClose} aria-label="Close" title="Close" className="rounded-full p-1.5 text-slate-400 hover:bg-slate-100">
            <X size={18} />
          </button>
        </div>
        <div className="custom-scrollbar flex-1 overflow-y-auto p-3">
          {loading ? (
            <div className="flex justify-center py-10" data-testid="vault-browser-loading">
              <CircleAlert size={28} className="animate-spin text-slate-300" />
            </div>
          ) : folders.length === 0 ? (
            <div className="flex flex-col items-center gap-2 py-10 text-sm text-slate-400">
              <Folder size={28} className="opacity-40" />
              No subfolders found
            </div>
          ) : (
            folders.map((folder) => (
              <button
                key={folder.name}
                type="button"
                onClick={() => setPath([...path, folder.name])}
                className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm text-slate-700 hover:bg-slate-50"
              >
                <Folder size={16} className="text-indigo-500" />
                {folder.name}
              </button>
            ))
          )}
        </div>
        <div className="border-t border-slate-100 px-5 py-3">
          <button
            type="button"
            onClick={() => onSelect(path.join('/'))}
            className="w-full rounded-xl bg-indigo-600 px-4 py-2 text-sm font-semibold text-white hover:bg-indigo-700"
          >
            Select {here}
          </button>
        </div>
      </div>
    </div>
  );
}
