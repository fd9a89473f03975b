// What "Sync to Library" hands to the store: an A note per selected concept and a B note per
// selected section, read top-down; blocks come children first, each after its descendants.
import type { HierarchyImport } from '../model';
import type { ClassificationItem, TopicClassification } from '../services/aiService';
import {
  asText,
  childKey,
  childSections,
  conceptKey,
  concepts,
  sectionDescription,
  sectionTitle,
  topSections,
  UNNAMED_SECTION,
  type ExtractionNodeKey,
  type Section,
} from './extractionTree';

export interface ItemMetadata {
  tags: string[];
  bibliography?: string;
}
export type NodeMetadata = Readonly<Record<ExtractionNodeKey, ItemMetadata>>;

export interface SyncInput {
  tree: readonly unknown[];
  selection: ReadonlySet<ExtractionNodeKey>;
  metadata: NodeMetadata;
  /** The last generated citation, or the empty text. */
  citation: string;
  newId: () => string;
  now: string;
}

export type ExtractionImport = HierarchyImport;

export function buildHierarchy({ tree, selection, metadata, citation, newId, now }: SyncInput): ExtractionImport {
  const assets: ExtractionImport['assets'] = [];
  const blocks: ExtractionImport['blocks'] = [];
  const bibliography = (key: ExtractionNodeKey) => metadata[key]?.bibliography || citation;
  const tags = (key: ExtractionNodeKey) => [...(metadata[key]?.tags ?? [])];

  const visit = (section: Section, key: ExtractionNodeKey): string | undefined => {
    // an unselected section drops its whole subtree, selected nodes below it included
    if (!selection.has(key)) return undefined;
    const title = asText(sectionTitle(section)) || UNNAMED_SECTION;
    const description = asText(sectionDescription(section));
    const id = newId();
    const assetIds: string[] = [];
    for (const [k, concept] of concepts(section)) {
      const ck = conceptKey(key, k);
      if (!selection.has(ck)) continue;
      const assetId = newId();
      assets.push({
        id: assetId,
        name: asText(concept.name),
        description: asText(concept.description),
        component: 'A',
        nature: 'Foundational',
        topic: title,
        tags: tags(ck),
        bibliography: bibliography(ck),
        createdAt: now,
        modifiedAt: now,
      });
      assetIds.push(assetId);
    }
    const subBlockIds: string[] = [];
    for (const [j, child] of childSections(section)) {
      const childId = visit(child, childKey(key, j));
      if (childId !== undefined) subBlockIds.push(childId);
    }
    blocks.push({
      id,
      name: title,
      description,
      component: 'B',
      subBlockIds,
      assetIds,
      tags: tags(key),
      bibliography: bibliography(key),
      createdAt: now,
      modifiedAt: now,
    });
    return id;
  };

  for (const [i, section] of topSections(tree)) visit(section, `r${i}`);
  return { assets, blocks };
}

export const classificationItems = (assets: ExtractionImport['assets']): ClassificationItem[] =>
  assets.map((a) => ({ name: a.name, description: a.description }));

/** Each asset takes the topic of the first classification with exactly its name; the rest keep theirs. */
export function withTopics(assets: ExtractionImport['assets'], answer: TopicClassification | null): ExtractionImport['assets'] {
  const list = answer && Array.isArray(answer.classifications) ? answer.classifications : [];
  return assets.map((asset) => {
    const match = list.find((c) => c && c.name === asset.name);
    return match && typeof match.topic === 'string' ? { ...asset, topic: match.topic } : asset;
  });
}
