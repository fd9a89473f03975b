// The source form of the extraction dialog: pasted text, a web address or a file.
import { useRef } from 'react';
import { FileText, Globe, Link, Loader2 } from 'lucide-react';

export type SourceMode = 'TEXT' | 'URL' | 'FILE';
export const FILE_ACCEPT = '.pdf,.txt,.md,.csv,.mp3,.mp4,.wav,.m4a,.png,.jpg,.jpeg';

interface SourceFormProps {
  mode: SourceMode;
  onMode: (mode: SourceMode) => void;
  text: string;
  onText: (text: string) => void;
  url: string;
  onUrl: (url: string) => void;
  fileName: string | null;
  onFile: (file: File) => void;
  scanned: boolean;
  onScanned: (on: boolean) => void;
  extracting: boolean;
  onStart: () => void;
}

const MODES: { mode: SourceMode; label: string; Icon: typeof FileText }[] = [
  { mode: 'TEXT', label: 'Text', Icon: FileText },
  { mode: 'URL', label: 'URL', Icon: Globe },
  { mode: 'FILE', label: 'File', Icon: FileText },
];

export function ExtractionSourceForm(p: SourceFormProps) {
  const fileInput = useRef<HTMLInputElement>(null);
  return (
    <div className="custom-scrollbar flex-1 space-y-4 overflow-y-auto p-6 short:py-4">
      <div className="flex gap-1 rounded-xl bg-slate-100 p-1">
        {MODES.map(({ mode, label, Icon }) => (
          <button
            key={mode}
            type="button"
            aria-pressed={p.mode === mode}
            onClick={() => p.onMode(mode)}
            className={`flex flex-1 items-center justify-center gap-2 rounded-lg py-2 text-sm font-bold ${p.mode === mode ? 'bg-white text-cyan-600 shadow-sm' : 'text-slate-500'}`}
          >
            <Icon size={16} />
            {label}
          </button>
        ))}
      </div>

      {p.mode === 'TEXT' && (
        <textarea
          value={p.text}
          onChange={(e) => p.onText(e.target.value)}
          placeholder="Paste content to analyze..."
          className="h-80 w-full resize-none short:h-64 rounded-xl border border-slate-200 p-4 text-sm outline-none focus:border-cyan-400"
        />
      )}
      {p.mode === 'URL' && (
        <div className="relative">
          <Globe size={18} className="absolute left-3 top-1/2 -translate-y-1/2 text-slate-400" />
          <input
            type="url"
            value={p.url}
            onChange={(e) => p.onUrl(e.target.value)}
            placeholder="Enter URL..."
            className="w-full rounded-xl border border-slate-200 py-3 pl-10 pr-4 text-sm outline-none focus:border-cyan-400"
          />
        </div>
      )}
      {p.mode === 'FILE' && (
        <>
          <div
            role="button"
            tabIndex={0}
            data-testid="extraction-file-area"
            onClick={() => fileInput.current?.click()}
            onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && fileInput.current?.click()}
            className={`flex h-80 cursor-pointer short:h-64 flex-col items-center justify-center gap-2 rounded-xl border-2 border-dashed ${p.fileName !== null ? 'border-cyan-400 bg-cyan-50 text-cyan-700' : 'border-slate-300 text-slate-500'}`}
          >
            <input
              ref={fileInput}
              type="file"
              accept={FILE_ACCEPT}
              className="hidden"
              data-testid="extraction-file-input"
              onClick={(e) => e.stopPropagation()}
              onChange={(e) => {
                const file = e.target.files?.[0];
                if (file) p.onFile(file);
                // the same file picked again is a new pick
                e.target.value = '';
              }}
            />
            <FileText size={40} />
            {p.fileName !== null ? (
              <>
                <p className="font-bold">{p.fileName}</p>
                <p className="text-xs">Ready to Extract</p>
              </>
            ) : (
              <>
                <p className="font-bold">Click to Upload File</p>
                <p className="text-xs">Supports PDF, MP3, MP4, TXT, MD</p>
              </>
            )}
          </div>
          {p.fileName !== null && (
            <div className="flex items-start gap-3 rounded-xl border border-amber-200 bg-amber-50 p-4">
              <input id="forceOCR" type="checkbox" checked={p.scanned} onChange={(e) => p.onScanned(e.target.checked)} className="mt-1" />
              <label htmlFor="forceOCR" className="text-sm">
                <span className="block font-bold text-amber-800">Scanned Document Mode (Force OCR)</span>
                <span className="block text-xs text-amber-700">Enable strict grounding for images/scans to prevent hallucinations.</span>
              </label>
            </div>
          )}
        </>
      )}

      <button
        type="button"
        onClick={p.onStart}
        disabled={p.extracting || (p.mode === 'FILE' && p.fileName === null)}
        className="flex w-full items-center justify-center gap-2 rounded-xl bg-cyan-600 py-3 font-bold text-white disabled:opacity-50"
      >
        {p.extracting ? <Loader2 size={18} className="animate-spin" /> : <Link size={18} />}
        {p.extracting ? 'Analyzing...' : 'Start Extraction'}
      </button>
    </div>
  );
}
