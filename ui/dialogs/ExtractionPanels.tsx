// The metadata strip and the footer of the extraction dialog's result view.
import { Download, FolderOpen, Loader2, PenLine, Sparkles } from 'lucide-react';
import type { CitationSourceType, CitationStyle } from '../services/aiService';
import { folderOptions } from '../model/folderOptions';

interface MetadataStripProps {
  sourceType: CitationSourceType;
  onSourceType: (t: CitationSourceType) => void;
  style: CitationStyle;
  onStyle: (s: CitationStyle) => void;
  source: string;
  onSource: (s: string) => void;
  citation: string;
  citing: boolean;
  onGenerate: () => void;
  tags: string;
  onTags: (t: string) => void;
  selectedCount: number;
  onApply: () => void;
}

const field = 'rounded-lg border border-slate-200 bg-white px-3 py-2 text-sm outline-none focus:border-cyan-400 focus:ring-2 focus:ring-cyan-100 short:py-1.5';

export function MetadataStrip(p: MetadataStripProps) {
  return (
    <div className="grid grid-cols-1 gap-4 border-t border-slate-100 bg-slate-50 px-6 py-4 short:py-2 md:grid-cols-2">
      <section className="space-y-2">
        <h3 className="text-xs font-black uppercase tracking-widest text-slate-500">Bibliography Source</h3>
        {/* The source field keeps room to type in: where the half is narrow it goes, with "Generate", under the selects. */}
        <div className="flex flex-wrap gap-2">
          <select aria-label="Citation source type" value={p.sourceType} onChange={(e) => p.onSourceType(e.target.value as CitationSourceType)} className={field}>
            <option value="URL">URL/DOI</option>
            <option value="ISBN">ISBN</option>
            <option value="TEXT">Raw Text</option>
          </select>
          <select aria-label="Citation style" value={p.style} onChange={(e) => p.onStyle(e.target.value as CitationStyle)} className={field}>
            <option value="APA">APA</option>
            <option value="MLA">MLA</option>
            <option value="Chicago">Chicago</option>
          </select>
          <input
            aria-label="Citation source"
            value={p.source}
            onChange={(e) => p.onSource(e.target.value)}
            placeholder={p.sourceType === 'URL' ? '10.1038/... or https://...' : 'Paste citation source info...'}
            className={`${field} min-w-48 flex-1`}
          />
          <button type="button" onClick={p.onGenerate} disabled={p.citing} className="shrink-0 rounded-lg bg-slate-800 px-4 text-sm font-bold text-white disabled:opacity-50">
            {p.citing ? <Loader2 size={14} className="animate-spin" aria-label="Generating" /> : 'Generate'}
          </button>
        </div>
        {p.citation !== '' && (
          <p data-testid="extraction-citation" className="rounded-lg border border-slate-200 bg-white p-2 font-mono text-xs text-slate-600">
            {p.citation}
          </p>
        )}
      </section>
      <section className="space-y-2">
        <h3 className="text-xs font-black uppercase tracking-widest text-slate-500">Bulk Metadata</h3>
        <input value={p.tags} onChange={(e) => p.onTags(e.target.value)} placeholder="Tags (comma separated)... e.g. Quantum, Physics" className={`${field} w-full`} />
        <button
          type="button"
          onClick={p.onApply}
          disabled={p.selectedCount === 0}
          className="flex w-full items-center justify-center gap-2 rounded-lg bg-amber-500 py-2 text-sm font-bold text-white disabled:opacity-50 short:py-1.5"
        >
          <PenLine size={14} />
          {'Apply Citation & Tags to Selected (' + p.selectedCount + ')'}
        </button>
      </section>
    </div>
  );
}

interface FooterProps {
  folders: readonly string[];
  aFolder: string;
  onAFolder: (f: string) => void;
  bFolder: string;
  onBFolder: (f: string) => void;
  onCancel: () => void;
  onExport: () => void;
  onSync: () => void;
  syncing: boolean;
  selectedCount: number;
}

function FolderSelect({ label, letter, folders, value, onChange }: { label: string; letter: string; folders: readonly string[]; value: string; onChange: (f: string) => void }) {
  const id = `extraction-folder-${letter}`;
  return (
    <div className="flex items-center gap-2">
      <FolderOpen size={16} className="text-slate-400" />
      <label htmlFor={id} className="text-xs font-bold text-slate-500">
        {label}
      </label>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)} className={`${field} min-w-0 flex-1`}>
        {folderOptions(folders, letter, value).map((f, i) => (
          <option key={i} value={f}>
            {f}
          </option>
        ))}
      </select>
    </div>
  );
}

export function ExtractionFooter(p: FooterProps) {
  return (
    <footer className="space-y-3 border-t border-slate-100 px-6 py-4 short:space-y-2 short:py-2">
      <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
        <FolderSelect label="Atomics (A) Path:" letter="A" folders={p.folders} value={p.aFolder} onChange={p.onAFolder} />
        <FolderSelect label="Blocks (B) Path:" letter="B" folders={p.folders} value={p.bFolder} onChange={p.onBFolder} />
      </div>
      <div className="flex gap-3">
        <button type="button" onClick={p.onCancel} className="rounded-xl border border-slate-200 px-5 py-3 text-sm font-bold short:py-2 text-slate-600">
          Cancel
        </button>
        <button type="button" onClick={p.onExport} className="flex items-center gap-2 rounded-xl border border-slate-200 px-5 py-3 text-sm font-bold short:py-2 text-slate-600">
          <Download size={16} />
          Export JSON
        </button>
        <button
          type="button"
          onClick={p.onSync}
          disabled={p.syncing || p.selectedCount === 0}
          className="flex flex-1 items-center justify-center gap-2 rounded-xl bg-slate-900 py-3 text-sm font-bold short:py-2 text-white disabled:opacity-50"
        >
          {p.syncing ? <Loader2 size={16} className="animate-spin" /> : <Sparkles size={16} />}
          {p.syncing ? 'Syncing...' : 'Sync to Library'}
        </button>
      </div>
    </footer>
  );
}
