// A browser download: a temporary link to the blob's address, clicked, then removed and its
// address revoked. The vault ZIP, the production package and the extraction JSON all leave
// the page this way outside the desktop host.

export interface DownloadEnv {
  document: Document;
  createObjectURL: (blob: Blob) => string;
  revokeObjectURL: (url: string) => void;
  /** Runs the clean-up later instead of at once (the link then outlives the click a while). */
  later?: (cleanUp: () => void) => void;
}

const pageEnv = (): DownloadEnv => ({
  document,
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
});

export function downloadBlob(blob: Blob, fileName: string, env: DownloadEnv = pageEnv()): void {
  const url = env.createObjectURL(blob);
  const link = env.document.createElement('a');
  link.href = url;
  link.download = fileName;
  const cleanUp = () => {
    link.remove();
    env.revokeObjectURL(url);
  };
  try {
    env.document.body.appendChild(link);
    link.click();
  } catch (error) {
    cleanUp();
    throw error;
  }
  if (env.later) env.later(cleanUp);
  else cleanUp();
}

/** The text as a download of the given type, JSON by default. */
export function downloadText(fileName: string, text: string, type = 'application/json'): void {
  downloadBlob(new Blob([text], { type }), fileName);
}
