// The workspace opens the live assessment; tests hand the workspace a render function of their own.
import type { ReactNode } from 'react';
import { KnowledgeAuditor, type KnowledgeAuditorProps } from '../dialogs/KnowledgeAuditor';

export type { AuditorMode, KnowledgeAuditorProps } from '../dialogs/KnowledgeAuditor';

export type RenderAuditor = (props: KnowledgeAuditorProps) => ReactNode;

export const renderKnowledgeAuditor: RenderAuditor = (props) => <KnowledgeAuditor {...props} />;
