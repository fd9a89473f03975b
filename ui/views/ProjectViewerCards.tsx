import { memo, useState, type KeyboardEvent, type ReactNode, type SyntheticEvent } from 'react';
import { ClipboardCheck, MoveHorizontal, X } from 'lucide-react';
import type { Note } from '../model';
import { carryConcept } from './conceptDrag';
import type { HoverSide } from './projectHover';
import { textOf } from './projectViewerModel';

/** What a card does; one stable object for every card, so a card renders again only when its own props change. */
export interface CardActions {
  dragStart(id: string): void;
  dragEnd(): void;
  /** Undefined when names cannot be edited. */
  startRename?: (id: string, side: HoverSide) => void;
  submitRename(id: string, text: string): boolean;
  cancelRename(): void;
  remove(id: string): void;
}

const keep = (e: SyntheticEvent) => e.stopPropagation();

function RenameForm({ note, actions }: { note: Note; actions: CardActions }) {
  const [text, setText] = useState(textOf(note.name));
  const submit = () => {
    actions.submitRename(note.id, text);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      submit();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      actions.cancelRename();
    }
  };
  return (
    <form
      className="flex min-w-0 flex-1 items-center gap-1"
      onClick={keep}
      onDoubleClick={keep}
      onMouseDown={keep}
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <input
        autoFocus
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKey}
        aria-label="New name"
        className="min-w-0 flex-1 rounded-lg border border-indigo-300 px-2 py-1 text-sm text-slate-800 outline-none focus:ring-2 focus:ring-indigo-200"
      />
      <button type="submit" aria-label="Confirm rename" title="Confirm rename" className="rounded-lg p-1 text-emerald-600 hover:bg-emerald-50">
        <ClipboardCheck size={16} />
      </button>
      <button type="button" aria-label="Cancel rename" title="Cancel rename" onClick={() => actions.cancelRename()} className="rounded-lg p-1 text-slate-400 hover:bg-slate-100">
        <X size={16} />
      </button>
    </form>
  );
}

interface CardProps {
  note: Note;
  side: HoverSide;
  renaming: boolean;
  actions: CardActions;
  className: string;
  children?: ReactNode;
}

function Card({ note, side, renaming, actions, className, children }: CardProps) {
  return (
    // The note and side are what the workspace's hover card reads from the element under the pointer.
    <div
      draggable
      data-note-id={note.id}
      data-side={side}
      onDragStart={(e) => {
        carryConcept(e.dataTransfer, note.id);
        actions.dragStart(note.id);
      }}
      onDragEnd={() => actions.dragEnd()}
      className={className}
    >
      {renaming ? (
        <RenameForm note={note} actions={actions} />
      ) : (
        <span
          className="min-w-0 flex-1 truncate text-sm font-semibold"
          title="Double click to rename"
          onDoubleClick={actions.startRename ? () => actions.startRename!(note.id, side) : undefined}
        >
          {textOf(note.name)}
        </span>
      )}
      {children}
    </div>
  );
}

export const SourceCard = memo(function SourceCard({ note, assigned, renaming, actions }: { note: Note; assigned: boolean; renaming: boolean; actions: CardActions }) {
  return (
    <Card
      note={note}
      side="source"
      renaming={renaming}
      actions={actions}
      className={`flex cursor-grab items-center gap-2 rounded-xl border p-3 shadow-sm ${
        assigned ? 'border-slate-200 bg-slate-100 text-slate-500 opacity-50' : 'border-slate-100 bg-white text-slate-700 hover:border-amber-300'
      }`}
    >
      <MoveHorizontal size={14} className="shrink-0 text-slate-300" />
    </Card>
  );
});

export const BucketCard = memo(function BucketCard({ note, renaming, actions }: { note: Note; renaming: boolean; actions: CardActions }) {
  return (
    <Card
      note={note}
      side="bucket"
      renaming={renaming}
      actions={actions}
      className="flex cursor-grab items-center gap-2 rounded-xl border border-slate-100 bg-white p-3 text-slate-700 shadow-sm"
    >
      <button
        type="button"
        aria-label="Remove from bucket"
        title="Remove from bucket"
        onClick={(e) => {
          e.stopPropagation();
          actions.remove(note.id);
        }}
        className="shrink-0 rounded-lg p-1 text-slate-300 hover:bg-red-50 hover:text-red-500"
      >
        <X size={14} />
      </button>
    </Card>
  );
});
