import { useMemo, type MouseEvent } from 'react';
import {
  ArrowRight,
  ArrowUpRight,
  BrainCircuit,
  Download,
  Plus,
  Send,
  SlidersVertical,
  Sparkles,
  Users,
  Zap,
  type LucideIcon,
} from 'lucide-react';
import type { AppState, ComponentType, Note, ViewId } from '../model';
import { InterestMapChart } from './InterestMapChart';
import { subjectDistribution } from './subjectDistribution';
import { COMPONENT_ICONS } from './componentLook';

export interface DashboardProps {
  state: AppState;
  onNavigate: (view: ViewId) => void;
  onCreateCSheet: () => void;
  onOpenCSheet: (id: string) => void;
  onOpenProject: (id: string) => void;
  onUpdateLogo: (url: string) => void;
  onStartVaultTest: () => void;
  onExportVault: () => void;
  onOpenDeliveryExport: (project: Note) => void;
}

interface CategoryCard {
  component: Exclude<ComponentType, 'E'>;
  label: string;
  subtitle: string;
  Icon: LucideIcon;
  tile: string;
  corner: string;
  count: string;
}

export const CATEGORY_CARDS: CategoryCard[] = [
  { component: 'A', label: 'Assets', subtitle: 'Atomic Units', Icon: COMPONENT_ICONS.A, tile: 'bg-amber-500', corner: 'bg-amber-50', count: 'text-amber-900' },
  { component: 'B', label: 'Blocks', subtitle: 'Structures', Icon: COMPONENT_ICONS.B, tile: 'bg-blue-500', corner: 'bg-blue-50', count: 'text-blue-900' },
  { component: 'C', label: 'Control', subtitle: 'Optimization', Icon: COMPONENT_ICONS.C, tile: 'bg-red-500', corner: 'bg-red-50', count: 'text-red-900' },
  { component: 'D', label: 'Delivery', subtitle: 'Projects', Icon: COMPONENT_ICONS.D, tile: 'bg-emerald-500', corner: 'bg-emerald-50', count: 'text-emerald-900' },
];

const LATEST_PROJECTS = 3;
const FIRST_PROTOCOLS = 3;

/** Newest first by time (not by text, so offsets and precisions compare right); ties keep map order. */
export function latestProjects(notes: readonly Note[], limit = LATEST_PROJECTS): Note[] {
  const time = (n: Note) => {
    const t = Date.parse(n.modifiedAt);
    return Number.isNaN(t) ? -Infinity : t;
  };
  return notes
    .filter((n) => n.component === 'D')
    .sort((a, b) => time(b) - time(a))
    .slice(0, limit);
}

const stop = (action: () => void) => (e: MouseEvent) => {
  e.stopPropagation();
  action();
};

