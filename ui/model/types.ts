// Records of the knowledge library and the one application state object.

export const COMPONENT_TYPES = ['A', 'B', 'C', 'D', 'E'] as const;
export type ComponentType = (typeof COMPONENT_TYPES)[number];

export type ViewId = 'DASHBOARD' | ComponentType | 'CSHEET_EDITOR' | 'CSHEET_VIEWER' | 'PROJECT_VIEWER';

export function isComponentView(view: string): view is ComponentType {
  return (COMPONENT_TYPES as readonly string[]).includes(view);
}

export type MediaType = 'pdf' | 'youtube' | 'website' | 'video' | 'audio' | 'image';

export interface MediaResource {
  id: string;
  type: MediaType;
  path: string;
  name: string;
}

export type MasteryLevel = 'memorized' | 'practiced' | 'understood';

export interface Note {
  id: string;
  name: string;
  description: string;
  content?: string;
  path: string;
  component: ComponentType;
  tags: string[];
  bibliography?: string;
  nature?: string;
  topic?: string;
  createdAt: string;
  modifiedAt: string;
  assetIds?: string[];
  subBlockIds?: string[];
  media?: MediaResource[];
  linkedNoteIds?: string[];
  assignments?: Record<string, MasteryLevel>;
  status?: string;
}

export interface GuidingQuestion {
  question: string;
  answer: string;
}

export interface CSheet {
  id: string;
  name: string;
  path: string;
  intent: {
    statement: string;
    mission: string;
    vision: string;
    questions: GuidingQuestion[];
  };
  blocks: string[];
  media: MediaResource[];
  delivery: { name: string };
  tags?: string[];
  bibliography?: string;
  bibliographySource?: string;
  sourceJson?: string;
}

export interface Settings {
  useDirectSync: boolean;
  obsidianVaultPath?: string | null;
  componentPaths: Partial<Record<ComponentType, string>>;
  enableAI: boolean;
  apiKey?: string;
}

export interface AppState {
  notes: Record<string, Note>;
  cSheets: Record<string, CSheet>;
  folders: string[];
  activeView: ViewId;
  dashboardLogoUrl: string | null;
  settings: Settings;
  /** The marks a vault import has still to write into its files; absent when it owes none. */
  owedMarks?: OwedMark[];
}

/**
 * A vault file that an import took into the library and has not marked "done" yet: its absolute
 * path, the record it gave, and a digest of the text it was read with. Saved with the
 * records, so that an import cut short before its marks are written is finished by the next one.
 */
export interface OwedMark {
  path: string;
  map: 'notes' | 'cSheets';
  id: string;
  digest: string;
}

/** What the note editor hands to the store. */
export interface NoteDraft {
  name: string;
  description: string;
  tags: string[];
  bibliography?: string;
  content?: string;
  assetIds?: string[];
  subBlockIds?: string[];
}

/** A and B records from an extraction or a JSON import; the store files them, so a path is optional. */
export type ImportedNote = Omit<Note, 'path'> & { path?: string };

export interface HierarchyImport {
  assets: ImportedNote[];
  blocks: ImportedNote[];
}

export interface MetadataUpdate {
  id: string;
  tags: string[];
  bibliography?: string;
}

export interface AssetDraft {
  name: string;
  description: string;
  nature?: string;
  topic?: string;
}
