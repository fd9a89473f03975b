import { memo } from 'react';
import { BrainCircuit, Menu, Search, Settings as SettingsIcon } from 'lucide-react';
import type { ViewId } from '../model';
import { SearchField } from '../views/SearchField';

export const VIEW_TITLES: Record<ViewId, string> = {
  DASHBOARD: 'Control Dashboard',
  A: 'Knowledge Atomics',
  B: 'Structure Blocks',
  C: 'Control Protocols',
  D: 'Active Deliveries',
  E: 'Archives',
  CSHEET_EDITOR: 'Build Protocol',
  CSHEET_VIEWER: 'Protocol View',
  PROJECT_VIEWER: 'Project Workspace',
};

export interface HeaderProps {
  activeView: ViewId;
  searchQuery: string;
  onSearchChange: (query: string) => void;
  onToggleSidebar: () => void;
  onOpenSettings: () => void;
  onOpenExtraction: () => void;
}

export const Header = memo(function Header({ activeView, searchQuery, onSearchChange, onToggleSidebar, onOpenSettings, onOpenExtraction }: HeaderProps) {
  return (
    <header className="flex h-16 shrink-0 items-center gap-3 border-b border-slate-200 bg-white px-4 md:px-6 lg:gap-4 lg:px-8">
      <button
        type="button"
        onClick={onToggleSidebar}
        aria-label="Menu"
        title="Menu"
        className="rounded-lg p-2 text-slate-600 hover:bg-slate-100 md:hidden"
      >
        <Menu size={22} />
      </button>
      {/* From 768 pixels the title keeps its whole width and the search field takes what is left;
          below, where there is no field, a long title may still give way to the buttons. */}
      <h1 className="min-w-0 truncate text-lg font-bold text-slate-900 md:shrink-0" title={VIEW_TITLES[activeView]}>{VIEW_TITLES[activeView]}</h1>
      <div className="flex min-w-0 flex-1 justify-center">
        <div className="relative hidden w-full max-w-xl md:block">
          <Search size={18} className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-slate-400" />
          <SearchField
            type="text"
            value={searchQuery}
            onSearch={onSearchChange}
            placeholder="Search imported notes..."
            className="h-[38px] w-full rounded-xl border border-slate-200 bg-slate-50 py-2 pl-10 pr-4 text-sm text-slate-900 outline-none contain-strict focus:border-cyan-400 focus:bg-white focus:ring-2 focus:ring-cyan-100"
          />
        </div>
      </div>
      <button
        type="button"
        onClick={onOpenSettings}
        title="Settings"
        aria-label="Settings"
        className="shrink-0 rounded-lg p-2 text-slate-500 hover:bg-slate-100 hover:text-slate-800"
      >
        <SettingsIcon size={22} />
      </button>
      <button
        type="button"
        onClick={onOpenExtraction}
        title="AI Extraction"
        aria-label="AI Extraction"
        className="flex shrink-0 items-center gap-2 whitespace-nowrap rounded-xl bg-cyan-500 px-4 py-2 text-sm font-bold text-white shadow-sm hover:bg-cyan-600"
      >
        <BrainCircuit size={18} />
        <span className="hidden sm:inline">AI Extraction</span>
      </button>
    </header>
  );
});
