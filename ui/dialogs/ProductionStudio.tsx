import { useState } from 'react';
import { Book, CheckCircle2, FileCheck, FileText, Globe, Languages, Loader2, Sparkles, X, type LucideIcon } from 'lucide-react';
import type { Note } from '../model';
import { DEFAULT_PRODUCTION_OPTIONS, OUTPUT_LANGUAGES, type ProductionOptions, type TemplateType } from '../services/productionService';

export interface ProductionStudioProps {
  project: Note;
  onClose: () => void;
  onExport: (options: ProductionOptions) => Promise<void>;
}

const TEMPLATES: readonly { id: TemplateType; label: string; Icon: LucideIcon; description: string }[] = [
  { id: 'academic', label: 'Academic / Research', Icon: FileText, description: 'Standard LaTeX layout with bibliography support.' },
  { id: 'book', label: 'Book / Creative', Icon: Book, description: 'Optimized for flow, chapters, and creative storytelling.' },
  { id: 'script', label: 'Script / Patent', Icon: FileCheck, description: 'Strict industry-standard formatting for legal or film.' },
];

/** The production studio: template, output language and translation for one project's package. */
export function ProductionStudio({ project, onClose, onExport }: ProductionStudioProps) {
  // Options live only while the studio is shown: every opening starts from the defaults.
  const [options, setOptions] = useState<ProductionOptions>(DEFAULT_PRODUCTION_OPTIONS);
  const [busy, setBusy] = useState(false);
  const set = (patch: Partial<ProductionOptions>) => setOptions((o) => ({ ...o, ...patch }));

  const build = async () => {
    setBusy(true);
    try {
      await onExport(options);
    } catch (error) {
      console.error('Production build failed', error);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="fixed inset-0 z-[70] flex items-center justify-center bg-slate-900/70 p-4 backdrop-blur-sm">
      <div role="dialog" aria-modal="true" aria-labelledby="production-studio-title" className="w-full max-w-2xl overflow-hidden rounded-3xl bg-white shadow-2xl">
        <div className="flex items-center gap-4 border-b border-slate-100 p-6">
          <div className="flex h-12 w-12 shrink-0 items-center justify-center rounded-2xl bg-slate-900 p-2">
            <img src="/logo.png" alt="Kelvado" className="h-full w-full object-contain" />
          </div>
          <div className="min-w-0 flex-1">
            <h2 id="production-studio-title" className="text-xl font-black text-slate-900">
              Production Studio
            </h2>
            <p className="truncate text-sm text-slate-500">
              Exporting Delivery: <span className="font-bold text-cyan-600">{project.name}</span>
            </p>
          </div>
          <button type="button" aria-label="Close" title="Close" onClick={onClose} className="rounded-xl p-2 text-slate-400 hover:bg-slate-100 hover:text-slate-700">
            <X size={20} />
          </button>
        </div>

        <div className="custom-scrollbar max-h-[60vh] space-y-8 overflow-y-auto p-6">
          <section>
            <h3 className="mb-3 flex items-center gap-2 text-xs font-black uppercase tracking-widest text-slate-500">
              <Sparkles size={14} className="text-cyan-500" /> Select Output Template
            </h3>
            <div className="grid grid-cols-1 gap-3">
              {TEMPLATES.map(({ id, label, Icon, description }) => {
                const selected = options.templateType === id;
                return (
                  <button
                    key={id}
                    type="button"
                    aria-pressed={selected}
                    onClick={() => set({ templateType: id })}
                    className={`flex items-center gap-4 rounded-2xl border-2 p-4 text-left transition-all ${
                      selected ? 'border-cyan-500 shadow-[0_0_0_4px_rgba(6,182,212,0.15)]' : 'border-slate-100 hover:border-slate-200'
                    }`}
                  >
                    <span className={`flex h-11 w-11 shrink-0 items-center justify-center rounded-xl ${selected ? 'bg-cyan-500 text-white' : 'bg-slate-100 text-slate-500'}`}>
                      <Icon size={20} />
                    </span>
                    <span className="min-w-0 flex-1">
                      <span className="block font-bold text-slate-800">{label}</span>
                      <span className="block text-xs text-slate-500">{description}</span>
                    </span>
                    {selected && <CheckCircle2 size={20} className="shrink-0 text-cyan-500" data-testid="template-selected" />}
                  </button>
                );
              })}
            </div>
          </section>

          <section>
            <h3 className="mb-3 flex items-center gap-2 text-xs font-black uppercase tracking-widest text-slate-500">
              <Languages size={14} className="text-cyan-500" /> Language &amp; Translation
            </h3>
            <div className="space-y-4 rounded-2xl bg-slate-50 p-4">
              <div className="flex items-center justify-between gap-4">
                <label htmlFor="production-language" className="flex items-center gap-2 text-sm font-bold text-slate-700">
                  <Globe size={16} className="text-slate-400" /> Target Output Language
                </label>
                <select
                  id="production-language"
                  value={options.targetLanguage}
                  onChange={(e) => set({ targetLanguage: e.target.value })}
                  className="rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm font-semibold text-slate-700 outline-none focus:border-cyan-400"
                >
                  {OUTPUT_LANGUAGES.map((language) => (
                    <option key={language} value={language}>
                      {language}
                    </option>
                  ))}
                </select>
              </div>
              <div className="flex items-center justify-between gap-4">
                <div>
                  <p id="production-translation" className="text-sm font-bold text-slate-700">
                    AI Translation Pipeline
                  </p>
                  <p className="text-xs text-slate-500">Use Gemini to translate all content while maintaining structure.</p>
                </div>
                <button
                  type="button"
                  role="switch"
                  aria-checked={options.useTranslation}
                  aria-labelledby="production-translation"
                  onClick={() => set({ useTranslation: !options.useTranslation })}
                  className={`relative h-8 w-14 shrink-0 rounded-full transition-colors ${options.useTranslation ? 'bg-cyan-500' : 'bg-slate-300'}`}
                >
                  <span
                    className={`absolute top-1 h-6 w-6 rounded-full bg-white shadow transition-all ${options.useTranslation ? 'left-7' : 'left-1'}`}
                  />
                </button>
              </div>
            </div>
          </section>
        </div>

        <div className="flex flex-col gap-4 border-t border-slate-100 bg-slate-50 p-6 sm:flex-row sm:items-center sm:justify-between">
          <p className="text-[11px] text-slate-500" data-testid="production-pipeline">
            {'Processing entails: Data Aggregation '}
            {options.useTranslation && '→ AI Translation '}
            {' → LaTeX Compilation'}
          </p>
          <div className="flex items-center gap-3">
            <button type="button" onClick={onClose} className="rounded-xl px-4 py-2 text-sm font-bold text-slate-600 hover:bg-slate-200">
              Cancel
            </button>
            <button
              type="button"
              onClick={build}
              disabled={busy}
              className="flex items-center gap-2 rounded-xl bg-slate-900 px-5 py-2.5 text-sm font-bold text-white shadow-lg hover:bg-slate-800 disabled:opacity-50"
            >
              {busy ? <Loader2 size={16} className="animate-spin" /> : <Sparkles size={16} />}
              {busy ? 'Producing...' : 'Build Delivery'}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

export default ProductionStudio;
