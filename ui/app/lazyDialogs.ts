// The dialogs as the page shows them: each loaded with its first opening (lazyDialog.tsx).
import { lazyDialog } from './lazyDialog';

export const ExtractionModal = lazyDialog('The extraction dialog', () => import('../dialogs/ExtractionModal'), (m) => m.ExtractionModal);
export const NoteEditor = lazyDialog('The note editor', () => import('../editors/NoteEditor'), (m) => m.NoteEditor);
export const SyncSelectionModal = lazyDialog('The sync dialog', () => import('../dialogs/SyncSelectionModal'), (m) => m.SyncSelectionModal);
export const SettingsModal = lazyDialog('The settings dialog', () => import('../dialogs/SettingsModal'), (m) => m.SettingsModal);
export const ProductionStudio = lazyDialog('The production studio', () => import('../dialogs/ProductionStudio'), (m) => m.ProductionStudio);
export const KnowledgeAuditor = lazyDialog('The live assessment', () => import('../dialogs/KnowledgeAuditor'), (m) => m.KnowledgeAuditor);
