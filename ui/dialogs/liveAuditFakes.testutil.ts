// Stand-ins for the live audit's outside world in unit tests: audio contexts with a clock the
// test moves, capture streams, a recorder, and a Live client whose connection the test opens.
import { vi } from 'vitest';
import type { AuditEnv, LiveCallbacks, LiveConnectParams, LiveSession } from './liveAudit';

export class FakeTrack {
  readyState: 'live' | 'ended' = 'live';
  constructor(readonly kind: 'audio' | 'video') {}
  stop() {
    this.readyState = 'ended';
  }
  clone() {
    return new FakeTrack(this.kind);
  }
}

export class FakeStream {
  constructor(readonly tracks: FakeTrack[]) {}
  getTracks() {
    return this.tracks;
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === 'video');
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === 'audio');
  }
}

export class FakeSource {
  buffer: { duration: number } | null = null;
  startedAt: number | null = null;
  stopped = false;
  onended: (() => void) | null = null;
  connect(node: unknown) {
    return node;
  }
  disconnect() {}
  start(when: number) {
    this.startedAt = when;
  }
  stop() {
    this.stopped = true;
  }
}

export class FakeProcessor {
  onaudioprocess: ((e: { inputBuffer: { getChannelData(c: number): Float32Array } }) => void) | null = null;
  connect() {}
  disconnect() {}
  feed(samples: Float32Array) {
    this.onaudioprocess?.({ inputBuffer: { getChannelData: () => samples } });
  }
}

export class FakeAudioContext {
  state: 'running' | 'closed' = 'running';
  currentTime = 0;
  destination = {};
  sources: FakeSource[] = [];
  processors: FakeProcessor[] = [];
  mixTracks: FakeTrack[] = [];
  constructor(readonly sampleRate: number) {}
  resume() {
    return new Promise(() => {});
  }
  close() {
    this.state = 'closed';
    return Promise.resolve();
  }
  createGain() {
    return { gain: { value: 0 }, connect: (n: unknown) => n };
  }
  createMediaStreamSource() {
    return { connect: (n: unknown) => n, disconnect() {} };
  }
  createMediaStreamDestination() {
    const track = new FakeTrack('audio');
    this.mixTracks.push(track);
    return { stream: new FakeStream([track]) };
  }
  createScriptProcessor() {
    const p = new FakeProcessor();
    this.processors.push(p);
    return p;
  }
  createBuffer(channels: number, frames: number, sampleRate: number) {
    const data = Array.from({ length: channels }, () => new Float32Array(frames));
    return { duration: frames / sampleRate, numberOfChannels: channels, length: frames, sampleRate, getChannelData: (c: number) => data[c] };
  }
  createBufferSource() {
    const s = new FakeSource();
    this.sources.push(s);
    return s;
  }
}

export class FakeRecorder {
  static supported = true;
  static instances: FakeRecorder[] = [];
  static isTypeSupported() {
    return FakeRecorder.supported;
  }
  state: 'inactive' | 'recording' = 'inactive';
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  timeslice: number | undefined;
  constructor(
    readonly stream: FakeStream,
    readonly options: { mimeType?: string },
  ) {
    FakeRecorder.instances.push(this);
  }
  start(timeslice?: number) {
    this.timeslice = timeslice;
    this.state = 'recording';
  }
  stop() {
    this.state = 'inactive';
    // Like the platform: the last chunk and the stop arrive later.
    queueMicrotask(() => {
      this.ondataavailable?.({ data: new Blob([new Uint8Array(0)]) });
      this.ondataavailable?.({ data: new Blob([new Uint8Array([0x1a, 0x45, 0xdf, 0xa3])]) });
      this.onstop?.();
    });
  }
}

export class FakeSession implements LiveSession {
  sent: { media: { data: string; mimeType: string } }[] = [];
  closed = false;
  sendRealtimeInput(input: { media: { data: string; mimeType: string } }) {
    this.sent.push(input);
  }
  close() {
    this.closed = true;
  }
}

