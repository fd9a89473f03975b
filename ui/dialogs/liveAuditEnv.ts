// The live audit's outside world in the page: the Gemini client, the web view's media
// facilities, the host's save dialog and file writer, and the browser's download link.
import { createAiClient } from '../services/aiService';
import { HostBridge } from '../services/hostBridge';
import type { AuditEnv, LiveClient } from './liveAudit';

function download(url: string, fileName: string): void {
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
}

export function pageAuditEnv(): AuditEnv {
  return {
    createClient: (apiKey) => createAiClient(apiKey) as unknown as LiveClient | null,
    getUserMedia: (constraints) => {
      if (!navigator.mediaDevices?.getUserMedia) return Promise.reject(new Error('Microphone capture is not available here.'));
      return navigator.mediaDevices.getUserMedia(constraints);
    },
    createAudioContext: (sampleRate) => new AudioContext({ sampleRate }),
    newMediaStream: (tracks) => new MediaStream(tracks),
    MediaRecorder: typeof MediaRecorder === 'undefined' ? undefined : MediaRecorder,
    createObjectURL: (blob) => URL.createObjectURL(blob),
    revokeObjectURL: (url) => URL.revokeObjectURL(url),
    readUrl: async (url) => new Uint8Array(await (await fetch(url)).arrayBuffer()),
    host: HostBridge,
    download,
    alert: (message) => window.alert(message),
    now: () => Date.now(),
  };
}
