// The extraction tree as an editable sandbox. Every section and concept row is memoised on its
// own object, so a rename (which replaces only the objects on the way to the node) re-renders
// that path and nothing else.
import { memo } from 'react';
import { Check, Database, Layers } from 'lucide-react';
import type { ItemMetadata, NodeMetadata } from './extractionSync';
import { asText, childKey, childSections, conceptKey, concepts, sectionTitle, topSections, type Concept, type Section } from './extractionTree';

export interface SandboxActions {
  onToggleSection: (section: Section, key: string) => void;
  onToggleConcept: (key: string) => void;
  onRename: (key: string, text: string) => void;
}

interface SandboxProps extends SandboxActions {
  tree: readonly unknown[];
  selection: ReadonlySet<string>;
  metadata: NodeMetadata;
}

export function ExtractionSandbox({ tree, ...rest }: SandboxProps) {
  return (
    <div className="mx-auto max-w-[56rem]" data-testid="extraction-sandbox">
      {topSections(tree).map(([i, section]) => (
        <div key={i} className="mb-10">
          <SectionView section={section} nodeKey={`r${i}`} depth={0} {...rest} />
        </div>
      ))}
    </div>
  );
}

function Toggle({ on, tone, onClick, label }: { on: boolean; tone: string; onClick: () => void; label: string }) {
  return (
    <button
      type="button"
      aria-pressed={on}
      aria-label={label}
      title={label}
      onClick={onClick}
      className={`flex h-5 w-5 shrink-0 items-center justify-center rounded border ${on ? `${tone} border-transparent text-white` : 'border-slate-300 bg-slate-100'}`}
    >
      {on && <Check size={14} />}
    </button>
  );
}

function Chips({ meta }: { meta: ItemMetadata | undefined }) {
  if (!meta || (!meta.bibliography && meta.tags.length === 0)) return null;
  return (
    <span className="flex shrink-0 flex-wrap items-center gap-1">
      {meta.bibliography && (
        <span title={meta.bibliography} className="max-w-[200px] truncate rounded bg-amber-50 px-2 py-0.5 text-[10px] font-semibold text-amber-700">
          {'📖 ' + meta.bibliography}
        </span>
      )}
      {meta.tags.map((tag, i) => (
        <span key={i} className="rounded bg-cyan-50 px-2 py-0.5 text-[10px] font-semibold text-cyan-700">
          {'#' + tag}
        </span>
      ))}
    </span>
  );
}

interface SectionViewProps extends SandboxActions {
  section: Section;
  nodeKey: string;
  depth: number;
  selection: ReadonlySet<string>;
  metadata: NodeMetadata;
}

const SectionView = memo(function SectionView({ section, nodeKey, depth, selection, metadata, ...actions }: SectionViewProps) {
  const on = selection.has(nodeKey);
  const title = asText(sectionTitle(section));
  return (
    <div data-testid="extraction-section" data-key={nodeKey}>
      <div
        className={`flex items-center gap-3 rounded-xl border px-3 py-2 ${on ? 'border-slate-200 bg-white shadow-sm' : 'border-transparent bg-slate-50 opacity-60'}`}
      >
        <Toggle on={on} tone="bg-amber-500" label={`Select section ${title}`} onClick={() => actions.onToggleSection(section, nodeKey)} />
        <span className={`flex h-8 w-8 shrink-0 items-center justify-center rounded-lg ${on ? 'bg-blue-100 text-blue-600' : 'bg-slate-200 text-slate-400'}`}>
          <Layers size={16} />
        </span>
        <input
          aria-label="Section title"
          value={title}
          onChange={(e) => actions.onRename(nodeKey, e.target.value)}
          className="-ml-1.5 min-w-0 flex-1 rounded-md bg-transparent px-1.5 py-0.5 text-sm font-black uppercase tracking-wide text-slate-800 outline-none focus:bg-white focus:ring-2 focus:ring-cyan-300"
        />
        <Chips meta={metadata[nodeKey]} />
        <span className="shrink-0 rounded bg-blue-50 px-2 py-0.5 text-[10px] font-bold text-blue-600">{'B - BLOCK LEVEL ' + (depth + 1)}</span>
      </div>
      {concepts(section).map(([k, concept]) => {
        const key = conceptKey(nodeKey, k);
        return (
          <ConceptRow key={k} concept={concept} nodeKey={key} on={selection.has(key)} meta={metadata[key]} onToggle={actions.onToggleConcept} onRename={actions.onRename} />
        );
      })}
      {childSections(section).map(([j, child]) => (
        <div key={j} className="ml-8 mt-6 border-l border-slate-200 pl-4">
          <SectionView section={child} nodeKey={childKey(nodeKey, j)} depth={depth + 1} selection={selection} metadata={metadata} {...actions} />
        </div>
      ))}
    </div>
  );
});

interface ConceptRowProps {
  concept: Concept;
  nodeKey: string;
  on: boolean;
  meta: ItemMetadata | undefined;
  onToggle: (key: string) => void;
  onRename: (key: string, text: string) => void;
}

const ConceptRow = memo(function ConceptRow({ concept, nodeKey, on, meta, onToggle, onRename }: ConceptRowProps) {
  const name = asText(concept.name);
  return (
    <div data-testid="extraction-concept" data-key={nodeKey} className={`ml-8 mt-2 flex items-center gap-3 rounded-lg px-3 py-2 ${on ? 'bg-white' : 'opacity-50'}`}>
      <Toggle on={on} tone="bg-amber-500" label={`Select concept ${name}`} onClick={() => onToggle(nodeKey)} />
      <span className={`flex h-7 w-7 shrink-0 items-center justify-center rounded-lg ${on ? 'bg-amber-100 text-amber-600' : 'bg-slate-200 text-slate-400'}`}>
        <Database size={14} />
      </span>
      <div className="min-w-0 flex-1">
        <input
          aria-label="Concept name"
          value={name}
          onChange={(e) => onRename(nodeKey, e.target.value)}
          className="-ml-1.5 w-full rounded-md bg-transparent px-1.5 py-0.5 text-sm font-bold text-slate-700 outline-none focus:bg-white focus:ring-2 focus:ring-cyan-300"
        />
        <p className="line-clamp-1 text-xs italic text-slate-500">{asText(concept.description)}</p>
      </div>
      <span className="shrink-0 rounded bg-amber-50 px-2 py-0.5 text-[10px] font-bold text-amber-600">A - ATOMIC UNIT</span>
      <Chips meta={meta} />
    </div>
  );
});
