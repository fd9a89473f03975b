import { memo, useEffect, useRef, type DragEvent, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { Archive, Calendar, Check, ChevronLeft, ChevronRight, FileText, Folder, Pen, Trash2, X } from 'lucide-react';
import type { Note } from '../model';
import type { ExplorerLook } from './explorerLook';
import { cardDate, noteLabels, type ExplorerLayout } from './explorerModel';

/** Stable for the explorer's whole life, so memoised note cards skip renders of the others. */
export interface NoteCardActions {
  open(id: string): void;
  startRename(note: Note): void;
  renameText(text: string): void;
  submitRename(): void;
  cancelRename(): void;
  archive(id: string): void;
  remove(id: string): void;
  dragStart(e: DragEvent, id: string): void;
  dragEnd(): void;
  pointer(id: string, x: number, y: number): void;
  leave(): void;
}

export interface DropTargetHandlers {
  onDragOver(e: DragEvent): void;
  onDragEnter(e: DragEvent): void;
  onDragLeave(e: DragEvent): void;
  onDrop(e: DragEvent): void;
}

const stop = (action: () => void) => (e: MouseEvent) => {
  e.stopPropagation();
  action();
};

function CardButton({ label, onClick, children, danger }: { label: string; onClick: () => void; children: ReactNode; danger?: boolean }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={stop(onClick)}
      className={`rounded-lg p-1.5 text-slate-400 transition-colors hover:bg-slate-100 ${danger ? 'hover:text-red-600' : 'hover:text-indigo-600'}`}
    >
      {children}
    </button>
  );
}

function RenameField({
  value,
  onChange,
  onSubmit,
  onCancel,
  withButtons,
  selectAll,
  className,
}: {
  value: string;
  onChange(text: string): void;
  onSubmit(): void;
  onCancel(): void;
  withButtons: boolean;
  selectAll?: boolean;
  className?: string;
}) {
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    if (selectAll) input.current?.select();
    // Only when the field appears: re-selecting on every keystroke would eat the typing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      onSubmit();
    } else if (e.key === 'Escape') {
      onCancel();
    }
  };
  return (
    <div className={`flex min-w-0 items-center gap-1 ${className ?? ''}`} onClick={(e) => e.stopPropagation()}>
      <input
        ref={input}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
        className="min-w-0 flex-1 rounded-md border border-indigo-300 px-2 py-1 text-sm text-slate-800 outline-none focus:ring-2 focus:ring-indigo-200"
      />
      {withButtons && (
        <>
          <button type="button" aria-label="Confirm" title="Confirm" onClick={stop(onSubmit)} className="rounded-md p-1 text-emerald-600 hover:bg-emerald-50">
            <Check size={14} />
          </button>
          <button type="button" aria-label="Cancel" title="Cancel" onClick={stop(onCancel)} className="rounded-md p-1 text-slate-400 hover:bg-slate-100">
            <X size={14} />
          </button>
        </>
      )}
    </div>
  );
}

export function FolderRenameField(props: { value: string; onChange(t: string): void; onSubmit(): void; onCancel(): void }) {
  return <RenameField {...props} withButtons selectAll className="flex-1" />;
}

function IconBox({ look, size }: { look: ExplorerLook; size: 44 | 40 | 32 }) {
  const box = size === 44 ? 'h-11 w-11' : size === 40 ? 'h-10 w-10' : 'h-8 w-8';
  return (
    <span className={`flex shrink-0 items-center justify-center rounded-xl bg-slate-50 ${box} ${look.iconClass}`}>
      <look.Icon size={size === 32 ? 15 : 20} />
    </span>
  );
}

export interface NoteCardProps {
  note: Note;
  layout: ExplorerLayout;
  look: ExplorerLook;
  canRename: boolean;
  renaming: boolean;
  renameText: string;
  dragged: boolean;
  actions: NoteCardActions;
}

