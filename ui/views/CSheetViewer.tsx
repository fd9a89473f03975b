import { useMemo, useState } from 'react';
import { ArrowLeft, CircleHelp, Layers, Maximize2, Monitor, Send, Target } from 'lucide-react';
import type { CSheet, MediaResource, Note } from '../model';
import { browserOpening, createTreeBuilder, notesById, viewedSheet } from './csheetViewerModel';
import { PreviewOverlay } from './CSheetViewerPreview';
import { BlockNode } from './CSheetViewerTree';
import { mediaCardIcon } from './mediaIcons';
import { createPointedStore } from './pointedStore';
import { useGrowingLimit } from './useGrowingLimit';
import { defaultViewerHost, useLocalPreview, type ViewerHost } from './useLocalPreview';

/** Tree rows (block cards and concept rows) mounted at a time. */
export const TREE_ROW_BATCH = 300;

export interface CSheetViewerProps {
  csheet: CSheet;
  allNotes: Note[];
  onBack: () => void;
  /** The host's file read and opener; the real ones through the command layer by default. */
  host?: ViewerHost;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The read-only page of one stored protocol. */
export function CSheetViewer({ csheet, allNotes, onBack, host = defaultViewerHost }: CSheetViewerProps) {
  const sheet = useMemo(() => viewedSheet(csheet), [csheet]);
  const builder = useMemo(() => createTreeBuilder(sheet.blocks, notesById(allNotes)), [sheet.blocks, allNotes]);
  const [pointer] = useState(createPointedStore);
  // Built one row past what is mounted, so the view knows whether there is more to mount.
  const rowsBeyond = (limit: number) => {
    builder.extend(limit + 1);
    return builder.rows();
  };
  const { limit, more, sentinel } = useGrowingLimit(rowsBeyond, TREE_ROW_BATCH, csheet.id);
  const tree = builder.roots;
  const [previewed, setPreviewed] = useState<MediaResource | null>(null);
  const preview = useLocalPreview(previewed, host);

  const choose = (resource: MediaResource) => {
    console.log('Opening preview for:', resource);
    setPreviewed(resource);
  };
  const opening = previewed && browserOpening(previewed, host.isActive());
  const openInBrowser = () => {
    if (opening?.by === 'tab') return host.openTab(opening.address);
    // Not awaited, and the host's refusal (a local path) is nobody's business here.
    if (opening?.by === 'host') host.open(opening.path).catch(() => {});
  };

  return (
    <div className="mx-auto max-w-4xl">
      <div className="space-y-6" inert={previewed !== null}>
        <div className="flex items-center gap-4">
          <button
            type="button"
            onClick={() => onBack()}
            aria-label="Back"
            title="Back"
            className="rounded-xl border border-slate-200 bg-white p-2 text-slate-600 shadow-sm hover:bg-slate-50"
          >
            <ArrowLeft size={20} />
          </button>
          <div className="min-w-0">
            <h2 className="truncate text-2xl font-black text-slate-800">{sheet.name}</h2>
            <p className="text-[10px] font-bold uppercase tracking-widest text-red-500">C-Sheet Control Node</p>
          </div>
        </div>

        <div className="grid grid-cols-1 gap-6 lg:grid-cols-3">
          <div className="space-y-6">
            <section className="rounded-3xl border border-slate-100 bg-white p-6 shadow-sm" data-testid="intent-card">
              <p className="flex items-center gap-2 text-[10px] font-bold uppercase tracking-widest text-slate-400">
                <Target size={14} className="text-red-500" /> Intent Description
              </p>
              <p className="mt-3 italic text-slate-700" data-testid="statement">
                &quot;{sheet.statement}&quot;
              </p>
              <p className="mt-4 text-[10px] font-bold uppercase tracking-widest text-slate-400">Mission</p>
              <p className="text-sm text-slate-700">{sheet.mission}</p>
              <p className="mt-3 text-[10px] font-bold uppercase tracking-widest text-slate-400">Vision</p>
              <p className="text-sm text-slate-700">{sheet.vision}</p>
              <p className="mt-4 flex items-center gap-2 text-[10px] font-bold uppercase tracking-widest text-slate-400">
                <CircleHelp size={14} /> The 5 Whys
              </p>
              <ol className="mt-2 space-y-2">
                {sheet.questions.map((q, i) => (
                  <li key={i} className="text-sm" data-testid="why">
                    <p className="font-semibold text-slate-700">Q: {q.question}</p>
                    <p className="text-slate-500">A: {q.answer || '...'}</p>
                  </li>
                ))}
              </ol>
            </section>

            <section className="rounded-3xl bg-emerald-600 p-6 text-white shadow-lg" data-testid="delivery-card">
              <p className="flex items-center gap-2 text-sm font-bold">
                <Send size={16} /> Delivery Project
              </p>
              <p className="mt-2 text-lg font-black">{sheet.deliveryName || 'Unassigned'}</p>
              <p className="text-xs text-emerald-100">Status: Initialized</p>
            </section>

            {sheet.media.length > 0 && (
              <section className="rounded-3xl bg-slate-900 p-6 text-white shadow-lg" data-testid="media-card">
                <p className="flex items-center gap-2 text-sm font-bold">
                  <Monitor size={16} /> Attached Media
                </p>
                <ul className="mt-3 space-y-2">
                  {sheet.media.map((resource, i) => {
                    const Icon = mediaCardIcon(resource.type);
                    return (
                      <li key={`${text(resource.id)}:${i}`}>
                        <button
                          type="button"
                          onClick={() => choose(resource)}
                          className="flex w-full items-center gap-3 rounded-xl bg-white/5 p-3 text-left hover:bg-white/10"
                          data-media-type={text(resource.type)}
                        >
                          <Icon size={18} className="shrink-0 text-slate-300" />
                          <span className="min-w-0 flex-1">
                            <span className="block truncate text-sm font-bold">{text(resource.name)}</span>
                            <span className="block truncate text-[10px] text-slate-400">{text(resource.path)}</span>
                          </span>
                          <Maximize2 size={14} className="shrink-0 text-slate-400" />
                        </button>
                      </li>
                    );
                  })}
                </ul>
              </section>
            )}
          </div>

          <section className="space-y-4 lg:col-span-2" data-testid="structure">
            <div className="flex items-center justify-between gap-3">
              <h3 className="flex items-center gap-2 font-bold text-slate-800">
                <Layers size={18} className="text-blue-500" /> Structure Hierarchy
              </h3>
              <span className="rounded-full bg-blue-50 px-3 py-1 text-xs font-bold text-blue-600" data-testid="root-count">
                {sheet.blocks.length} Root Blocks
              </span>
            </div>
            {sheet.blocks.length === 0 ? (
              <div className="flex flex-col items-center justify-center gap-3 rounded-3xl border-2 border-dashed border-slate-200 p-12 text-slate-400">
                <Layers size={48} className="text-slate-200" />
                <p className="text-sm font-bold">No Blocks Connected</p>
              </div>
            ) : (
              <div className="space-y-4" data-testid="block-tree">
                {tree
                  .filter((node) => node.start < limit)
                  .map((node, i) => (
                    <BlockNode key={`${node.note.id}:${i}`} node={node} pointer={pointer} limit={limit} />
                  ))}
                {more && <div ref={sentinel} aria-hidden className="h-px" data-testid="more-rows" />}
              </div>
            )}
          </section>
        </div>
      </div>

      {previewed && (
        <PreviewOverlay resource={previewed} preview={preview} onClose={() => setPreviewed(null)} onOpenInBrowser={opening ? openInBrowser : undefined} />
      )}
    </div>
  );
}