/** One live.connect call: the test opens it, completes its set-up or fails it. */
export class PendingConnection {
  readonly session = new FakeSession();
  /** The client closed the connection itself, whatever state its set-up was in. */
  socketClosed = false;
  private resolve!: (s: LiveSession) => void;
  private reject!: (e: unknown) => void;
  readonly promise: Promise<LiveSession>;
  constructor(readonly params: LiveConnectParams) {
    this.promise = new Promise((ok, fail) => {
      this.resolve = ok;
      this.reject = fail;
    });
  }
  get callbacks(): LiveCallbacks {
    return this.params.callbacks;
  }
  open() {
    this.callbacks.onopen?.();
  }
  setupComplete() {
    this.resolve(this.session);
  }
  fail(error: unknown) {
    this.reject(error);
  }
  closeSocket() {
    this.socketClosed = true;
    this.reject(new Error('closed before the set-up was answered'));
  }
}

export function fakeEnv(over: Partial<AuditEnv> = {}) {
  const contexts: FakeAudioContext[] = [];
  const streams: FakeStream[] = [];
  const connections: PendingConnection[] = [];
  FakeRecorder.instances = [];
  FakeRecorder.supported = true;
  const env: AuditEnv = {
    createClient: vi.fn(() => {
      const mine: PendingConnection[] = [];
      return {
        live: {
          connect: (params: LiveConnectParams) => {
            const c = new PendingConnection(params);
            connections.push(c);
            mine.push(c);
            return c.promise;
          },
        },
        closeConnections: () => mine.forEach((c) => c.closeSocket()),
      };
    }),
    getUserMedia: vi.fn(async (c: MediaStreamConstraints) => {
      const s = new FakeStream([new FakeTrack('audio'), ...(c.video ? [new FakeTrack('video')] : [])]);
      streams.push(s);
      return s as unknown as MediaStream;
    }),
    createAudioContext: vi.fn((rate: number) => {
      const c = new FakeAudioContext(rate);
      contexts.push(c);
      return c as unknown as AudioContext;
    }),
    newMediaStream: (tracks) => new FakeStream(tracks as unknown as FakeTrack[]) as unknown as MediaStream,
    MediaRecorder: FakeRecorder as unknown as AuditEnv['MediaRecorder'],
    createObjectURL: vi.fn(() => 'blob:recording'),
    revokeObjectURL: vi.fn(),
    readUrl: vi.fn(async () => new Uint8Array([0x1a, 0x45, 0xdf, 0xa3])),
    host: { isActive: vi.fn(() => false), saveFile: vi.fn(async () => null), writeBinary: vi.fn(async () => {}) },
    download: vi.fn(),
    alert: vi.fn(),
    now: () => 1765700000000,
    ...over,
  };
  return { env, contexts, streams, connections };
}

/** Lets every pending promise callback run. */
export const settle = async (rounds = 5) => {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
};

/**
 * The page's own media facilities stood in on the globals, for tests that render the auditor
 * with its real outside world (the Gemini client included): capture, audio contexts, streams,
 * the recorder and object URLs. `getUserMedia` may be replaced to refuse. Undone by
 * `vi.unstubAllGlobals()` and `restore()`.
 */
export function stubPageMedia(getUserMedia?: (c: MediaStreamConstraints) => Promise<MediaStream>) {
  const f = fakeEnv(getUserMedia ? { getUserMedia: vi.fn(getUserMedia) } : {});
  const contexts = f.contexts;
  vi.stubGlobal(
    'AudioContext',
    class extends FakeAudioContext {
      constructor(options: { sampleRate: number }) {
        super(options.sampleRate);
        contexts.push(this);
      }
    },
  );
  vi.stubGlobal('MediaStream', FakeStream);
  vi.stubGlobal('MediaRecorder', FakeRecorder);
  const had = Object.getOwnPropertyDescriptor(navigator, 'mediaDevices');
  Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: f.env.getUserMedia } });
  // jsdom has no object URLs
  const urls = URL as unknown as Record<'createObjectURL' | 'revokeObjectURL', unknown>;
  const kept = { createObjectURL: urls.createObjectURL, revokeObjectURL: urls.revokeObjectURL };
  urls.createObjectURL = f.env.createObjectURL;
  urls.revokeObjectURL = f.env.revokeObjectURL;
  return {
    contexts,
    streams: f.streams,
    getUserMedia: f.env.getUserMedia,
    /** The processor of the capture context, once the connection has opened. */
    processor: () => contexts.find((c) => c.sampleRate === 16000)?.processors[0],
    restore() {
      if (had) Object.defineProperty(navigator, 'mediaDevices', had);
      else delete (navigator as { mediaDevices?: unknown }).mediaDevices;
      Object.assign(urls, kept);
    },
  };
}