export const NoteCard = memo(function NoteCard({ note, layout, look, canRename, renaming, renameText, dragged, actions }: NoteCardProps) {
  const { id } = note;
  const labels = noteLabels(note);
  const nameField = renaming ? (
    <RenameField
      value={renameText}
      onChange={actions.renameText}
      onSubmit={actions.submitRename}
      onCancel={actions.cancelRename}
      withButtons={layout !== 'COMPACT'}
    />
  ) : null;
  const full = layout !== 'COMPACT';
  const buttons = (
    <div className="flex shrink-0 items-center opacity-0 transition-opacity group-hover:opacity-100 focus-within:opacity-100">
      {full && canRename && (
        <CardButton label="Rename" onClick={() => actions.startRename(note)}>
          <Pen size={14} />
        </CardButton>
      )}
      <CardButton label="Open" onClick={() => actions.open(id)}>
        <FileText size={14} />
      </CardButton>
      {full && (
        <CardButton label="Archive" onClick={() => actions.archive(id)}>
          <Archive size={14} />
        </CardButton>
      )}
      <CardButton label="Delete" onClick={() => actions.remove(id)} danger>
        <Trash2 size={14} />
      </CardButton>
    </div>
  );

  const shell =
    layout === 'GRID'
      ? 'flex-col rounded-2xl p-5'
      : layout === 'LIST'
        ? 'items-center gap-4 rounded-xl px-4 py-3'
        : 'items-center gap-2 rounded-xl p-2.5';
  const mark = dragged ? 'opacity-20 border-indigo-200' : 'border-slate-100 hover:border-indigo-100 hover:shadow-md';

  return (
    <div
      data-note-id={id}
      draggable={!renaming}
      onDragStart={(e) => actions.dragStart(e, id)}
      onDragEnd={actions.dragEnd}
      onClick={() => actions.open(id)}
      onMouseEnter={(e) => actions.pointer(id, e.clientX, e.clientY)}
      onMouseMove={(e) => actions.pointer(id, e.clientX, e.clientY)}
      onMouseLeave={actions.leave}
      className={`group relative flex cursor-grab border bg-white shadow-sm transition-all active:cursor-grabbing ${shell} ${mark}`}
    >
      {layout === 'GRID' && (
        <>
          <div className="flex items-start justify-between">
            <IconBox look={look} size={44} />
            {buttons}
          </div>
          <div className="mt-4 min-w-0">
            {nameField ?? <h4 className="line-clamp-1 font-bold text-slate-800">{note.name}</h4>}
          </div>
          <p className="mt-1 line-clamp-2 h-10 text-sm text-slate-500">{note.description}</p>
          <div className="mt-4 flex items-center justify-between border-t border-slate-50 pt-3">
            <div className="flex items-center gap-1.5">
              {labels.map((label, i) => (
                <span key={`${label}-${i}`} title={label} className="h-2 w-2 rounded-full bg-indigo-400" />
              ))}
              {note.bibliography && (
                <span title="Has Citation" className="text-xs">
                  📖
                </span>
              )}
            </div>
            <span className="flex items-center gap-1 text-[10px] font-bold uppercase text-slate-400">
              <Calendar size={11} /> {cardDate(note.createdAt)}
            </span>
          </div>
        </>
      )}
      {layout === 'LIST' && (
        <>
          <IconBox look={look} size={40} />
          <div className="min-w-0 flex-1">
            {nameField ?? <h4 className="truncate font-bold text-slate-800">{note.name}</h4>}
            <p className="truncate text-sm text-slate-500">{note.description}</p>
          </div>
          <div className="hidden gap-1 lg:flex">
            {labels.map((label, i) => (
              <span key={`${label}-${i}`} className="rounded-md bg-indigo-50 px-2 py-0.5 text-[10px] font-bold text-indigo-600">
                #{label}
              </span>
            ))}
          </div>
          <span className="hidden text-right text-xs text-slate-400 md:block">{cardDate(note.createdAt)}</span>
          {buttons}
        </>
      )}
      {layout === 'COMPACT' && (
        <>
          <IconBox look={look} size={32} />
          <div className="min-w-0 flex-1">{nameField ?? <h4 className="truncate text-xs font-bold text-slate-800">{note.name}</h4>}</div>
          {buttons}
        </>
      )}
    </div>
  );
});