export function Dashboard({
  state,
  onNavigate,
  onCreateCSheet,
  onOpenCSheet,
  onOpenProject,
  onUpdateLogo,
  onStartVaultTest,
  onExportVault,
  onOpenDeliveryExport,
}: DashboardProps) {
  const { notes } = state;
  const derived = useMemo(() => {
    const all = Object.values(notes);
    const counts: Record<ComponentType, number> = { A: 0, B: 0, C: 0, D: 0, E: 0 };
    for (const n of all) if (n.component in counts) counts[n.component] += 1;
    return { counts, projects: latestProjects(all), distribution: subjectDistribution(all) };
  }, [notes]);
  const protocols = Object.values(state.cSheets).slice(0, FIRST_PROTOCOLS);
  const hasAssets = derived.counts.A > 0;

  return (
    <div className="mx-auto max-w-7xl space-y-8">
      <div className="grid grid-cols-1 gap-6 sm:grid-cols-2 lg:grid-cols-4">
        {CATEGORY_CARDS.map(({ component, label, subtitle, Icon, tile, corner, count }) => (
          <button
            key={component}
            type="button"
            onClick={() => onNavigate(component)}
            data-testid={`category-${component}`}
            className="group relative overflow-hidden rounded-3xl border border-slate-100 bg-white p-6 text-left shadow-sm transition-shadow hover:shadow-lg"
          >
            <span className={`absolute -right-8 -top-8 h-24 w-24 rounded-full ${corner}`} aria-hidden />
            <span className={`relative flex h-12 w-12 items-center justify-center rounded-2xl text-white shadow-md ${tile}`}>
              <Icon size={22} />
            </span>
            <span className="relative mt-4 block text-lg font-bold text-slate-800">{label}</span>
            <span className="relative block text-[10px] font-bold uppercase tracking-widest text-slate-400">{subtitle}</span>
            <span className="relative mt-4 flex items-end justify-between">
              <span className={`text-4xl font-black ${count}`} data-testid={`count-${component}`}>
                {derived.counts[component]}
              </span>
              <ArrowUpRight size={20} className="text-slate-300 transition-colors group-hover:text-indigo-600" />
            </span>
          </button>
        ))}
      </div>

      <div className="grid grid-cols-1 gap-8 lg:grid-cols-12">
        <div className="space-y-8 lg:col-span-7">
          <section className="group relative overflow-hidden rounded-3xl bg-slate-900 p-8 text-white shadow-xl">
            <div className="flex items-center gap-2 text-[10px] font-bold uppercase tracking-[0.3em] text-indigo-300">
              <Users size={14} /> Vault Intelligence Profile
            </div>
            <h2 className="mt-4 text-3xl font-black">Activate Your Knowledge</h2>
            <p className="mt-3 max-w-md text-sm text-slate-400">
              Turn static files into dynamic assets. Structure and control your vault for maximum impact.
            </p>
            <div className="relative z-10 mt-6 flex flex-wrap gap-3">
              <button
                type="button"
                onClick={stop(onCreateCSheet)}
                className="flex items-center gap-2 rounded-xl bg-red-600 px-5 py-3 text-sm font-bold hover:bg-red-500"
              >
                <Plus size={16} /> New Control Sheet
              </button>
              <button
                type="button"
                onClick={stop(onStartVaultTest)}
                disabled={!hasAssets}
                className="flex items-center gap-2 rounded-xl bg-amber-500 px-5 py-3 text-sm font-bold hover:bg-amber-400 disabled:cursor-not-allowed disabled:opacity-50"
              >
                <Zap size={16} /> Full Vault Test
              </button>
              <button
                type="button"
                onClick={stop(onExportVault)}
                className="flex items-center gap-2 rounded-xl bg-slate-700 px-5 py-3 text-sm font-bold hover:bg-slate-600"
              >
                <Download size={16} /> Sync to Obsidian
              </button>
            </div>
            <Sparkles
              size={160}
              className="pointer-events-none absolute -bottom-8 -right-8 text-white/5 transition-transform duration-500 group-hover:rotate-12"
              aria-hidden
            />
          </section>

          <div className="grid grid-cols-1 gap-8 md:grid-cols-2">
            <section className="rounded-3xl border border-slate-100 bg-white p-6 shadow-sm">
              <div className="mb-4 flex items-center justify-between">
                <h3 className="font-bold text-slate-800">Protocols (C)</h3>
                <button type="button" onClick={() => onNavigate('C')} aria-label="Open Protocols" title="Open Protocols" className="rounded-lg p-2 hover:bg-red-50">
                  <ArrowRight size={16} className="text-red-500" />
                </button>
              </div>
              {protocols.length === 0 ? (
                <div className="flex flex-col items-center gap-2 py-8 text-slate-300">
                  <SlidersVertical size={32} />
                  <p className="text-xs font-medium">No protocols yet</p>
                </div>
              ) : (
                <ul className="space-y-2">
                  {protocols.map((sheet) => (
                    <li key={sheet.id}>
                      <button
                        type="button"
                        data-protocol-id={sheet.id}
                        onClick={() => onOpenCSheet(sheet.id)}
                        className="flex w-full items-center gap-3 rounded-xl p-2 text-left hover:bg-slate-50"
                      >
                        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-red-50 text-red-500">
                          <SlidersVertical size={16} />
                        </span>
                        <span className="min-w-0">
                          <span className="block truncate text-sm font-bold text-slate-700">{sheet.name || 'Untitled Protocol'}</span>
                          <span className="block text-[10px] font-medium text-slate-400">{(sheet.blocks ?? []).length} Sections</span>
                        </span>
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </section>

            <section className="rounded-3xl border border-slate-100 bg-white p-6 shadow-sm">
              <div className="mb-4 flex items-center justify-between">
                <h3 className="font-bold text-slate-800">Deliveries (D)</h3>
                <button type="button" onClick={() => onNavigate('D')} aria-label="Open Deliveries" title="Open Deliveries" className="rounded-lg p-2 hover:bg-emerald-50">
                  <ArrowRight size={16} className="text-emerald-500" />
                </button>
              </div>
              {derived.projects.length === 0 ? (
                <div className="flex flex-col items-center gap-2 py-8 text-slate-300">
                  <Send size={32} />
                  <p className="text-xs font-medium">No active deliveries</p>
                </div>
              ) : (
                <ul className="space-y-2">
                  {derived.projects.map((project) => (
                    <li
                      key={project.id}
                      data-project-id={project.id}
                      onClick={() => onOpenProject(project.id)}
                      className="flex cursor-pointer items-center gap-3 rounded-xl p-2 hover:bg-slate-50"
                    >
                      {/* The row's button for the keyboard, as a protocol row is: Enter or Space clicks
                          it, and the row takes that click as its own. */}
                      <button type="button" data-open-project className="flex min-w-0 flex-1 items-center gap-3 rounded-lg text-left">
                        <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-emerald-50 text-emerald-500">
                          <Send size={16} />
                        </span>
                        <span className="min-w-0 flex-1">
                          <span className="block truncate text-sm font-bold text-slate-700">{project.name}</span>
                          <span className="block text-[10px] font-medium text-slate-400">{(project.linkedNoteIds ?? []).length} Assets</span>
                        </span>
                      </button>
                      <button
                        type="button"
                        title="Build Delivery (Production)"
                        aria-label="Build Delivery (Production)"
                        onClick={stop(() => onOpenDeliveryExport(project))}
                        className="rounded-lg bg-indigo-600 p-2 text-white hover:bg-indigo-500"
                      >
                        <Sparkles size={14} />
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </section>
          </div>
        </div>

        <section className="rounded-3xl border border-slate-100 bg-white p-6 shadow-sm lg:col-span-5">
          <div className="mb-6 flex items-center justify-between">
            <h3 className="flex items-center gap-2 font-bold text-slate-800">
              <BrainCircuit size={18} className="text-indigo-500" /> Subject Distribution
            </h3>
            <span className="flex items-center gap-2 rounded-full bg-indigo-50 px-3 py-1 text-[10px] font-bold text-indigo-600">
              <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-indigo-500" /> Map Active
            </span>
          </div>
          <InterestMapChart
            data={derived.distribution}
            logoUrl={state.dashboardLogoUrl}
            onLogoUpload={onUpdateLogo}
            size={260}
            innerRadius={55}
            radius={110}
          />
        </section>
      </div>
    </div>
  );
}

export default Dashboard;
