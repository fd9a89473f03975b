import { memo } from 'react';
import { Search } from 'lucide-react';
import type { Note } from '../model';
import { useBatches } from '../editors/useBatches';
import { COMPONENT_BADGE_COLOURS } from '../views/componentLook';
import { OUTGOING_BOX, useOutgoingLists } from '../views/useOutgoingLists';

export interface SearchResultsProps {
  query: string;
  results: Note[];
  onOpen: (note: Note) => void;
}

function summary(note: Note): string {
  return note.description || (note.content ?? '').slice(0, 150);
}

/**
 * Cards rendered at first, and added each time the end of the list scrolls into view: two
 * screens of them. Each new query builds its page of cards afresh (in the host about 1 ms of
 * style and layout a card), so a page holds no more than that.
 */
export const RESULTS_PAGE = 12;

/** One result; a key that keeps a note among the results leaves its card as it is. */
const ResultCard = memo(function ResultCard({ note, onOpen }: { note: Note; onOpen: (note: Note) => void }) {
  return (
    <li>
      <button
        type="button"
        data-testid="search-result"
        onClick={() => onOpen(note)}
        className="w-full rounded-2xl border border-slate-200 bg-white p-4 text-left shadow-sm transition hover:border-cyan-300 hover:shadow-md"
      >
        <div className="flex items-center gap-3">
          <span className={`rounded-md px-2 py-0.5 text-xs font-black ${COMPONENT_BADGE_COLOURS[note.component] ?? COMPONENT_BADGE_COLOURS.E}`}>
            {note.component}
          </span>
          <span className="truncate font-semibold text-slate-900">{note.name}</span>
        </div>
        {summary(note) && <p className="mt-2 line-clamp-2 text-sm text-slate-600">{summary(note)}</p>}
        {(note.tags ?? []).length > 0 && (
          <div className="mt-2 flex flex-wrap gap-1">
            {note.tags.map((tag, i) => (
              <span key={i} className="rounded-full bg-slate-100 px-2 py-0.5 text-xs text-slate-600">
                {'#' + tag}
              </span>
            ))}
          </div>
        )}
        <div className="mt-3 border-t border-slate-100 pt-2 font-mono text-[10px] text-slate-400">{note.path}</div>
      </button>
    </li>
  );
});

const noteId = (note: Note) => note.id;
const LIST = 'space-y-3';

export const SearchResults = memo(function SearchResults({ query, results, onOpen }: SearchResultsProps) {
  // A page at a time: a one-letter query in a large library matches nearly every note, and
  // rendering thousands of cards would stall each keystroke.
  const { count, sentinel, more } = useBatches(results, undefined, { size: RESULTS_PAGE, rootMargin: '0px' });
  const shown = more ? results.slice(0, count) : results;
  // A new query's cards go into a list of their own and the list that showed the previous
  // query's is hidden where it is: no card leaves the page while the user types.
  const lists = useOutgoingLists(query, shown, noteId);
  // Each list ends with the sentinel that asks for the next page, observed only in the shown
  // list while it has more; it stays in the page when there is no more, for taking it out
  // would cost the frame what taking a card out does.
  const list = (id: number, notes: readonly Note[], outgoing: boolean) => (
    <ul key={id} className={outgoing ? `${LIST} ${OUTGOING_BOX}` : LIST} aria-hidden={outgoing || undefined} data-outgoing={outgoing || undefined}>
      {notes.map((note) => (
        <ResultCard key={note.id} note={note} onOpen={onOpen} />
      ))}
      <li ref={outgoing || !more ? undefined : sentinel} aria-hidden="true" className="h-px" />
    </ul>
  );
  return (
    <div className="mx-auto w-full max-w-4xl">
      <h2 className="mb-6 flex items-center gap-2 text-xl font-bold text-slate-800">
        <Search size={20} className="text-cyan-500" />
        {'Search Results (' + results.length + ')'}
      </h2>
      {results.length === 0 && (
        <div className="flex flex-col items-center py-20 text-slate-400">
          <Search size={64} className="mb-4 text-slate-200" />
          <p>{'No matches found for "' + query + '"'}</p>
        </div>
      )}
      {/* One array, so the list that held the cards keeps them as it turns hidden. */}
      <div className="relative">{[...lists.outgoing.map((l) => list(l.id, l.items, true)), list(lists.id, shown, false)]}</div>
    </div>
  );
});