export function ParentCard({ label, highlighted, drop }: { label: string; highlighted: boolean; drop: DropTargetHandlers }) {
  return (
    <div
      data-testid="parent-card"
      {...drop}
      className={`flex h-fit items-center gap-3 rounded-2xl border-2 border-dashed p-4 transition-all ${
        highlighted ? 'scale-[1.02] border-indigo-400 bg-indigo-50' : 'border-slate-200 bg-white/50'
      }`}
    >
      <ChevronLeft size={18} className="text-slate-400" />
      <div className="min-w-0">
        <p className="text-[9px] font-bold uppercase tracking-widest text-slate-400">Move Up To</p>
        <p className="truncate text-sm font-bold text-slate-600">{label}</p>
      </div>
    </div>
  );
}

const FolderIcon = ({ look }: { look: ExplorerLook }) => <Folder size={24} className={`shrink-0 ${look.folderClass}`} />;

export function FolderCard({
  path,
  name,
  look,
  highlighted,
  rename,
  onOpen,
  onStartRename,
  drop,
}: {
  path: string;
  name: string;
  look: ExplorerLook;
  highlighted: boolean;
  rename: ReactNode | null;
  onOpen(path: string): void;
  onStartRename(path: string): void;
  drop: DropTargetHandlers;
}) {
  return (
    <div
      data-folder-path={path}
      {...drop}
      onClick={() => {
        if (!rename) onOpen(path);
      }}
      // Its own height: in a grid row beside a note card it would stretch to that card's.
      className={`group flex h-fit cursor-pointer items-center gap-3 rounded-2xl border p-4 transition-all ${
        highlighted ? 'scale-105 border-indigo-400 bg-indigo-50 shadow-lg' : 'border-slate-100 bg-white shadow-sm hover:shadow-md'
      }`}
    >
      {rename ? (
        <>
          <FolderIcon look={look} />
          {rename}
        </>
      ) : (
        <>
          {/* The folder's name is the card's button for the keyboard: Tab reaches it, and Enter or
              Space clicks it, which the card takes as a click on itself. */}
          <button type="button" data-open-folder className="flex min-w-0 flex-1 items-center gap-3 rounded-lg text-left">
            <FolderIcon look={look} />
            <span className="min-w-0 flex-1 truncate font-bold text-slate-700">{name}</span>
          </button>
          <button
            type="button"
            title="Rename Folder"
            aria-label="Rename Folder"
            onClick={stop(() => onStartRename(path))}
            className="rounded-lg p-1 text-slate-400 opacity-0 transition-opacity hover:bg-slate-100 hover:text-indigo-600 focus:opacity-100 group-hover:opacity-100"
          >
            <Pen size={13} />
          </button>
          <ChevronRight size={16} className="shrink-0 text-slate-300" />
        </>
      )}
    </div>
  );
}

export interface NoteGroupProps {
  notes: Note[];
  layout: ExplorerLayout;
  look: ExplorerLook;
  canRename: boolean;
  renamingId: string | null;
  renameText: string;
  draggedId: string | null;
  actions: NoteCardActions;
}

/** What of the explorer's passing state concerns this group's cards. */
function groupMarks(p: NoteGroupProps): string {
  let marks = '';
  for (const n of p.notes) {
    if (n.id === p.renamingId) marks += `r:${n.id}:${p.renameText}`;
    if (n.id === p.draggedId) marks += `d:${n.id}`;
  }
  return marks;
}

function sameGroup(a: NoteGroupProps, b: NoteGroupProps): boolean {
  if (a.layout !== b.layout || a.look !== b.look || a.canRename !== b.canRename || a.actions !== b.actions) return false;
  if (a.notes.length !== b.notes.length) return false;
  for (let i = 0; i < a.notes.length; i++) if (a.notes[i] !== b.notes[i]) return false;
  return groupMarks(a) === groupMarks(b);
}

/**
 * A run of note cards that renders again only when one of its own notes changed, so that a
 * rename in a folder of thousands of notes does not even walk the other cards. It renders
 * a fragment, so the cards stay direct items of the layout's grid.
 */
export const NoteGroup = memo(function NoteGroup(p: NoteGroupProps) {
  return (
    <>
      {p.notes.map((note) => {
        const renaming = note.id === p.renamingId;
        return (
          <NoteCard
            key={note.id}
            note={note}
            layout={p.layout}
            look={p.look}
            canRename={p.canRename}
            renaming={renaming}
            renameText={renaming ? p.renameText : ''}
            dragged={note.id === p.draggedId}
            actions={p.actions}
          />
        );
      })}
    </>
  );
}, sameGroup);
