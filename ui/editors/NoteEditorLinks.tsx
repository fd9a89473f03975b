import { useEffect, useMemo, useRef, useState } from 'react';
import { X } from 'lucide-react';
import type { Note } from '../model';
import { COMPONENT_ICONS } from '../views/componentLook';
import { useMatchList } from './matchList';
import { linkCandidates, type LinkKind } from './noteEditorModel';

const COLUMNS = {
  A: { caption: 'Linked Assets (A)', badge: 'bg-amber-100 text-amber-700', placeholder: 'Search/Add assets...', Icon: COMPONENT_ICONS.A, iconClass: 'text-amber-500' },
  B: { caption: 'Sub-Blocks (B)', badge: 'bg-blue-100 text-blue-700', placeholder: 'Search/Add blocks...', Icon: COMPONENT_ICONS.B, iconClass: 'text-blue-500' },
} as const;

export interface LinkColumnProps {
  kind: LinkKind;
  allNotes: Note[];
  linked: string[];
  selfId: string | undefined;
  onChange(ids: string[]): void;
  onQuickCreate?: (name: string) => string;
  hovered: string | null;
  onHover(id: string | null): void;
}

export function LinkColumn({ kind, allNotes, linked, selfId, onChange, onQuickCreate, hovered, onHover }: LinkColumnProps) {
  const col = COLUMNS[kind];
  const [query, setQuery] = useState('');
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  const candidates = useMemo(() => linkCandidates(allNotes, kind, query, linked, selfId), [allNotes, kind, query, linked, selfId]);
  const byId = useMemo(() => new Map(allNotes.map((n) => [n.id, n])), [allNotes]);
  const shown = open && query.trim() !== '';
  const matches = useMatchList(shown, candidates);

  useEffect(() => {
    const onPress = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, []);

  const link = (id: string) => {
    matches.refocus();
    onChange([...linked, id]);
    setQuery('');
    setOpen(false);
  };
  const create = () => {
    const name = query.trim();
    if (!name || !onQuickCreate) return;
    link(onQuickCreate(name));
  };

  return (
    <div ref={box} className="space-y-2" data-testid={`links-${kind}`}>
      <p className="flex items-center gap-2 text-xs font-bold uppercase tracking-wider text-slate-500">
        {col.caption}
        <span className={`rounded-full px-2 py-0.5 text-[10px] ${col.badge}`}>{linked.length}</span>
      </p>
      <div className="relative">
        <input
          ref={matches.field}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setOpen(true);
          }}
          onFocus={() => setOpen(true)}
          placeholder={col.placeholder}
          className="w-full rounded-xl border border-slate-200 px-3 py-2 text-sm outline-none focus:ring-2 focus:ring-indigo-200"
        />
        {shown && (
          <ul
            ref={matches.list}
            role="listbox"
            onMouseDown={matches.keepFocus}
            className={`custom-scrollbar absolute z-20 ${matches.placeClass} max-h-40 w-full overflow-y-auto rounded-xl border border-slate-100 bg-white py-1 shadow-lg`}
          >
            {candidates.length > 0 ? (
              candidates.map((n) => (
                <li key={n.id}>
                  <button type="button" role="option" aria-selected={false} onClick={() => link(n.id)} className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-sm hover:bg-slate-50">
                    <col.Icon size={14} className={col.iconClass} /> {n.name}
                  </button>
                </li>
              ))
            ) : (
              <li>
                <button type="button" role="option" aria-selected={false} onClick={create} className="w-full px-3 py-1.5 text-left text-sm font-bold text-indigo-600 hover:bg-indigo-50">
                  + Create "{query}"
                </button>
              </li>
            )}
          </ul>
        )}
      </div>
      <div className="flex flex-wrap gap-1.5">
        {linked.map((id, i) => {
          const note = byId.get(id);
          return (
            <span
              key={`${id}-${i}`}
              data-testid={`chip-${kind}`}
              className="relative flex items-center gap-1 rounded-lg border border-slate-200 bg-slate-50 px-2 py-1 text-xs"
              onMouseEnter={() => onHover(id)}
              onMouseLeave={() => onHover(null)}
            >
              <col.Icon size={12} className={col.iconClass} />
              <span className="max-w-[80px] truncate">{note?.name ?? ''}</span>
              <button type="button" aria-label="Remove link" title="Remove link" onClick={() => onChange(linked.filter((_, j) => j !== i))} className="text-slate-400 hover:text-red-500">
                <X size={12} />
              </button>
              {hovered === id && note && <LinkedNoteCard note={note} />}
            </span>
          );
        })}
      </div>
    </div>
  );
}

function LinkedNoteCard({ note }: { note: Note }) {
  const Icon = note.component === 'A' ? COMPONENT_ICONS.A : COMPONENT_ICONS.B;
  return (
    <div role="tooltip" className="pointer-events-none absolute bottom-full left-0 z-50 mb-2 w-64 rounded-xl bg-slate-900 p-3 text-white shadow-xl">
      <p className="flex items-center gap-2 text-sm font-bold">
        <Icon size={14} className={note.component === 'A' ? 'text-amber-400' : 'text-blue-400'} /> {note.name}
      </p>
      <p className="mt-1 line-clamp-4 text-xs italic text-slate-300">{note.description || 'No description available.'}</p>
      {(note.tags ?? []).length > 0 && (
        <p className="mt-2 flex flex-wrap gap-1 text-[10px] text-indigo-300">
          {(note.tags ?? []).map((t, i) => (
            <span key={`${t}-${i}`}>#{t}</span>
          ))}
        </p>
      )}
    </div>
  );
}
