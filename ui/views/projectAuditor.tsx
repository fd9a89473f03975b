// The workspace opens the live assessment, which lives in ui/dialogs/KnowledgeAuditor.tsx.
// The module is found by a glob rather than a plain import so that the workspace builds and
// runs while that dialog is not in the tree yet; once it is, this picks it up as it is.
import type { ComponentType, ReactNode } from 'react';
import type { MasteryLevel, Note } from '../model';

export type AuditorMode = 'test' | MasteryLevel;

export interface AuditorMetadata {
  atomicCount: number;
  notableField: string;
}

export interface KnowledgeAuditorProps {
  mode: AuditorMode;
  notes: Note[];
  projectName: string;
  metadata: AuditorMetadata;
  enableAI: boolean;
  apiKey: string;
  onClose: () => void;
}

export type RenderAuditor = (props: KnowledgeAuditorProps) => ReactNode;

type AuditorModule = { KnowledgeAuditor?: ComponentType<KnowledgeAuditorProps>; default?: ComponentType<KnowledgeAuditorProps> };

const found = Object.values(import.meta.glob<AuditorModule>('../dialogs/KnowledgeAuditor.tsx', { eager: true }))[0];
const KnowledgeAuditor = found?.KnowledgeAuditor ?? found?.default ?? null;

export const renderKnowledgeAuditor: RenderAuditor = (props) => (KnowledgeAuditor ? <KnowledgeAuditor {...props} /> : null);
