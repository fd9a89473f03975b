import { memo, useEffect, useLayoutEffect, useSyncExternalStore, type RefObject } from 'react';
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
  /** The card element the pointer is over, while `noteId` is set. */
  card: Element | null;
}

export interface ProjectHoverStore {
  get(): ProjectHover;
  subscribe(listener: () => void): () => void;
  point(card: Element, noteId: string, side: HoverSide, x: number, y: number): void;
  leave(): void;
}

export function createProjectHoverStore(): ProjectHoverStore {
  const store = createPointerStore<ProjectHover>({ noteId: null, side: 'source', x: 0, y: 0, card: null });
  return {
    get: store.get,
    subscribe: store.subscribe,
    point: (card, noteId, side, x, y) => store.set({ noteId, side, x, y, card }),
    // The last position stays; a card that has left the page is not held on to.
    leave: () => {
      if (store.get().noteId !== null) store.set({ ...store.get(), noteId: null, card: null });
    },
  };
}

/** A card of the workspace, as its element says (ProjectViewerCards). */
const CARD = '[data-note-id][data-side]';

/**
 * Follows the pointer over the cards inside `root` from the document itself: a card that the
 * pointer was over when it was removed, moved to another column or re-rendered as a rename form
 * gets no mouse-leave, so the card's own events cannot say that the pointer has gone. Every move
 * asks what is under the pointer now, and a card that has left the page under a still pointer
 * takes its hover card with it.
 */
export function useCardHover(store: ProjectHoverStore, root: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const track = (e: MouseEvent) => {
      const card = e.target instanceof Element ? e.target.closest<HTMLElement>(CARD) : null;
      if (card && root.current?.contains(card)) {
        store.point(card, card.dataset.noteId!, card.dataset.side === 'bucket' ? 'bucket' : 'source', e.clientX, e.clientY);
      } else {
        store.leave();
      }
    };
    // Out of the window altogether.
    const out = (e: MouseEvent) => {
      if (e.relatedTarget === null) store.leave();
    };
    document.addEventListener('mouseover', track, true);
    document.addEventListener('mousemove', track, true);
    document.addEventListener('mouseout', out, true);
    return () => {
      document.removeEventListener('mouseover', track, true);
      document.removeEventListener('mousemove', track, true);
      document.removeEventListener('mouseout', out, true);
    };
  }, [store, root]);
  // Every change of the cards comes with a render of the workspace.
  useLayoutEffect(() => {
    if (store.get().card?.isConnected === false) store.leave();
  });
}

export const NO_DESCRIPTION = 'No detailed description available.';

/**
 * The dark card that follows the pointer over any card while nothing is dragged. It lies above
 * the workspace and the sidebar but under every dialog, and shows nothing while `hidden` (the
 * assessment covers the workspace).
 */
export const HoverCard = memo(function HoverCard({ store, notes, hidden }: { store: ProjectHoverStore; notes: Record<string, Note>; hidden: boolean }) {
  const hover = useSyncExternalStore(store.subscribe, store.get, store.get);
  if (hidden || hover.noteId === null || !Object.hasOwn(notes, hover.noteId)) return null;
  const note = notes[hover.noteId];
  const { left, top } = hoverCardPosition(hover.x, hover.y, window.innerWidth, window.innerHeight);
  const description = textOf(note.description);
  return (
    <div
      data-testid="hover-card"
      className="pointer-events-none fixed z-50 rounded-2xl bg-slate-900 p-4 text-white shadow-2xl"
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
