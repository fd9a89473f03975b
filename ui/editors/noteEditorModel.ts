import { Archive, Database, Layers, Send, type LucideIcon } from 'lucide-react';
import type { ComponentType, Note, NoteDraft } from '../model';

export interface NoteKind {
  label: string;
  Icon: LucideIcon;
  /** badge background, badge icon, save button: written whole for Tailwind's scan */
  pale: string;
  middle: string;
  strong: string;
}

const KINDS: Partial<Record<ComponentType, NoteKind>> = {
  A: { label: 'Atomic Asset', Icon: Database, pale: 'bg-amber-50', middle: 'text-amber-500', strong: 'bg-amber-600 hover:bg-amber-700' },
  B: { label: 'Structure Block', Icon: Layers, pale: 'bg-blue-50', middle: 'text-blue-500', strong: 'bg-blue-600 hover:bg-blue-700' },
  D: { label: 'Delivery Project', Icon: Send, pale: 'bg-emerald-50', middle: 'text-emerald-500', strong: 'bg-emerald-600 hover:bg-emerald-700' },
  E: { label: 'Archived Item', Icon: Archive, pale: 'bg-slate-100', middle: 'text-slate-500', strong: 'bg-slate-700 hover:bg-slate-800' },
};
const OTHER_KIND: NoteKind = { label: 'Unit', Icon: Database, pale: 'bg-red-50', middle: 'text-red-500', strong: 'bg-red-600 hover:bg-red-700' };

export function noteKind(componentType: string): NoteKind {
  return KINDS[componentType as ComponentType] ?? OTHER_KIND;
}

export function editorTexts(label: string, componentType: string, editing: boolean) {
  const small = label.toLowerCase();
  return {
    title: `${editing ? 'Edit' : 'New'} ${label}`,
    subtitle: `${componentType} - Component`,
    nameCaption: `${label} Name`,
    namePlaceholder: `Enter ${small} name...`,
    textPlaceholder: `Enrich this ${small}...`,
    save: `${editing ? 'Update' : 'Save'} ${label}`,
  };
}

export interface EditorFields {
  name: string;
  text: string;
  tags: string[];
  bibliography: string;
  assetIds: string[];
  subBlockIds: string[];
}

/** An imported note's full body wins over its short description. */
export function initialFields(note: Note | undefined, componentType: string): EditorFields {
  const isBlock = componentType === 'B';
  return {
    name: note?.name ?? '',
    text: note?.content || note?.description || '',
    tags: [...(note?.tags ?? [])],
    bibliography: note?.bibliography ?? '',
    assetIds: isBlock ? [...(note?.assetIds ?? [])] : [],
    subBlockIds: isBlock ? [...(note?.subBlockIds ?? [])] : [],
  };
}

/** What the store receives: the fields as typed; the body only for a note that had one; links only for blocks. */
export function buildDraft(fields: EditorFields, note: Note | undefined, componentType: string): NoteDraft {
  const draft: NoteDraft = {
    name: fields.name,
    description: fields.text,
    tags: [...fields.tags],
    bibliography: fields.bibliography,
  };
  if (note?.content) draft.content = fields.text;
  if (componentType === 'B') {
    draft.assetIds = [...fields.assetIds];
    draft.subBlockIds = [...fields.subBlockIds];
  }
  return draft;
}

export const MAX_TAG_SUGGESTIONS = 10;

export function tagSuggestions(tagText: string, existingTags: readonly string[], tags: readonly string[]): string[] {
  const query = tagText.trim().toLowerCase();
  if (!query) return [];
  const out: string[] = [];
  for (const tag of existingTags) {
    if (tag.toLowerCase().includes(query) && !tags.includes(tag)) {
      out.push(tag);
      if (out.length === MAX_TAG_SUGGESTIONS) break;
    }
  }
  return out;
}

/** Tags compare exactly: "physics" beside "Physics" is a further tag. */
export function withTag(tags: readonly string[], value: string): string[] {
  const tag = value.trim();
  return tag && !tags.includes(tag) ? [...tags, tag] : [...tags];
}

export type LinkKind = 'A' | 'B';

/** Notes of the column's component not linked yet whose name holds the query; a block never links itself. */
export function linkCandidates(
  allNotes: readonly Note[],
  kind: LinkKind,
  query: string,
  linked: readonly string[],
  selfId: string | undefined,
): Note[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  return allNotes.filter(
    (n) => n.component === kind && !(kind === 'B' && n.id === selfId) && !linked.includes(n.id) && n.name.toLowerCase().includes(q),
  );
}
