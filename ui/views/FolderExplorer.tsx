import { useEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { Check, ChevronRight, Columns2, Folder, FolderPlus, Info, LayoutGrid, List, Plus, X } from 'lucide-react';
import type { ComponentType, Note } from '../model';
import { explorerLook } from './explorerLook';
import { createHoverStore, useHover, type HoverStore } from './explorerHover';
import {
  breadcrumb,
  DETAIL_CARD_WIDTH,
  detailCardPosition,
  lastSegment,
  parentPath,
  renamedFolderPath,
  segmentLabel,
  shownNotes,
  subFolders,
  type ExplorerLayout,
} from './explorerModel';
import { FolderCard, FolderRenameField, NoteGroup, ParentCard, type DropTargetHandlers, type NoteCardActions } from './FolderExplorerCards';
import { useGrowingLimit } from './useGrowingLimit';

export interface FolderExplorerProps {
  notes: Note[];
  folders: string[];
  component: ComponentType;
  currentPath: string;
  onPathChange: (path: string) => void;
  onArchive: (id: string) => void;
  onDelete: (id: string) => void;
  onMoveNote?: (id: string, folder: string) => void;
  onAddFolder: (path: string) => void;
  onRenameFolder: (oldPath: string, newPath: string) => void;
  onRenameNote?: (id: string, name: string) => void;
  onAddNote?: (folder: string) => void;
  onEditNote?: (id: string) => void;
}

/** The delay lets the browser take its drag picture of the card before the card fades. */
const DRAGGED_MARK_DELAY_MS = 50;

/**
 * Note cards are mounted in batches as the end of the list nears the screen: a folder of
 * thousands of notes would otherwise take seconds to build and lay out before anything
 * shows. 48 fills whole rows in every layout (2, 3, 4 and 6 columns); the next batch follows at once
 * when the screen is taller than the first.
 */
export const CARD_BATCH = 48;

const LAYOUT_CLASSES: Record<ExplorerLayout, string> = {
  GRID: 'grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4',
  LIST: 'flex flex-col gap-2',
  COMPACT: 'grid grid-cols-2 gap-3 md:grid-cols-4 lg:grid-cols-6',
};

const LAYOUT_BUTTONS: { layout: ExplorerLayout; title: string; Icon: typeof LayoutGrid; active: string }[] = [
  { layout: 'GRID', title: 'Grid View', Icon: LayoutGrid, active: 'bg-slate-200 text-slate-800' },
  { layout: 'LIST', title: 'List View', Icon: List, active: 'bg-slate-200 text-slate-800' },
  { layout: 'COMPACT', title: 'Compact View', Icon: Columns2, active: 'bg-indigo-600 text-white' },
];

export function FolderExplorer(props: FolderExplorerProps) {
  const { notes, folders, component, currentPath } = props;
  // Handlers read the latest properties through this ref, so they stay the same objects
  // across renders and the memoised note cards re-render only when their own note changes.
  const latest = useRef(props);
  latest.current = props;

  const [newFolderOpen, setNewFolderOpen] = useState(false);
  const [newFolderText, setNewFolderText] = useState('');
  const [renamingFolder, setRenamingFolder] = useState<string | null>(null);
  const [folderRenameText, setFolderRenameText] = useState('');
  const [layout, setLayout] = useState<ExplorerLayout>('GRID');
  const [renamingNoteId, setRenamingNoteId] = useState<string | null>(null);
  const [noteRenameText, setNoteRenameText] = useState('');
  const [draggedId, setDraggedId] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);

  const draggingId = useRef<string | null>(null);
  const dragging = useRef(false);
  const markTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const noteRename = useRef({ id: null as string | null, text: '' });
  noteRename.current = { id: renamingNoteId, text: noteRenameText };

  const [hover] = useState<HoverStore>(createHoverStore);

  const shown = useMemo(() => shownNotes(notes, component, currentPath), [notes, component, currentPath]);
  const subs = useMemo(() => subFolders(folders, currentPath), [folders, currentPath]);
  const shownById = useMemo(() => new Map(shown.map((n) => [n.id, n])), [shown]);
  useEffect(() => {
    const { noteId } = hover.get();
    if (noteId !== null && !shownById.has(noteId)) hover.leave();
  }, [hover, shownById]);
  const parent = parentPath(currentPath);
  const look = explorerLook(component);

  const folderKey = `${component}\u0000${currentPath}`;
  const { limit, more, sentinel } = useGrowingLimit(shown.length, CARD_BATCH, folderKey);
  const groups = useMemo(() => {
    const mounted = more ? shown.slice(0, limit) : shown;
    const out: Note[][] = [];
    for (let i = 0; i < mounted.length; i += CARD_BATCH) out.push(mounted.slice(i, i + CARD_BATCH));
    return out;
  }, [shown, more, limit]);

  const [actions] = useState(() => {
    const endDrag = () => {
      clearTimeout(markTimer.current);
      draggingId.current = null;
      dragging.current = false;
      setDraggedId(null);
      setDropTarget(null);
    };
    const endNoteRename = () => {
      setRenamingNoteId(null);
      setNoteRenameText('');
    };
    const cardActions: NoteCardActions = {
      // A card's own actions take the note away or cover it, and a card that leaves the list
      // gets no mouse-leave: the detail card would float on over empty space.
      open: (id) => {
        hover.leave();
        latest.current.onEditNote?.(id);
      },
      startRename: (note) => {
        setRenamingNoteId(note.id);
        setNoteRenameText(note.name);
      },
      renameText: setNoteRenameText,
      submitRename: () => {
        const { id, text } = noteRename.current;
        const name = text.trim();
        const rename = latest.current.onRenameNote;
        if (!id || !name || !rename) return;
        rename(id, name);
        endNoteRename();
      },
      cancelRename: endNoteRename,
      archive: (id) => {
        hover.leave();
        latest.current.onArchive(id);
      },
      remove: (id) => {
        hover.leave();
        latest.current.onDelete(id);
      },
      dragStart: (e, id) => {
        e.dataTransfer.setData('text/plain', id);
        e.dataTransfer.effectAllowed = 'move';
        draggingId.current = id;
        dragging.current = true;
        clearTimeout(markTimer.current);
        markTimer.current = setTimeout(() => setDraggedId(id), DRAGGED_MARK_DELAY_MS);
      },
      dragEnd: endDrag,
      pointer: (id, x, y) => hover.point(id, x, y),
      leave: () => hover.leave(),
    };
    return { cardActions, endDrag };
  });

  useEffect(() => {
    // While a note is dragged every element accepts it, so the drop must be cancelled
    // window-wide too: otherwise a drop outside the targets pastes the note's id into a
    // text field or hands it to the page as dropped text.
    const onDragOver = (e: globalThis.DragEvent) => {
      if (dragging.current) e.preventDefault();
    };
    const onDrop = (e: globalThis.DragEvent) => {
      if (!dragging.current) return;
      e.preventDefault();
      // A card that the drop moved or archived has left the list and gets no drag end;
      // clear after the drop's own handlers have read the remembered id.
      setTimeout(actions.endDrag, 0);
    };
    window.addEventListener('dragover', onDragOver);
    window.addEventListener('drop', onDrop, true);
    return () => {
      window.removeEventListener('dragover', onDragOver);
      window.removeEventListener('drop', onDrop, true);
      clearTimeout(markTimer.current);
    };
  }, [actions]);

  const dropTargetFor = (path: string): DropTargetHandlers => {
    const accept = (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = 'move';
      setDropTarget(path);
    };
    return {
      onDragOver: accept,
      onDragEnter: accept,
      onDragLeave: (e) => {
        // Moving onto a child of the target is no leave.
        if (e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget)) return;
        setDropTarget((t) => (t === path ? null : t));
      },
      onDrop: (e) => {
        e.preventDefault();
        e.stopPropagation();
        const id = e.dataTransfer.getData('text/plain') || draggingId.current;
        const move = latest.current.onMoveNote;
        if (id && move) move(id, path);
        setDropTarget(null);
        setDraggedId(null);
        draggingId.current = null;
      },
    };
  };

  const go = (path: string) => {
    setNewFolderOpen(false);
    setRenamingFolder(null);
    setFolderRenameText('');
    props.onPathChange(path);
  };

  const submitNewFolder = () => {
    const name = newFolderText.trim();
    if (!name) return;
    props.onAddFolder(`${currentPath}/${name}`);
    setNewFolderText('');
    setNewFolderOpen(false);
  };

  const endFolderRename = () => {
    setRenamingFolder(null);
    setFolderRenameText('');
  };
  const submitFolderRename = () => {
    if (!renamingFolder || !folderRenameText.trim()) return;
    props.onRenameFolder(renamingFolder, renamedFolderPath(renamingFolder, folderRenameText));
    endFolderRename();
  };

  const onNewFolderKey = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      submitNewFolder();
    }
  };

  return (
    <div className="space-y-6">
      <header className="flex flex-col gap-4 sm:flex-row sm:items-center sm:justify-between">
        <div className="flex items-center gap-4">
          <span className={`flex h-12 w-12 items-center justify-center rounded-2xl border border-slate-100 bg-white shadow-sm ${look.iconClass}`}>
            <look.Icon size={22} />
          </span>
          <div className="min-w-0">
            <h2 className="text-xl font-black text-slate-800">{look.heading}</h2>
            <nav className="mt-1 flex flex-wrap items-center gap-1 text-[10px] font-bold uppercase tracking-wider text-slate-400" aria-label="Breadcrumb">
              {breadcrumb(currentPath, component).map((crumb, i) => (
                <span key={crumb.path} className="flex items-center gap-1">
                  {i > 0 && <ChevronRight size={10} />}
                  <button type="button" onClick={() => go(crumb.path)} className="uppercase hover:text-indigo-600">
                    {crumb.label}
                  </button>
                </span>
              ))}
            </nav>
          </div>
        </div>
        <div className="flex items-center gap-2">
          <div className="flex rounded-xl border border-slate-200 bg-white p-1">
            {LAYOUT_BUTTONS.map(({ layout: l, title, Icon, active }) => (
              <button
                key={l}
                type="button"
                title={title}
                aria-label={title}
                aria-pressed={layout === l}
                onClick={() => setLayout(l)}
                className={`rounded-lg p-1.5 transition-colors ${layout === l ? active : 'text-slate-400 hover:text-slate-600'}`}
              >
                <Icon size={16} />
              </button>
            ))}
          </div>
          <button
            type="button"
            onClick={() => setNewFolderOpen(true)}
            title="New Folder"
            aria-label="New Folder"
            className="flex items-center gap-2 rounded-xl border border-slate-200 bg-white px-3 py-2 text-sm font-bold text-slate-600 hover:bg-slate-50"
          >
            <FolderPlus size={16} />
            <span className="hidden lg:inline">New Folder</span>
          </button>
          {props.onAddNote && (
            <button
              type="button"
              onClick={() => latest.current.onAddNote?.(currentPath)}
              className={`flex items-center gap-1 rounded-xl px-4 py-2 text-sm font-bold text-white shadow-sm ${look.addClass}`}
            >
              <Plus size={16} /> Add {look.noun}
            </button>
          )}
        </div>
      </header>

      <div className={LAYOUT_CLASSES[layout]} data-testid="explorer-items" data-layout={layout}>
        {parent !== null && (
          <ParentCard label={segmentLabel(lastSegment(parent), component)} highlighted={dropTarget === parent} drop={dropTargetFor(parent)} />
        )}
        {newFolderOpen && (
          <div className="flex h-fit items-center gap-2 rounded-2xl border-2 border-dashed border-indigo-300 bg-indigo-50/50 p-3">
            <Folder size={20} className="shrink-0 text-indigo-500" />
            <input
              autoFocus
              value={newFolderText}
              onChange={(e) => setNewFolderText(e.target.value)}
              onKeyDown={onNewFolderKey}
              placeholder="Folder name..."
              className="min-w-0 flex-1 rounded-md border border-indigo-200 bg-white px-2 py-1 text-sm outline-none focus:ring-2 focus:ring-indigo-200"
            />
            <button type="button" aria-label="Create Folder" title="Create Folder" onClick={submitNewFolder} className="rounded-md p-1 text-emerald-600 hover:bg-emerald-50">
              <Check size={16} />
            </button>
            <button type="button" aria-label="Close" title="Close" onClick={() => setNewFolderOpen(false)} className="rounded-md p-1 text-slate-400 hover:bg-slate-100">
              <X size={16} />
            </button>
          </div>
        )}
        {subs.map((path) => (
          <FolderCard
            key={path}
            path={path}
            name={lastSegment(path)}
            look={look}
            highlighted={dropTarget === path}
            onOpen={go}
            onStartRename={(p) => {
              setRenamingFolder(p);
              setFolderRenameText(lastSegment(p));
            }}
            drop={dropTargetFor(path)}
            rename={
              renamingFolder === path ? (
                <FolderRenameField value={folderRenameText} onChange={setFolderRenameText} onSubmit={submitFolderRename} onCancel={endFolderRename} />
              ) : null
            }
          />
        ))}
        {groups.map((group, i) => (
          <NoteGroup
            key={i}
            notes={group}
            layout={layout}
            look={look}
            canRename={props.onRenameNote !== undefined}
            renamingId={renamingNoteId}
            renameText={noteRenameText}
            draggedId={draggedId}
            actions={actions.cardActions}
          />
        ))}
      </div>
      {more && <div ref={sentinel} aria-hidden className="h-px" data-testid="more-notes" />}

      <DetailCard hover={hover} notes={shownById} suppressed={draggedId !== null} />
    </div>
  );
}

