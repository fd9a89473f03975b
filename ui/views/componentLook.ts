// The one icon and colour of each component, shared by every view that shows a component.
import { Archive, Database, Layers, Send, SlidersVertical, type LucideIcon } from 'lucide-react';
import type { ComponentType } from '../model';

export const COMPONENT_ICONS: Record<ComponentType, LucideIcon> = {
  A: Database,
  B: Layers,
  C: SlidersVertical,
  D: Send,
  E: Archive,
};

/** Icon colour of each component (E in light slate). */
export const COMPONENT_ICON_COLOURS: Record<ComponentType, string> = {
  A: 'text-amber-500',
  B: 'text-blue-500',
  C: 'text-red-500',
  D: 'text-emerald-500',
  E: 'text-slate-400',
};

/** Badge colours of the search results (E in slate). */
export const COMPONENT_BADGE_COLOURS: Record<ComponentType, string> = {
  A: 'bg-amber-100 text-amber-700',
  B: 'bg-blue-100 text-blue-700',
  C: 'bg-red-100 text-red-700',
  D: 'bg-emerald-100 text-emerald-700',
  E: 'bg-slate-200 text-slate-700',
};

/** Fill of the floating add button (E in indigo). */
export const ADD_BUTTON_COLOURS: Record<ComponentType, string> = {
  A: 'bg-amber-500 hover:bg-amber-600',
  B: 'bg-blue-500 hover:bg-blue-600',
  C: 'bg-red-500 hover:bg-red-600',
  D: 'bg-emerald-500 hover:bg-emerald-600',
  E: 'bg-indigo-500 hover:bg-indigo-600',
};
