// The block search of the Sources tab, its quick-create entry and the cards of the
// protocol's linked blocks with their details.
import { useEffect, useMemo, useRef } from 'react';
import { Layers, Plus, Search, Trash2 } from 'lucide-react';
import type { CSheet, Note } from '../model';
import { useMatchList } from './matchList';
import { searchableBlocks, searchBlocks } from './sourcesModel';
import { useBatches } from './useBatches';
import type { SourcesState } from './useSourcesState';

export function SourcesBlocks({ sheet, sources }: { sheet: CSheet; sources: SourcesState }) {
  const area = useRef<HTMLDivElement>(null);
  const { known, search, closeResults } = sources;

  const searchable = useMemo(() => searchableBlocks(known), [known]);
  const byId = useMemo(() => new Map(known.map((n) => [n.id, n])), [known]);
  const shown = search.open && search.text.trim() !== '';
  const results = useMemo(() => (shown ? searchBlocks(searchable, search.text, sheet.blocks) : []), [shown, searchable, search.text, sheet.blocks]);
  const matches = useMatchList(shown, results);
  const resultBatches = useBatches(results, matches.list);
  /** A chosen row leaves the focus in the field, ready for the next name. */
  const choose = (act: () => void) => () => {
    matches.refocus();
    act();
  };

  useEffect(() => {
    const onPress = (e: MouseEvent) => {
      if (area.current && !area.current.contains(e.target as Node)) closeResults();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [closeResults]);

  const linked = useMemo(() => sheet.blocks.map((id) => byId.get(id)).filter((n): n is Note => n !== undefined), [sheet.blocks, byId]);
  const cardBatches = useBatches(linked);

  return (
    <div ref={area} className="space-y-4">
      <div className="relative">
        <Search size={18} className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-slate-400" />
        <input
          ref={matches.field}
          value={search.text}
          onChange={(e) => sources.setSearchText(e.target.value)}
          onFocus={sources.openResults}
          placeholder="Find a block..."
          className="w-full rounded-xl border border-slate-200 py-3 pl-10 pr-4 text-sm outline-none focus:ring-2 focus:ring-indigo-200"
        />
        {shown && (
          <ul
            ref={matches.list}
            onMouseDown={matches.keepFocus}
            className={`custom-scrollbar absolute z-20 ${matches.placeClass} max-h-64 w-full overflow-y-auto rounded-xl border border-slate-200 bg-white p-1 shadow-lg`}
            data-testid="block-results"
          >
            {results.length === 0 ? (
              <li>
                <button type="button" onClick={choose(sources.quickCreate)} className="flex w-full items-center gap-3 rounded-lg p-2 text-left text-sm hover:bg-indigo-50">
                  <span className="flex h-8 w-8 items-center justify-center rounded-lg bg-indigo-100 text-indigo-600">
                    <Plus size={16} />
                  </span>
                  {'Create Block: "' + search.text + '"'}
                </button>
              </li>
            ) : (
              results.slice(0, resultBatches.count).map((block) => (
                <li key={block.id}>
                  <button type="button" onClick={choose(() => sources.linkBlock(block.id))} className="flex w-full items-center gap-3 rounded-lg p-2 text-left text-sm hover:bg-amber-50">
                    <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-amber-100 text-amber-600">
                      <Layers size={16} />
                    </span>
                    <span className="flex-1 truncate text-slate-800">{block.name}</span>
                    <Plus size={16} className="text-slate-400" />
                  </button>
                </li>
              ))
            )}
            {resultBatches.more && <li ref={resultBatches.sentinel} aria-hidden="true" className="h-px" />}
          </ul>
        )}
      </div>

      {linked.length > 0 && (
        <ul className="space-y-2" data-testid="linked-blocks">
          {linked.slice(0, cardBatches.count).map((block) => (
            <li key={block.id} className="relative" onMouseEnter={() => sources.setHoveredBlock(block.id)} onMouseLeave={() => sources.setHoveredBlock(null)}>
              <div className="flex items-center gap-3 rounded-xl border border-slate-200 bg-white p-3">
                <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-amber-100 text-amber-600">
                  <Layers size={18} />
                </span>
                <span className="flex-1 truncate text-sm font-semibold text-slate-800">{block.name}</span>
                <span className="rounded-full bg-amber-50 px-2 py-0.5 text-[10px] font-bold text-amber-700">Linked Structure</span>
                <button type="button" aria-label={'Unlink ' + block.name} title={'Unlink ' + block.name} onClick={() => sources.unlinkBlock(block.id)} className="rounded-lg p-2 text-slate-400 hover:bg-red-50 hover:text-red-500">
                  <Trash2 size={16} />
                </button>
              </div>
              {sources.hoveredBlock === block.id && (
                <div role="tooltip" className="pointer-events-none absolute left-0 top-full z-30 mt-1 w-64 rounded-xl bg-slate-900 p-4 text-white shadow-xl">
                  <p className="mb-1 flex items-center gap-2 text-sm font-bold">
                    <Layers size={14} className="text-amber-400" />
                    {block.name}
                  </p>
                  <p className="line-clamp-4 text-xs italic text-slate-300">{block.description || 'No description available.'}</p>
                  {(block.tags ?? []).length > 0 && (
                    <div className="mt-2 flex flex-wrap gap-1">
                      {block.tags.map((tag, i) => (
                        <span key={i} className="text-[10px] text-indigo-300">
                          {'#' + tag}
                        </span>
                      ))}
                    </div>
                  )}
                </div>
              )}
            </li>
          ))}
          {cardBatches.more && <li ref={cardBatches.sentinel} aria-hidden="true" className="h-px" />}
        </ul>
      )}
    </div>
  );
}