function DetailCard({ hover, notes, suppressed }: { hover: HoverStore; notes: Map<string, Note>; suppressed: boolean }) {
  const { noteId, x, y } = useHover(hover);
  const note = noteId ? notes.get(noteId) : undefined;
  if (!note || suppressed) return null;
  const { left, top } = detailCardPosition(x, y, window.innerWidth, window.innerHeight);
  return createPortal(
    <div
      role="tooltip"
      data-testid="detail-card"
      className="pointer-events-none fixed z-[1000] rounded-2xl bg-slate-900 p-5 text-white shadow-2xl"
      style={{ left, top, width: DETAIL_CARD_WIDTH }}
    >
      <p className="flex items-center gap-2 text-[10px] font-bold uppercase tracking-widest text-indigo-300">
        <Info size={12} /> Atomic Detail
      </p>
      <h4 className="mt-2 font-bold">{note.name}</h4>
      <p className="mt-2 line-clamp-4 text-sm text-slate-300">{note.description || 'No detailed description available for this unit.'}</p>
      <div className="mt-3 flex flex-wrap items-center gap-2 border-t border-white/10 pt-3 text-[10px] font-bold text-slate-400">
        <span className="uppercase tracking-wider text-indigo-300">{note.topic || 'General Subject'}</span>
        {(note.tags ?? []).slice(0, 3).map((tag, i) => (
          <span key={`${tag}-${i}`}>#{tag}</span>
        ))}
      </div>
      {note.bibliography && (
        <div className="mt-3 rounded-lg bg-white/5 p-2 font-mono text-[10px] text-slate-300">📖 {note.bibliography}</div>
      )}
    </div>,
    document.body,
  );
}

export default FolderExplorer;
