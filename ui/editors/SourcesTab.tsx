// The Sources tab of the protocol editor: the JSON import with its sandbox, the linked
// blocks, the citation and protocol tags, and the confirm step. Its state is the
// editor's (useSourcesState), so it survives tab switches.
import { useRef } from 'react';
import { CircleCheck, FileBraces, Layers, LoaderCircle, Upload, X } from 'lucide-react';
import type { CSheet } from '../model';
import { folderOptions } from '../model/folderOptions';
import { SourcesBlocks } from './SourcesBlocks';
import { SourcesCitation } from './SourcesCitation';
import type { SourcesState } from './useSourcesState';

export interface SourcesTabProps {
  sheet: CSheet;
  folders: string[];
  sources: SourcesState;
  onBibliography: (text: string) => void;
}

const SELECT = 'w-full rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-700 outline-none focus:ring-2 focus:ring-indigo-200';

export function SourcesTab({ sheet, folders, sources, onBibliography }: SourcesTabProps) {
  const fileInput = useRef<HTMLInputElement>(null);
  const { sandbox } = sources;

  const onFileChosen = (input: HTMLInputElement) => {
    const file = input.files?.[0];
    const nameless = sheet.name.trim() === '';
    // Emptied so that choosing the same file again reads it again.
    input.value = '';
    if (file) void sources.readJsonFile(file, nameless);
  };

  return (
    <div className="space-y-6">
      <input ref={fileInput} type="file" accept=".json" className="hidden" data-testid="json-file-input" onChange={(e) => onFileChosen(e.currentTarget)} />
      {sandbox === null ? (
        <div className="flex flex-col items-start gap-4 rounded-2xl border border-amber-100 bg-amber-50 p-5 md:flex-row md:items-center">
          <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-amber-500 text-white">
            <Layers size={20} />
          </span>
          <div className="flex-1">
            <h3 className="font-bold text-slate-800">Structure Mapping</h3>
            <p className="text-sm text-slate-600">Select existing Blocks (B) or upload a JSON to extract nested structures.</p>
          </div>
          <button
            type="button"
            onClick={() => fileInput.current?.click()}
            className="flex items-center gap-2 rounded-xl bg-white px-4 py-2 text-sm font-bold text-amber-700 shadow-sm hover:bg-amber-100"
          >
            <Upload size={16} />
            Import JSON
          </button>
        </div>
      ) : (
        <div className="space-y-4 rounded-2xl border-2 border-dashed border-indigo-300 p-5" data-testid="sandbox">
          <div className="flex items-center gap-3">
            <FileBraces size={24} className="text-indigo-500" />
            <div className="flex-1">
              <h3 className="font-bold text-slate-800">Extraction Sandbox</h3>
              <p className="text-sm text-slate-600">{sandbox.hierarchy.blocks.length + ' Blocks, ' + sandbox.hierarchy.assets.length + ' Atomics'}</p>
            </div>
            <button type="button" aria-label="Discard sandbox" title="Discard sandbox" onClick={sources.closeSandbox} className="rounded-lg p-2 text-slate-400 hover:bg-slate-100">
              <X size={18} />
            </button>
          </div>
          <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
            <FolderChoice label="Atomics (A) To:" letter="A" folders={folders} value={sources.aPath} onChange={sources.setAPath} />
            <FolderChoice label="Blocks (B) To:" letter="B" folders={folders} value={sources.bPath} onChange={sources.setBPath} />
          </div>
        </div>
      )}

      <SourcesBlocks sheet={sheet} sources={sources} />

      <hr className="border-slate-100" />

      <SourcesCitation sheet={sheet} sources={sources} onBibliography={onBibliography} />

      {sandbox !== null && (
        <button
          type="button"
          onClick={sources.confirm}
          disabled={sources.confirmBusy}
          className="flex w-full items-center justify-center gap-2 rounded-xl bg-indigo-600 py-3 text-sm font-bold text-white hover:bg-indigo-700 disabled:opacity-60"
        >
          {sources.confirmBusy ? <LoaderCircle size={18} className="animate-spin" /> : <CircleCheck size={18} />}
          {sources.confirmBusy ? 'Processing & Syncing...' : 'Confirm Sources & Sync Hierarchy'}
        </button>
      )}
    </div>
  );
}

/**
 * A sandbox folder selector: every folder path that begins with the component's letter.
 * The chosen folder is offered too when the library does not list it yet (the first "A" or
 * "B" of a library without one), so the select shows the folder the records will go to.
 */
function FolderChoice({ label, letter, folders, value, onChange }: { label: string; letter: string; folders: readonly string[]; value: string; onChange: (folder: string) => void }) {
  const offered = folderOptions(folders, letter, value);
  return (
    <label className="block text-xs font-bold text-slate-500">
      {label}
      <select value={value} onChange={(e) => onChange(e.target.value)} className={SELECT + ' mt-1'}>
        {offered.map((f) => (
            <option key={f} value={f}>
              {f}
            </option>
          ))}
      </select>
    </label>
  );
}
