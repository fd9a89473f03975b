// The citation panel of the Sources tab, with the protocol tags, their application to
// the linked structure and the formatted bibliography.
import { Link, LoaderCircle, RefreshCw } from 'lucide-react';
import type { CSheet } from '../model';
import type { CitationSourceType, CitationStyle } from '../services/aiService';
import type { SourcesState } from './useSourcesState';

const SOURCE_TYPES: { value: CitationSourceType; label: string }[] = [
  { value: 'URL', label: 'URL / DOI' },
  { value: 'ISBN', label: 'Book (ISBN)' },
  { value: 'TEXT', label: 'Manual Text' },
];

const STYLES: { value: CitationStyle; label: string }[] = [
  { value: 'APA', label: 'APA 7' },
  { value: 'MLA', label: 'MLA 9' },
  { value: 'Chicago', label: 'Chicago' },
];

const LABEL = 'mb-1 block text-xs font-bold uppercase tracking-wider text-slate-500';
const FIELD = 'w-full rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm text-slate-800 outline-none focus:ring-2 focus:ring-indigo-200';

export interface SourcesCitationProps {
  sheet: CSheet;
  sources: SourcesState;
  onBibliography: (text: string) => void;
}

export function SourcesCitation({ sheet, sources, onBibliography }: SourcesCitationProps) {
  const { citation } = sources;
  return (
    <div className="space-y-4 rounded-2xl border border-indigo-100 bg-indigo-50 p-5">
      <div className="flex items-center gap-3">
        <Link size={20} className="text-indigo-500" />
        <div>
          <h3 className="font-bold text-slate-800">Source Citation</h3>
          <p className="text-xs text-slate-500">Generate bibliography for this protocol</p>
        </div>
      </div>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
        <div>
          <label htmlFor="citation-type" className={LABEL}>
            Source Type
          </label>
          <select id="citation-type" value={citation.type} onChange={(e) => sources.setCitationType(e.target.value as CitationSourceType)} className={FIELD}>
            {SOURCE_TYPES.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
        </div>
        <div className="md:col-span-2">
          <label htmlFor="citation-source" className={LABEL}>
            Source Input (URL, ISBN, or Text)
          </label>
          <input
            id="citation-source"
            value={citation.source}
            onChange={(e) => sources.setCitationSource(e.target.value)}
            placeholder={citation.type === 'ISBN' ? 'e.g. 978-3-16-148410-0' : 'https://...'}
            className={FIELD}
          />
        </div>
      </div>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-3">
        <div>
          <label htmlFor="citation-style" className={LABEL}>
            Citation Style
          </label>
          <select id="citation-style" value={citation.style} onChange={(e) => sources.setCitationStyle(e.target.value as CitationStyle)} className={FIELD}>
            {STYLES.map((s) => (
              <option key={s.value} value={s.value}>
                {s.label}
              </option>
            ))}
          </select>
        </div>
        <div className="flex items-end md:col-span-2">
          <button
            type="button"
            onClick={() => void sources.generateCitation()}
            disabled={citation.busy || citation.source === ''}
            className="flex w-full items-center justify-center gap-2 rounded-xl bg-indigo-600 py-2 text-sm font-bold text-white hover:bg-indigo-700 disabled:opacity-50"
          >
            {citation.busy ? <LoaderCircle size={16} className="animate-spin" data-testid="citation-spinner" /> : <RefreshCw size={16} />}
            Generate Citation
          </button>
        </div>
      </div>
      <div>
        <label htmlFor="protocol-tags" className={LABEL}>
          Protocol Tags (Applied to all content)
        </label>
        <input
          id="protocol-tags"
          value={sources.tagText}
          onChange={(e) => sources.setTagText(e.target.value)}
          placeholder="e.g. science, biology, research (comma separated)"
          className={FIELD}
        />
        {sheet.blocks.length > 0 && (
          <button type="button" onClick={sources.applyTags} className="mt-2 flex items-center gap-1 text-xs font-semibold text-indigo-600 underline">
            <RefreshCw size={12} />
            Apply to Linked Structure
          </button>
        )}
      </div>
      {sheet.bibliography ? (
        <div>
          <label htmlFor="bibliography" className={LABEL}>
            Formatted Bibliography
          </label>
          <textarea
            id="bibliography"
            value={sheet.bibliography}
            onChange={(e) => onBibliography(e.target.value)}
            className="h-28 w-full rounded-xl bg-indigo-950 p-3 font-mono text-xs text-indigo-100 outline-none focus:ring-2 focus:ring-indigo-400"
          />
        </div>
      ) : null}
    </div>
  );
}
