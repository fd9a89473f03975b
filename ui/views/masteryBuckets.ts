import { BookOpen, BrainCircuit, Lightbulb, MessageSquare, Sparkles, Zap, type LucideIcon } from 'lucide-react';
import type { MasteryLevel } from '../model';

export interface MasteryBucket {
  id: MasteryLevel;
  label: string;
  icon: LucideIcon;
  /** The tint of the bucket's head: ground, border and text. */
  color: string;
  /** A one-line description of the level; not shown. */
  desc: string;
  sub: string;
  aiBtn: string;
  aiIcon: LucideIcon;
}

/** The three learning columns, in their order on screen. */
export const MASTERY_BUCKETS: readonly MasteryBucket[] = [
  {
    id: 'memorized',
    label: 'Memorized',
    icon: BookOpen,
    color: 'bg-emerald-50 border-emerald-200 text-emerald-700',
    desc: 'Foundational retention of facts and sources.',
    sub: 'Data & Evidence',
    aiBtn: 'Memorize with AI',
    aiIcon: Sparkles,
  },
  {
    id: 'practiced',
    label: 'Practiced',
    icon: Zap,
    color: 'bg-indigo-50 border-indigo-200 text-indigo-700',
    desc: 'Active application and interactive skills.',
    sub: 'Behavior',
    aiBtn: 'Practice with AI',
    aiIcon: BrainCircuit,
  },
  {
    id: 'understood',
    label: 'Understood',
    icon: Lightbulb,
    color: 'bg-amber-50 border-amber-200 text-amber-700',
    desc: 'Deep conceptual mastery and mental models.',
    sub: 'Known & Concept',
    aiBtn: 'Understand with AI',
    aiIcon: MessageSquare,
  },
];

export const BUCKET_ICON_SIZE = 20;
export const AUDIT_ICON_SIZE = 14;
