// The live audit's outside world in the page: the Gemini client, the web view's media
// facilities, the host's save dialog and file writer, and the browser's download link.
import type { GoogleGenAI } from '@google/genai';
import { geminiClientLoader } from '../services/aiClient';
import { HostBridge } from '../services/hostBridge';
import type { AuditEnv, LiveClient, LiveSession } from './liveAudit';

function download(url: string, fileName: string): void {
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
}

interface Socket {
  close(): void;
}
interface SocketFactory {
  readonly supportsHeaders?: boolean;
  create(url: string, headers: Record<string, string>, callbacks: unknown): Socket;
}

export const CONNECTION_CLOSED_MESSAGE = 'The live connection was closed before the service answered its set-up';

/**
 * The client's live connection with a way to close it before the service has answered the
 * set-up. `live.connect` gives the session only after that answer, so a service that takes the
 * socket and stays silent would leave nothing to close it with: the sockets are therefore
 * taken from the client's socket factory as it makes them. Once closed, the client makes no
 * connection that stays open: a connect still waiting for the library is never made, and a
 * socket the library makes afterwards is closed at once.
 */
export function closableLive(load: () => Promise<GoogleGenAI>): LiveClient {
  const sockets: Socket[] = [];
  const waiting = new Set<(error: Error) => void>();
  let closed = false;
  const closeQuietly = (socket: Socket) => {
    try {
      socket.close();
    } catch {
      // a socket that was never connected or is already gone
    }
  };
  const withSocketsTaken = (ai: GoogleGenAI) => {
    const live = ai.live as unknown as { webSocketFactory?: SocketFactory };
    const factory = live.webSocketFactory;
    if (!factory || typeof factory.create !== 'function') throw new Error('This Gemini client offers no live connection that can be closed.');
    live.webSocketFactory = {
      supportsHeaders: factory.supportsHeaders,
      create(url, headers, callbacks) {
        const socket = factory.create(url, headers, callbacks);
        if (closed) closeQuietly(socket);
        else sockets.push(socket);
        return socket;
      },
    };
    return ai;
  };
  let client: Promise<GoogleGenAI> | undefined;
  return {
    live: {
      connect: (params) =>
        new Promise<LiveSession>((resolve, reject) => {
          waiting.add(reject);
          (client ??= load().then(withSocketsTaken))
            .then((ai) => {
              if (closed) throw new Error(CONNECTION_CLOSED_MESSAGE);
              return ai.live.connect(params as unknown as Parameters<GoogleGenAI['live']['connect']>[0]);
            })
            .then((session) => resolve(session as unknown as LiveSession), reject)
            .finally(() => waiting.delete(reject));
        }),
    },
    closeConnections() {
      closed = true;
      for (const socket of sockets.splice(0)) closeQuietly(socket);
      for (const reject of waiting) reject(new Error(CONNECTION_CLOSED_MESSAGE));
      waiting.clear();
    },
  };
}

export function pageAuditEnv(): AuditEnv {
  return {
    createClient: (apiKey) => (apiKey ? closableLive(geminiClientLoader(apiKey)) : null),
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
