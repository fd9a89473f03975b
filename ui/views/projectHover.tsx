import { memo, useSyncExternalStore } from 'react';
import { Info } from 'lucide-react';
import type { Note } from '../model';
import { createPointerStore } from './pointerCard';
import { HOVER_CARD_WIDTH, hoverCardPosition, textOf } from './projectViewerModel';

// The card under the pointer and the pointer position change on every move; kept out of the
// workspace's state, a move re-renders the hover card alone, not thousands of cards.

export type HoverSide = 'source' | 'bucket';

export interface ProjectHover {
  noteId: string | null;
  side: HoverSide;
  x: number;
  y: number;
}

export interface ProjectHoverStore {
  get(): ProjectHover;
  subscribe(listener: () => void): () => void;
  point(noteId: string, side: HoverSide, x: number, y: number): void;
  leave(): void;
}

export function createProjectHoverStore(): ProjectHoverStore {
  const store = createPointerStore<ProjectHover>({ noteId: null, side: 'source', x: 0, y: 0 });
  return { get: store.get, subscribe: store.subscribe, point: (noteId, side, x, y) => store.set({ noteId, side, x, y }), leave: store.leave };
}

export const NO_DESCRIPTION = 'No detailed description available.';

/** The dark card that follows the pointer over any card while nothing is dragged. */
export const HoverCard = memo(function HoverCard({ store, notes, dragging }: { store: ProjectHoverStore; notes: Record<string, Note>; dragging: boolean }) {
  const hover = useSyncExternalStore(store.subscribe, store.get, store.get);
  if (dragging || hover.noteId === null || !Object.hasOwn(notes, hover.noteId)) return null;
  const note = notes[hover.noteId];
  const { left, top } = hoverCardPosition(hover.x, hover.y, window.innerWidth, window.innerHeight);
  const description = textOf(note.description);
  return (
    <div
      data-testid="hover-card"
      className="pointer-events-none fixed z-[100] rounded-2xl bg-slate-900 p-4 text-white shadow-2xl"
      style={{ left, top, width: HOVER_CARD_WIDTH }}
    >
      <p className={`flex items-center gap-2 text-[10px] font-bold uppercase tracking-widest ${hover.side === 'source' ? 'text-amber-400' : 'text-emerald-400'}`}>
        <Info size={12} /> Note Content
      </p>
      <p className="mt-2 text-sm font-bold">{textOf(note.name)}</p>
      <p className="mt-1 whitespace-pre-wrap text-xs italic text-slate-300">{description || NO_DESCRIPTION}</p>
    </div>
  );
});
