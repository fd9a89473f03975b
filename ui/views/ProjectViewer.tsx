import { memo, useCallback, useDeferredValue, useMemo, useRef, useState, type DragEvent } from 'react';
import { ArrowLeft, ChevronLeft, ClipboardCheck, Database, Search, Sparkles } from 'lucide-react';
import type { MasteryLevel, Note } from '../model';
import { carriesConcept, droppedConcept } from './conceptDrag';
import { AUDIT_ICON_SIZE, BUCKET_ICON_SIZE, MASTERY_BUCKETS, type MasteryBucket } from './masteryBuckets';
import { renderKnowledgeAuditor, type AuditorMode, type RenderAuditor } from './projectAuditor';
import { createProjectHoverStore, HoverCard, useCardHover } from './projectHover';
import { ProjectTopicPie } from './ProjectTopicPie';
import { SearchField } from './SearchField';
import { BucketCard, SourceCard, type CardActions } from './ProjectViewerCards';
import { useGrowingLimit } from './useGrowingLimit';
import { OUTGOING_BOX, useOutgoingLists } from './useOutgoingLists';
import { assigned, assignmentsOf, bucketNotes, searchSource, sourceIndex, textOf, topicDistribution, unassigned } from './projectViewerModel';

const noteId = (note: Note) => note.id;
const CARD_BOX = 'flex shrink-0 flex-col gap-2';

/**
 * Source cards mounted at a time: enough to reach past the margin at which the list mounts
 * more (useGrowingLimit) in a list up to about 1,400 px tall, so the cards of a new search are
 * built once, not a batch and then at once another.
 */
export const SOURCE_BATCH = 40;

export interface ProjectViewerProps {
  project: Note;
  /** The state's notes map itself. */
  allNotes: Record<string, Note>;
  onBack: () => void;
  onUpdateProject: (project: Note) => void;
  onRenameNote?: (id: string, name: string) => void;
  enableAI: boolean;
  apiKey: string;
  /** Where the live assessment sends the user for a key when no hosting page offers key selection. */
  onOpenSettings?: () => void;
  /** Renders the live assessment; the one in ui/dialogs by default. */
  auditor?: RenderAuditor;
}

interface BucketProps {
  bucket: MasteryBucket;
  notes: Note[];
  dragging: boolean;
  /** The card under rename, as its side and note id ("bucket:" + id), or null. */
  renamingCard: string | null;
  actions: CardActions;
  /** A drop on the column, with the note id that the drag carries (null for anything but a card). */
  onDrop: (level: MasteryLevel, noteId: string | null) => void;
  onAudit: (mode: AuditorMode) => void;
}

// Its own component, so a key in the search, which changes no bucket, renders none of them.
const Bucket = memo(function Bucket({ bucket, notes, dragging, renamingCard, actions, onDrop, onAudit }: BucketProps) {
  const { icon: Icon, aiIcon: AiIcon } = bucket;
  // A drop must always be taken here: left to the browser, a file dropped from the desktop
  // would replace the whole page with itself.
  const take = (e: DragEvent) => e.preventDefault();
  return (
    <section
      data-bucket={bucket.id}
      onDragOver={(e) => {
        take(e);
        if (carriesConcept(e.dataTransfer)) e.dataTransfer.dropEffect = 'move';
      }}
      onDrop={(e) => {
        take(e);
        onDrop(bucket.id, droppedConcept(e.dataTransfer));
      }}
      className={`@container flex min-h-[400px] min-w-0 flex-col rounded-3xl border-2 border-dashed transition-colors ${
        dragging ? 'border-indigo-400 bg-indigo-50/40' : 'border-slate-200 bg-white/40'
      }`}
    >
      {/* The head wraps by the column's own width: the audit button takes a line of its own, and
          in a narrow column the label goes under its icon rather than out of the head. */}
      <div className={`m-1.5 flex flex-wrap items-center gap-2 rounded-2xl border p-2.5 @max-[9rem]:m-1 @max-[9rem]:flex-col @max-[9rem]:items-start @max-[9rem]:p-1.5 @[15rem]:gap-3 @[15rem]:p-3 ${bucket.color}`}>
        <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-white shadow-sm @[15rem]:h-9 @[15rem]:w-9 @[15rem]:rounded-xl">
          <Icon size={BUCKET_ICON_SIZE} />
        </span>
        <div className="max-w-full flex-1 whitespace-nowrap [overflow-wrap:anywhere] @max-[9rem]:whitespace-normal">
          <h3 className="text-sm font-black uppercase tracking-wide @max-[9rem]:text-xs @max-[9rem]:tracking-normal @[15rem]:tracking-wider">{bucket.label}</h3>
          <p className="text-[10px] font-semibold opacity-80">{bucket.sub}</p>
        </div>
        {notes.length > 0 && (
          <button
            type="button"
            onClick={() => onAudit(bucket.id)}
            className="flex max-w-full shrink-0 items-center gap-1 rounded-lg bg-white px-2 py-1 text-[10px] font-bold shadow-sm hover:shadow"
          >
            <AiIcon size={AUDIT_ICON_SIZE} />
            {bucket.aiBtn}
          </button>
        )}
      </div>
      <div className="flex flex-col gap-2 p-3">
        {notes.map((note) => (
          <BucketCard key={note.id} note={note} renaming={renamingCard === `bucket:${note.id}`} actions={actions} />
        ))}
      </div>
    </section>
  );
});

