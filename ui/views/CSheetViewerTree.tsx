import { memo } from 'react';
import { Database, Info, Layers } from 'lucide-react';
import type { Note } from '../model';
import type { TreeNode } from './csheetViewerModel';
import { useIsPointed, type PointedStore } from './pointedStore';

export const NO_DESCRIPTION = 'No detailed description available.';

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function AssetDetails({ note }: { note: Note }) {
  const description = text(note.description);
  const tags = Array.isArray(note.tags) ? note.tags : [];
  return (
    <div
      data-testid="asset-details"
      className="pointer-events-none absolute left-0 top-full z-50 mt-2 w-64 rounded-2xl bg-slate-900 p-4 text-white shadow-2xl"
    >
      <p className="flex items-center gap-2 text-[10px] font-bold uppercase tracking-widest text-amber-400">
        <Info size={12} /> Asset Details
      </p>
      <p className="mt-2 text-sm font-bold">{text(note.name)}</p>
      {description ? (
        <p className="mt-1 line-clamp-4 text-xs text-slate-300">{description}</p>
      ) : (
        <p className="mt-1 line-clamp-4 text-xs italic text-slate-400">{NO_DESCRIPTION}</p>
      )}
      {tags.length > 0 && (
        <p className="mt-2 flex flex-wrap gap-1">
          {tags.map((tag, i) => (
            <span key={i} className="rounded bg-white/10 px-1.5 py-0.5 text-[10px] text-slate-200">
              #{text(tag)}
            </span>
          ))}
        </p>
      )}
    </div>
  );
}

const AssetRow = memo(function AssetRow({ note, pointer }: { note: Note; pointer: PointedStore }) {
  const pointed = useIsPointed(pointer, note.id);
  return (
    <li
      className="group relative flex items-center gap-2 rounded-xl px-3 py-2 text-sm text-slate-700 hover:bg-amber-50"
      data-asset-id={note.id}
      onMouseEnter={() => pointer.set(note.id)}
      onMouseLeave={() => pointer.set(null)}
    >
      <Database size={14} className="shrink-0 text-amber-500" />
      <span className="min-w-0 flex-1 truncate">{text(note.name)}</span>
      <Info size={14} className="shrink-0 text-slate-300 opacity-0 group-hover:opacity-100" />
      {pointed && <AssetDetails note={note} />}
    </li>
  );
});

interface BlockNodeProps {
  node: TreeNode;
  pointer: PointedStore;
  /** Rows from this place on in the whole tree are not mounted yet. */
  limit: number;
}

const shownPart = ({ node, limit }: BlockNodeProps) => Math.min(Math.max(limit, node.start), node.end);

/** One block card with its concepts, then its sub-blocks one level further in. */
export const BlockNode = memo(
  function BlockNode({ node, pointer, limit }: BlockNodeProps) {
    const { note } = node;
    const assets = node.assets.slice(0, Math.max(0, limit - node.start - 1));
    const children = node.children.filter((c) => c.start < limit);
    return (
      <div className={node.depth > 0 ? 'ml-4 md:ml-6' : ''} data-block-id={note.id} data-depth={node.depth}>
        <div className="rounded-2xl border border-slate-100 bg-white p-4 shadow-sm">
          <div className="flex items-start gap-3">
            <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-blue-500 text-white">
              <Layers size={16} />
            </span>
            <div className="min-w-0">
              <p className="font-bold text-slate-800">{text(note.name)}</p>
              <p className="line-clamp-2 text-xs text-slate-500">{text(note.description)}</p>
            </div>
          </div>
          {(assets.length > 0 || children.length > 0) && (
            <div className="mt-3 space-y-2">
              {assets.length > 0 && (
                <ul className="space-y-1">
                  {assets.map((asset, i) => (
                    <AssetRow key={`${asset.id}:${i}`} note={asset} pointer={pointer} />
                  ))}
                </ul>
              )}
              {children.map((child, i) => (
                <BlockNode key={`${child.note.id}:${i}`} node={child} pointer={pointer} limit={limit} />
              ))}
            </div>
          )}
        </div>
      </div>
    );
  },
  // A block whose rows are all mounted (or none) is the same whatever the limit grew to.
  (a, b) => a.node === b.node && a.pointer === b.pointer && shownPart(a) === shownPart(b),
);
