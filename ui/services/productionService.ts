// The production builder: a delivery project as one JSON package, with the intent and
// structure of the protocol it came from, the learning level of every concept and the
// assigned notes grouped by level. Stateless; it reads the maps it is given and nothing else.
import type { CSheet, GuidingQuestion, MasteryLevel, Note } from '../model';

export type TemplateType = 'academic' | 'book' | 'script';

export const OUTPUT_LANGUAGES = ['English', 'Spanish', 'French', 'German', 'Chinese', 'Japanese', 'Arabic', 'Russian'] as const;

export interface ProductionOptions {
  targetLanguage: string;
  templateType: TemplateType;
  useTranslation: boolean;
}

export const DEFAULT_PRODUCTION_OPTIONS: ProductionOptions = { targetLanguage: 'English', templateType: 'academic', useTranslation: false };

export interface IntentSection {
  type: 'intent';
  title: 'Strategic Intent';
  content: { statement: string; mission: string; vision: string; questions: GuidingQuestion[] };
}

export interface StructureConcept {
  name: string;
  description: string;
  learningType: MasteryLevel | 'unassigned';
}

export interface StructureSection {
  type: 'structure';
  title: string;
  description: string;
  concepts: StructureConcept[];
}

export interface ContentItem {
  id: string;
  name: string;
  content: string;
  type: string;
}

export interface ProductionPayload {
  title: string;
  description: string;
  language: string;
  template: string;
  generatedAt: string;
  sections: (IntentSection | StructureSection)[];
  vault_stats: { total_notes: number; memorized: number; practiced: number; understood: number };
  content_groups: { title: string; items: ContentItem[] }[];
}

const PROTOCOL_PREFIX = 'Derived from Protocol: ';

const CONTENT_GROUPS: readonly [string, MasteryLevel][] = [
  ['Conceptual Mastery (Understood)', 'understood'],
  ['Practical Application (Practiced)', 'practiced'],
  ['Retention & Recall (Memorized)', 'memorized'],
];

/**
 * The protocol's name from a derived project's description: after the first prefix that is
 * followed by at least one character, to the end of that line. Projects imported from files
 * with CRLF line ends carry a carriage return before the break; it is no part of the name.
 */
export function sourceProtocolName(description: string | undefined): string | null {
  if (!description) return null;
  let from = description.indexOf(PROTOCOL_PREFIX);
  while (from !== -1) {
    const start = from + PROTOCOL_PREFIX.length;
    const lineEnd = description.indexOf('\n', start);
    const line = description.slice(start, lineEnd === -1 ? undefined : lineEnd);
    const name = line.endsWith('\r') ? line.slice(0, -1) : line;
    if (line.length > 0) return name === '' ? null : name;
    from = description.indexOf(PROTOCOL_PREFIX, from + 1);
  }
  return null;
}

export function findSourceProtocol(project: Note, cSheets: Record<string, CSheet>): CSheet | null {
  const name = sourceProtocolName(project.description);
  if (name === null) return null;
  return Object.values(cSheets).find((sheet) => sheet.name === name) ?? null;
}

function intentSection(sheet: CSheet): IntentSection {
  const { statement, mission, vision, questions } = sheet.intent ?? ({} as Partial<CSheet['intent']>);
  return {
    type: 'intent',
    title: 'Strategic Intent',
    content: {
      statement,
      mission,
      vision,
      questions: (questions ?? []).map(({ question, answer }) => ({ question, answer })),
    } as IntentSection['content'],
  };
}

function structureSection(block: Note, notes: Record<string, Note>, assignments: Record<string, MasteryLevel>): StructureSection {
  return {
    type: 'structure',
    title: block.name,
    description: block.description || '',
    // only the block's own assets: sub-blocks add nothing
    concepts: (block.assetIds ?? []).map((id) => {
      const concept = Object.hasOwn(notes, id) ? notes[id] : undefined;
      return {
        name: concept?.name ?? 'Untitled',
        description: concept?.description ?? '',
        learningType: (Object.hasOwn(assignments, id) ? assignments[id] : undefined) ?? 'unassigned',
      };
    }),
  };
}

function contentItem(id: string, notes: Record<string, Note>): ContentItem {
  const note = Object.hasOwn(notes, id) ? notes[id] : undefined;
  return { id, name: note?.name ?? 'Untitled', content: note?.content || note?.description || '', type: note?.component ?? 'A' };
}

/** The package of one project; `now` gives the build time (ISO-8601 UTC). */
export function prepareProjectData(
  project: Note,
  notes: Record<string, Note>,
  cSheets: Record<string, CSheet>,
  language = 'English',
  template: string = 'academic',
  now: () => string = () => new Date().toISOString(),
): ProductionPayload {
  const assignments = project.assignments ?? {};
  const sheet = findSourceProtocol(project, cSheets);
  const sections: ProductionPayload['sections'] = [];
  if (sheet) {
    sections.push(intentSection(sheet));
    for (const blockId of sheet.blocks ?? []) {
      if (Object.hasOwn(notes, blockId)) sections.push(structureSection(notes[blockId], notes, assignments));
    }
  }
  // One pass over the assignments, in entry order, for the counts and the groups alike.
  const byLevel: Record<MasteryLevel, string[]> = { memorized: [], practiced: [], understood: [] };
  const ids = Object.keys(assignments);
  for (const id of ids) {
    const level = assignments[id];
    if (level === 'memorized' || level === 'practiced' || level === 'understood') byLevel[level].push(id);
  }
  return {
    title: project.name,
    description: project.description || '',
    language,
    template,
    generatedAt: now(),
    sections,
    vault_stats: {
      total_notes: ids.length,
      memorized: byLevel.memorized.length,
      practiced: byLevel.practiced.length,
      understood: byLevel.understood.length,
    },
    content_groups: CONTENT_GROUPS.map(([title, level]) => ({ title, items: byLevel[level].map((id) => contentItem(id, notes)) })),
  };
}

/** A placeholder for a later PDF stage; nothing calls it. */
export function generatePDF(payload: ProductionPayload, template: string): null {
  void template;
  console.log('Generating PDF with payload:', payload);
  return null;
}

export const ProductionService = { prepareProjectData, generatePDF };

/** The file's text: the package indented by two spaces, keys in the package's order. */
export function productionFileText(payload: unknown): string {
  return JSON.stringify(payload, null, 2);
}