/** The workspace of one delivery project: its source atomics sorted into three mastery buckets. */
export function ProjectViewer({
  project,
  allNotes,
  onBack,
  onUpdateProject,
  onRenameNote,
  enableAI,
  apiKey,
  onOpenSettings,
  auditor = renderKnowledgeAuditor,
}: ProjectViewerProps) {
  const [search, setSearch] = useState('');
  const [dragging, setDragging] = useState(false);
  const [panelOpen, setPanelOpen] = useState(true);
  const [mapShown, setMapShown] = useState(false);
  // One card at a time: a note shown both in the source list and in a bucket is renamed on the card clicked.
  const [renamingCard, setRenamingCard] = useState<string | null>(null);
  const [auditMode, setAuditMode] = useState<AuditorMode | null>(null);
  const [hover] = useState(createProjectHoverStore);
  const root = useRef<HTMLDivElement>(null);
  useCardHover(hover, root);

  // The field shows each key at once; the list, its chart and the test's atomics follow the
  // deferred text, so a long list is built after the key is drawn and a newer key replaces it.
  const listedSearch = useDeferredValue(search);
  const index = useMemo(() => sourceIndex(project, allNotes), [project.linkedNoteIds, allNotes]);
  const source = useMemo(() => searchSource(index, listedSearch), [index, listedSearch]);
  const topics = useMemo(() => topicDistribution(source), [source]);
  const sourceList = useRef<HTMLDivElement>(null);
  const { limit, more, sentinel } = useGrowingLimit(source.length, SOURCE_BATCH, listedSearch, sourceList);
  const mounted = more ? source.slice(0, limit) : source;
  const boxes = useOutgoingLists(listedSearch, mounted, noteId);
  const assignments = assignmentsOf(project);
  const buckets = useMemo(
    () => MASTERY_BUCKETS.map((b) => bucketNotes(project, allNotes, b.id)),
    [project.assignments, allNotes],
  );

  // Handlers read the latest render through a ref, so the one actions object stays stable.
  const latest = useRef({ project, allNotes, onUpdateProject, onRenameNote });
  latest.current = { project, allNotes, onUpdateProject, onRenameNote };
  const canRename = Boolean(onRenameNote);
  const actions = useMemo<CardActions>(
    () => ({
      dragStart() {
        // The dragged card may land elsewhere or leave its column: after the drag the hover
        // card waits for the pointer to be over a card again.
        hover.leave();
        setDragging(true);
      },
      dragEnd() {
        setDragging(false);
      },
      startRename: canRename ? (id, side) => setRenamingCard(`${side}:${id}`) : undefined,
      submitRename(id, text) {
        const name = text.trim();
        const rename = latest.current.onRenameNote;
        if (!name || !rename) return false;
        rename(id, name);
        setRenamingCard(null);
        return true;
      },
      cancelRename: () => setRenamingCard(null),
      remove: (id) => latest.current.onUpdateProject(unassigned(latest.current.project, id)),
    }),
    [hover, canRename],
  );

  // The dragged note is the one the drop carries; a drop that carries none came from elsewhere.
  const dropOn = useCallback((level: MasteryLevel, id: string | null) => {
    if (id === null || !Object.hasOwn(latest.current.allNotes, id)) return;
    setDragging(false);
    latest.current.onUpdateProject(assigned(latest.current.project, id, level));
  }, []);

  const sourceCard = (note: Note) => (
    <SourceCard key={note.id} note={note} assigned={Object.hasOwn(assignments, note.id)} renaming={renamingCard === `source:${note.id}`} actions={actions} />
  );

  const openAudit = useCallback(
    (mode: AuditorMode) => {
      hover.leave();
      setAuditMode(mode);
    },
    [hover],
  );
  const auditNotes = auditMode === null ? [] : auditMode === 'test' ? source : buckets[MASTERY_BUCKETS.findIndex((b) => b.id === auditMode)];

  return (
    <div ref={root} className="flex h-full min-h-0 flex-col gap-6">
      {/* The two halves share a line while both fit whole; otherwise the controls go under the title. */}
      <div className="flex flex-wrap items-center justify-between gap-4 rounded-3xl border border-slate-100 bg-white p-4 shadow-sm">
        <div className="flex min-w-0 max-w-full items-center gap-4">
          <button type="button" aria-label="Back" title="Back" onClick={() => onBack()} className="rounded-xl p-2 text-slate-600 hover:bg-slate-100">
            <ArrowLeft size={20} />
          </button>
          <div className="min-w-0">
            <h2 className="truncate text-xl font-black text-slate-800">{textOf(project.name)}</h2>
            <p className="whitespace-nowrap text-[10px] font-bold uppercase tracking-widest text-emerald-600">D - Project Delivery Node</p>
          </div>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <button
            type="button"
            onClick={() => openAudit('test')}
            disabled={source.length === 0}
            className="flex items-center gap-2 rounded-xl bg-amber-500 px-4 py-2 text-sm font-bold text-white shadow-sm hover:bg-amber-600 disabled:opacity-50"
          >
            <ClipboardCheck size={16} /> Test Intelligence
          </button>
          <button
            type="button"
            onClick={() => setMapShown((s) => !s)}
            aria-pressed={mapShown}
            className={`flex items-center gap-2 rounded-xl border px-4 py-2 text-sm font-bold ${
              mapShown ? 'border-emerald-600 bg-emerald-600 text-white' : 'border-slate-200 bg-white text-slate-700 hover:bg-slate-50'
            }`}
          >
            <Sparkles size={16} /> {mapShown ? 'Close Stats' : 'Intelligence'}
          </button>
          <label className="flex items-center gap-2 rounded-xl border border-slate-200 bg-slate-50 px-3 py-2 focus-within:border-emerald-400 focus-within:ring-2 focus-within:ring-emerald-100">
            <Search size={16} className="text-slate-400" />
            <SearchField value={search} onSearch={setSearch} placeholder="Search atomics..." className="h-5 w-40 bg-transparent text-sm outline-none contain-strict" />
          </label>
        </div>
      </div>

      <div className="flex min-h-0 flex-1 flex-col gap-6 lg:flex-row">
        <aside
          data-testid="source-panel"
          data-open={panelOpen}
          className={`flex shrink-0 flex-col rounded-3xl border border-slate-100 bg-white shadow-sm ${
            panelOpen ? 'h-1/3 min-h-56 lg:h-auto lg:min-h-0 lg:w-64 xl:w-80' : 'h-14 lg:h-auto lg:w-16'
          }`}
        >
          {panelOpen ? (
            <div className="flex items-center justify-between gap-2 border-b border-slate-100 p-4">
              <h3 className="flex items-center gap-2 text-sm font-bold text-slate-800">
                <Database size={16} className="hidden text-amber-500 lg:block" /> Source Atomics
              </h3>
              <button type="button" aria-label="Collapse source panel" title="Collapse source panel" onClick={() => setPanelOpen(false)} className="rounded-lg p-1 text-slate-400 hover:bg-slate-100">
                <ChevronLeft size={16} className="hidden lg:block" />
              </button>
            </div>
          ) : (
            <button type="button" aria-label="Open source panel" title="Open source panel" onClick={() => setPanelOpen(true)} className="flex h-full w-full items-start justify-center p-4 text-amber-500">
              <Database size={20} className="hidden lg:block" />
            </button>
          )}
          {panelOpen && (
            <div ref={sourceList} className="custom-scrollbar flex min-h-0 flex-1 flex-col gap-2 relative overflow-y-auto p-3 contain-strict" data-testid="source-list">
              {mapShown && (
                <div className="rounded-2xl border border-rose-100 bg-rose-50 p-4" data-testid="subject-map">
                  <p className="text-[10px] font-bold uppercase tracking-widest text-rose-500">Subject Map</p>
                  {source.length > 0 && <ProjectTopicPie data={topics.data} />}
                </div>
              )}
              {/* One array, so the box that held the list keeps its cards as it turns hidden. */}
              {[
                ...boxes.outgoing.map((list) => (
                  <div key={list.id} aria-hidden data-outgoing className={`${CARD_BOX} ${OUTGOING_BOX}`}>
                    {list.items.map(sourceCard)}
                  </div>
                )),
                <div key={boxes.id} className={CARD_BOX}>
                  {mounted.map(sourceCard)}
                </div>,
              ]}
              {/* Stays when all is mounted: taking it out would cost the frame what taking a card out does. */}
              <div ref={sentinel} aria-hidden className="h-px shrink-0" data-testid="more-atomics" />
            </div>
          )}
        </aside>

        <div className="grid min-h-0 flex-1 grid-cols-1 gap-4 md:grid-cols-3">
          {MASTERY_BUCKETS.map((bucket, i) => (
            <Bucket
              key={bucket.id}
              bucket={bucket}
              notes={buckets[i]}
              dragging={dragging}
              renamingCard={renamingCard}
              actions={actions}
              onDrop={dropOn}
              onAudit={openAudit}
            />
          ))}
        </div>
      </div>

      <HoverCard store={hover} notes={allNotes} hidden={dragging || auditMode !== null} />

      {auditMode !== null &&
        auditor({
          mode: auditMode,
          notes: auditNotes,
          projectName: textOf(project.name),
          metadata: { atomicCount: source.length, notableField: topics.notableField },
          enableAI,
          apiKey,
          onClose: () => setAuditMode(null),
          onOpenSettings,
        })}
    </div>
  );
}
