// What the host's end-to-end runs reach of the live audit in the test build of the page: the
// recording's save routine over a fixture, and the auditor mounted as the project workspace
// opens it (a learning session over a bucket's notes).
import { createRoot } from 'react-dom/client';
import type { Note } from '../model';
import { decodeBase64 } from './auditAudio';
import { KnowledgeAuditor, type AuditorMode } from './KnowledgeAuditor';
import { saveRecording } from './liveAudit';
import { pageAuditEnv } from './liveAuditEnv';

export const auditorHostTest = {
  /** Saves the base64 bytes as a held recording would be saved. */
  async saveRecording(base64: string): Promise<void> {
    const url = URL.createObjectURL(new Blob([decodeBase64(base64) as BlobPart], { type: 'video/webm' }));
    try {
      await saveRecording(url, pageAuditEnv());
    } finally {
      URL.revokeObjectURL(url);
    }
  },

  /** Opens the auditor over the given notes; it removes itself on close. */
  openAuditor(props: { mode: AuditorMode; notes: Note[]; projectName: string; enableAI: boolean; apiKey: string }): void {
    const host = document.createElement('div');
    host.dataset.testid = 'hosttest-auditor';
    document.body.appendChild(host);
    const root = createRoot(host);
    root.render(
      <KnowledgeAuditor
        {...props}
        onClose={() => {
          root.unmount();
          host.remove();
        }}
      />,
    );
  },
};
