// Times, in chromium: the sandbox rendering a 2,000-node tree against a flat list of the same
// 2,000 rows, and one rename keystroke in the dialog against a structuredClone of the tree.
// Each time is the synchronous main-thread work: React's render and commit, style and layout.
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { Check, Database } from 'lucide-react';
import { ExtractionModal } from '../../ui/dialogs/ExtractionModal';
import { ExtractionSandbox } from '../../ui/dialogs/ExtractionSandbox';
import { allKeys } from '../../ui/dialogs/extractionTree';
import { benchTree } from './tree';
import '../../ui/styles/index.css';

const noop = () => {};

/** The same rows without the tree: a toggle, an icon, an editable name, a line of text, a badge. */
function FlatRows({ rows }: { rows: { key: string; name: string; description: string }[] }) {
  return (
    <div className="mx-auto max-w-[56rem]">
      {rows.map((r) => (
        <div key={r.key} className="ml-8 mt-2 flex items-center gap-3 rounded-lg bg-white px-3 py-2">
          <button type="button" aria-pressed className="flex h-5 w-5 shrink-0 items-center justify-center rounded border border-transparent bg-amber-500 text-white">
            <Check size={14} />
          </button>
          <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-lg bg-amber-100 text-amber-600">
            <Database size={14} />
          </span>
          <div className="min-w-0 flex-1">
            <input value={r.name} onChange={noop} className="w-full bg-transparent text-sm font-bold text-slate-700 outline-none" />
            <p className="line-clamp-1 text-xs italic text-slate-500">{r.description}</p>
          </div>
          <span className="shrink-0 rounded bg-amber-50 px-2 py-0.5 text-[10px] font-bold text-amber-600">A - ATOMIC UNIT</span>
        </div>
      ))}
    </div>
  );
}

function flatRows(tree: Record<string, unknown>[]) {
  const rows: { key: string; name: string; description: string }[] = [];
  const walk = (node: Record<string, unknown>, key: string) => {
    rows.push({ key, name: String(node.title), description: String(node.summary ?? '') });
    (node.concepts as Record<string, string>[]).forEach((c, k) => rows.push({ key: `${key}.c${k}`, name: c.name, description: c.description }));
    ((node.sections as Record<string, unknown>[]) ?? []).forEach((s, j) => walk(s, `${key}.s${j}`));
  };
  tree.forEach((s, i) => walk(s, `r${i}`));
  return rows;
}

const host = document.getElementById('root')!;
const layout = () => void document.body.offsetHeight;

function timeMount(element: React.ReactElement): number {
  const el = document.createElement('div');
  host.appendChild(el);
  const root = createRoot(el);
  const t = performance.now();
  flushSync(() => root.render(element));
  layout();
  const ms = performance.now() - t;
  root.unmount();
  el.remove();
  return ms;
}

const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
const setText = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;

async function openDialogWithTree(): Promise<void> {
  const el = document.createElement('div');
  host.appendChild(el);
  createRoot(el).render(<ExtractionModal onClose={noop} onSyncHierarchy={noop} folders={['A', 'B']} enableAI apiKey="k" />);
  await new Promise((r) => setTimeout(r, 0));
  const area = el.querySelector('textarea')!;
  setText.call(area, 'source');
  area.dispatchEvent(new Event('input', { bubbles: true }));
  [...el.querySelectorAll('button')].find((b) => b.textContent === 'Start Extraction')!.click();
  while (!el.querySelector('[data-testid="extraction-sandbox"]')) await new Promise((r) => setTimeout(r, 10));
}

// built once, so no garbage of its making is collected inside a timed step
const tree = benchTree();
const w = window as unknown as Record<string, unknown>;
w.benchExtraction = {
  nodes: () => allKeys(benchTree()).size,
  sandbox: () => {
    const tree = benchTree();
    return timeMount(<ExtractionSandbox tree={tree} selection={allKeys(tree)} metadata={{}} onToggleSection={noop} onToggleConcept={noop} onRename={noop} />);
  },
  flat: () => timeMount(<FlatRows rows={flatRows(benchTree())} />),
  clone: () => {
    const t = performance.now();
    structuredClone(tree);
    return performance.now() - t;
  },
  open: openDialogWithTree,
  /** One keystroke in the name of a concept deep in the middle of the tree. */
  rename: (round: number) => {
    const input = document.querySelector<HTMLInputElement>('[data-key="r25.s1.c5"] input')!;
    const t = performance.now();
    flushSync(() => {
      setValue.call(input, `Concept renamed ${round}`);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    layout();
    return performance.now() - t;
  },
  renamedTo: () => document.querySelector<HTMLInputElement>('[data-key="r25.s1.c5"] input')!.value,
};
