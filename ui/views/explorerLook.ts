import { FileText, type LucideIcon } from 'lucide-react';
import type { ComponentType } from '../model';
import { COMPONENT_ICONS } from './componentLook';

/** How each component view dresses the explorer. Class names are written whole for Tailwind's scan. */
export interface ExplorerLook {
  heading: string;
  Icon: LucideIcon;
  iconClass: string;
  folderClass: string;
  addClass: string;
  noun: string;
}

export const EXPLORER_LOOKS: Record<ComponentType, ExplorerLook> = {
  A: { heading: 'Atomic Assets', Icon: COMPONENT_ICONS.A, iconClass: 'text-amber-500', folderClass: 'text-amber-500 fill-amber-100', addClass: 'bg-amber-500 hover:bg-amber-600', noun: 'Asset' },
  B: { heading: 'Structure Blocks', Icon: COMPONENT_ICONS.B, iconClass: 'text-blue-500', folderClass: 'text-blue-500 fill-blue-100', addClass: 'bg-blue-500 hover:bg-blue-600', noun: 'Block' },
  C: { heading: 'Control Center', Icon: COMPONENT_ICONS.C, iconClass: 'text-red-500', folderClass: 'text-red-500 fill-red-100', addClass: 'bg-red-500 hover:bg-red-600', noun: 'Item' },
  D: { heading: 'Project Delivery', Icon: COMPONENT_ICONS.D, iconClass: 'text-emerald-500', folderClass: 'text-emerald-500 fill-emerald-100', addClass: 'bg-emerald-500 hover:bg-emerald-600', noun: 'Item' },
  E: { heading: 'Archives', Icon: COMPONENT_ICONS.E, iconClass: 'text-slate-500', folderClass: 'text-slate-500 fill-slate-100', addClass: 'bg-indigo-600 hover:bg-indigo-700', noun: 'Item' },
};

const FALLBACK_LOOK: ExplorerLook = {
  heading: 'Archives',
  Icon: FileText,
  iconClass: 'text-slate-700',
  folderClass: 'text-slate-400 fill-slate-100',
  addClass: 'bg-indigo-600 hover:bg-indigo-700',
  noun: 'Item',
};

export function explorerLook(component: string): ExplorerLook {
  return EXPLORER_LOOKS[component as ComponentType] ?? FALLBACK_LOOK;
}
