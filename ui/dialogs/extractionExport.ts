// "Export JSON": the tree as a file, through the host's save dialog inside the host and as a
// browser download otherwise.
import { downloadBlob } from '../services/browserDownload';
import { HostBridge } from '../services/hostBridge';

export const EXPORT_FAILED_MESSAGE = 'Failed to export JSON file.';
export const LINK_REMOVAL_DELAY_MS = 100;

export interface ExportDeps {
  bridge: Pick<typeof HostBridge, 'isActive' | 'saveFile' | 'writeText'>;
  document: Document;
  createObjectURL: (blob: Blob) => string;
  revokeObjectURL: (url: string) => void;
  setTimeout: (fn: () => void, ms: number) => unknown;
  alert: (message: string) => void;
  now: () => number;
}

const defaultDeps = (): ExportDeps => ({
  bridge: HostBridge,
  document,
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  alert: (message) => window.alert(message),
  now: () => Date.now(),
});

export async function exportExtraction(tree: unknown, deps: ExportDeps = defaultDeps()): Promise<void> {
  const fileName = `extraction_${deps.now()}.json`;
  const text = JSON.stringify(tree, null, 2);
  if (deps.bridge.isActive()) {
    const path = await deps.bridge.saveFile(fileName, [{ name: 'JSON', extensions: ['json'] }]);
    if (!path) return;
    try {
      await deps.bridge.writeText(path, text);
    } catch (error) {
      // a browser download saves nothing inside the host, so the failure is told here
      console.error('Export failed:', error);
      deps.alert(EXPORT_FAILED_MESSAGE);
    }
    return;
  }
  try {
    downloadBlob(new Blob([text], { type: 'application/json' }), fileName, {
      document: deps.document,
      createObjectURL: deps.createObjectURL,
      revokeObjectURL: deps.revokeObjectURL,
      later: (cleanUp) => deps.setTimeout(cleanUp, LINK_REMOVAL_DELAY_MS),
    });
  } catch (error) {
    console.error('Export failed:', error);
    deps.alert(EXPORT_FAILED_MESSAGE);
  }
}
