// The live audit alone, as the project workspace opens it, for the browser runs and the
// benchmarks: its properties come from the address's fragment as JSON.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import type { Note } from '../../ui/model';
import { KnowledgeAuditor, type AuditorMode } from '../../ui/dialogs/KnowledgeAuditor';
import '../../ui/styles/index.css';

interface PageProps {
  mode: AuditorMode;
  notes?: number;
  enableAI?: boolean;
  apiKey?: string;
  projectName?: string;
  metadata?: { atomicCount?: number; notableField?: string };
}

const given = JSON.parse(decodeURIComponent(location.hash.slice(1) || '{}')) as PageProps;
const notes: Note[] = Array.from({ length: given.notes ?? 3 }, (_, i) => ({
  id: `n${i}`,
  name: `Concept ${i}`,
  description: `What concept ${i} says`,
  path: 'A',
  component: 'A',
  tags: [],
  createdAt: '2025-01-01T00:00:00.000Z',
  modifiedAt: '2025-01-01T00:00:00.000Z',
}));

const root = createRoot(document.getElementById('root')!);
const w = window as unknown as { auditorClosed?: boolean; auditorOpen?: () => void };
const show = () =>
  root.render(
    <StrictMode>
      <KnowledgeAuditor
        mode={given.mode}
        notes={notes}
        projectName={given.projectName ?? 'Mechanics'}
        metadata={given.metadata}
        enableAI={given.enableAI ?? true}
        apiKey={given.apiKey ?? 'KEY'}
        onClose={() => {
          w.auditorClosed = true;
          root.render(null);
        }}
      />
    </StrictMode>,
  );
w.auditorOpen = show;
show();
