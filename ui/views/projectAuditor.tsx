// The workspace opens the live assessment; tests hand the workspace a render function of their own.
import type { ReactNode } from 'react';
import type { KnowledgeAuditorProps } from '../dialogs/KnowledgeAuditor';
import { KnowledgeAuditor } from '../app/lazyDialogs';

export type { AuditorMode, KnowledgeAuditorProps } from '../dialogs/KnowledgeAuditor';

export type RenderAuditor = (props: KnowledgeAuditorProps) => ReactNode;

export const renderKnowledgeAuditor: RenderAuditor = (props) => <KnowledgeAuditor {...props} />;
