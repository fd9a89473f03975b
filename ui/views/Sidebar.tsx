import { memo, type DragEvent } from 'react';
import { ChevronLeft, ChevronRight, LayoutDashboard, type LucideIcon } from 'lucide-react';
import type { ComponentType, ViewId } from '../model';
import { COMPONENT_ICONS, COMPONENT_ICON_COLOURS } from './componentLook';

export interface NavItem {
  id: 'DASHBOARD' | ComponentType;
  label: string;
  icon: LucideIcon;
  iconColour: string;
}

export const NAV_ITEMS: NavItem[] = [
  { id: 'DASHBOARD', label: 'Dashboard', icon: LayoutDashboard, iconColour: '' },
  { id: 'A', label: 'A - Assets', icon: COMPONENT_ICONS.A, iconColour: COMPONENT_ICON_COLOURS.A },
  { id: 'B', label: 'B - Blocks', icon: COMPONENT_ICONS.B, iconColour: COMPONENT_ICON_COLOURS.B },
  { id: 'C', label: 'C - Control', icon: COMPONENT_ICONS.C, iconColour: COMPONENT_ICON_COLOURS.C },
  { id: 'D', label: 'D - Delivery', icon: COMPONENT_ICONS.D, iconColour: COMPONENT_ICON_COLOURS.D },
  { id: 'E', label: 'E - End', icon: COMPONENT_ICONS.E, iconColour: COMPONENT_ICON_COLOURS.E },
];

export interface SidebarProps {
  activeView: ViewId;
  onNavigate: (view: ViewId) => void;
  isOpen: boolean;
  toggleSidebar: () => void;
  onDropOnItem: (component: ComponentType, event: DragEvent) => void;
}

export const Sidebar = memo(function Sidebar({ activeView, onNavigate, isOpen, toggleSidebar, onDropOnItem }: SidebarProps) {
  return (
    <aside
      data-testid="sidebar"
      data-open={isOpen}
      // From 768 to 1023 pixels the row keeps the sidebar folded to its icons, open or not, so the
      // header's search and the views keep their width; the labels show as tooltips there.
      className={`fixed inset-y-0 left-0 z-40 flex h-full shrink-0 flex-col border-r border-slate-200 bg-white transition-all duration-300 md:static md:z-auto md:translate-x-0 md:max-lg:w-20 ${
        isOpen ? 'w-64 translate-x-0' : 'w-20 -translate-x-full'
      }`}
    >
      <div className="flex h-16 shrink-0 items-center gap-3 border-b border-slate-200 px-5">
        <div className="flex h-10 w-10 shrink-0 items-center justify-center overflow-hidden rounded-lg bg-slate-900">
          <img src="/logo.png" alt="Kelvado Logo" className="h-full w-full object-contain" />
        </div>
        {isOpen && (
          <span className="text-xl font-black tracking-tight text-slate-900 md:max-lg:hidden">
            Kel<span className="text-cyan-500">vado</span>
          </span>
        )}
      </div>

      <nav className="custom-scrollbar flex-1 space-y-1 overflow-y-auto p-3">
        {NAV_ITEMS.map((item) => {
          const Icon = item.icon;
          const active = item.id === activeView;
          const dropTarget = item.id === 'E';
          return (
            <button
              key={item.id}
              type="button"
              title={item.label}
              aria-label={item.label}
              onClick={() => onNavigate(item.id)}
              onDragOver={
                dropTarget
                  ? (e) => {
                      e.preventDefault();
                      e.dataTransfer.dropEffect = 'move';
                    }
                  : undefined
              }
              onDrop={
                dropTarget
                  ? (e) => {
                      e.preventDefault();
                      onDropOnItem('E', e);
                    }
                  : undefined
              }
              aria-current={active ? 'page' : undefined}
              className={`group flex w-full items-center gap-3 rounded-xl border px-3 py-2.5 text-sm font-semibold transition-colors ${
                active
                  ? 'border-slate-200 bg-slate-100 text-slate-900 shadow-sm'
                  : 'border-transparent text-slate-500 hover:bg-slate-50'
              } ${isOpen ? 'md:max-lg:justify-center' : 'justify-center'}`}
            >
              <Icon size={20} className={`shrink-0 transition-transform group-hover:scale-110 ${item.iconColour}`} />
              {isOpen && <span className="truncate md:max-lg:hidden">{item.label}</span>}
            </button>
          );
        })}
      </nav>

      <div className="border-t border-slate-200 p-3 md:max-lg:hidden">
        <button
          type="button"
          onClick={toggleSidebar}
          aria-label={isOpen ? 'Collapse sidebar' : 'Expand sidebar'}
          title={isOpen ? 'Collapse sidebar' : 'Expand sidebar'}
          className="flex w-full items-center justify-center rounded-xl py-2 text-slate-400 hover:bg-slate-50 hover:text-slate-700"
        >
          {isOpen ? <ChevronLeft size={20} /> : <ChevronRight size={20} />}
        </button>
      </div>
    </aside>
  );
});
