// The live audit's session: capture, streaming to the model, playback of its answers, the
// recording of a test, and the release of every device and context it took. Kept apart from
// the view so every asynchronous step can be driven and checked without React.
//
// Each start is one attempt with its own resources. Every callback (the capture stream, the
// four connection callbacks, the processor's buffers, a buffer's end, a save) first asks
// whether its attempt is still the current one of an open auditor; a released attempt changes
// nothing, so a late callback of an old session can never touch a new one.
import type { Note } from '../model';
import { decodeBase64, floatToPcmBlob, pcmToAudioBuffer, type AudioChunk } from './auditAudio';
import { systemInstruction, type AuditorMetadata } from './auditInstructions';

export type AuditorMode = 'test' | 'memorized' | 'practiced' | 'understood';
export type AuditorStatus = 'connecting' | 'key_needed' | 'error' | 'active' | 'finished';

export const LIVE_MODEL = 'gemini-2.5-flash-native-audio-preview-09-2025';
export const RECORDING_TYPE = 'video/webm;codecs=vp8,opus';
export const RECORDING_SLICE_MS = 1000;
export const SPEAKING_LEVEL = 0.015;
export const PROCESSOR_FRAMES = 4096;
/** Chunks held for a session not set up yet: about eight seconds of sound; older ones are dropped. */
export const QUEUED_CHUNKS_LIMIT = 32;
/** The close code of a session that ended normally; any other ends it with an error. */
export const NORMAL_CLOSURE = 1000;

export const AI_DISABLED_MESSAGE =
  "The Advanced AI Engine is currently disabled. Please enable it in 'System Settings' to conduct knowledge audits.";
export const START_FAILED_MESSAGE = 'Failed to start session.';
export const CONNECTION_LOST_MESSAGE = 'Connection to AI lost. Please retry.';
export const SAVED_MESSAGE = 'Session recording saved successfully!';
export const SAVE_FAILED_MESSAGE = 'Failed to save video file.';
export const NO_MICROPHONE_MESSAGE = 'No microphone was found. Connect a microphone, or choose one in the system\'s sound settings, then press Retry.';
export const NO_DEVICES_MESSAGE =
  'No microphone or camera was found. This test records you, so it needs both: connect a microphone and a camera, then press Retry.';
export const MICROPHONE_REFUSED_MESSAGE =
  'The microphone may not be used here. Allow microphone access (in the browser\'s site settings or the system\'s privacy settings), then press Retry.';
export const DEVICES_REFUSED_MESSAGE =
  'The microphone and camera may not be used here. This test records you: allow access to both (in the browser\'s site settings or the system\'s privacy settings), then press Retry.';

export interface AuditView {
  status: AuditorStatus;
  modelSpeaking: boolean;
  userSpeaking: boolean;
  errorMessage: string | null;
  recordingUrl: string | null;
  /** Why the service ended the session, when it closed it with an error; null for a normal end. */
  endedByService: string | null;
  /** A test ran without a recording because this web view cannot record. */
  recordingUnavailable: boolean;
  saving: boolean;
  /** The capture stream while the camera preview should show it (mode "test"). */
  previewStream: MediaStream | null;
}

export const initialView = (): AuditView => ({
  status: 'connecting',
  modelSpeaking: false,
  userSpeaking: false,
  errorMessage: null,
  recordingUrl: null,
  endedByService: null,
  recordingUnavailable: false,
  saving: false,
  previewStream: null,
});

export interface LiveSession {
  sendRealtimeInput(input: { media: AudioChunk }): void;
  close(): void;
}

export interface LiveServerMessage {
  serverContent?: {
    modelTurn?: { parts?: { inlineData?: { data?: string } }[] };
    interrupted?: boolean;
  };
}

export interface LiveCallbacks {
  onopen?: () => void;
  onmessage: (message: LiveServerMessage) => void;
  onerror?: (event: unknown) => void;
  onclose?: (event: unknown) => void;
}

export interface LiveConnectParams {
  model: string;
  config: {
    responseModalities: string[];
    speechConfig: { voiceConfig: { prebuiltVoiceConfig: { voiceName: string } } };
    systemInstruction: string;
  };
  callbacks: LiveCallbacks;
}

export interface LiveClient {
  live: { connect(params: LiveConnectParams): Promise<LiveSession> };
  /**
   * Closes every connection this client opened, whatever state its set-up is in, and fails a
   * connect still waiting for the set-up. A connect gives its session only once the service
   * has answered the set-up, so before that the session cannot close it.
   */
  closeConnections(): void;
}

type RecorderClass = {
  new (stream: MediaStream, options?: MediaRecorderOptions): MediaRecorder;
  isTypeSupported(type: string): boolean;
};

/** The outside world of the audit; the page's own facilities by default. */
export interface AuditEnv {
  createClient: (apiKey: string) => LiveClient | null;
  getUserMedia: (constraints: MediaStreamConstraints) => Promise<MediaStream>;
  createAudioContext: (sampleRate: number) => AudioContext;
  newMediaStream: (tracks: MediaStreamTrack[]) => MediaStream;
  MediaRecorder: RecorderClass | undefined;
  createObjectURL: (blob: Blob) => string;
  revokeObjectURL: (url: string) => void;
  readUrl: (url: string) => Promise<Uint8Array>;
  host: {
    isActive(): boolean;
    saveFile(defaultPath: string, filters: { name: string; extensions: string[] }[]): Promise<string | null>;
    writeBinary(path: string, bytes: Uint8Array): Promise<void>;
  };
  download: (url: string, fileName: string) => void;
  alert: (message: string) => void;
  now: () => number;
}

export interface AuditProps {
  mode: AuditorMode;
  notes: readonly Note[];
  projectName: string;
  metadata?: AuditorMetadata;
  enableAI: boolean;
  apiKey: string;
}

interface Attempt {
  released: boolean;
  /** Finalize or a server close: the session ends, the recording is kept. */
  ending: boolean;
  sending: boolean;
  capture?: AudioContext;
  playback?: AudioContext;
  stream?: MediaStream;
  mix?: MediaStreamAudioDestinationNode;
  recorder?: MediaRecorder;
  chunks: Blob[];
  dropRecording: boolean;
  client?: LiveClient;
  session?: LiveSession;
  queue: AudioChunk[];
  processor?: ScriptProcessorNode;
  captureSource?: MediaStreamAudioSourceNode;
  nextStart: number;
  playing: Set<AudioBufferSourceNode>;
}

const newAttempt = (): Attempt => ({
  released: false,
  ending: false,
  sending: true,
  chunks: [],
  dropRecording: false,
  queue: [],
  nextStart: 0,
  playing: new Set(),
});

/** Whether a text holds the key (the client puts it in the socket's address), or the part of it an address would keep after a "#". */
function givesKeyAway(text: string, apiKey: string): boolean {
  const hash = apiKey.indexOf('#');
  const fragment = hash >= 0 ? apiKey.slice(hash + 1) : '';
  return (apiKey !== '' && text.includes(apiKey)) || (fragment !== '' && text.includes(fragment));
}

/** The text of a failure, unless it gives the key away. */
export function safeMessage(error: unknown, apiKey: string): string | null {
  const message = error && typeof error === 'object' && 'message' in error ? (error as { message: unknown }).message : null;
  if (typeof message !== 'string' || message === '') return null;
  return givesKeyAway(message, apiKey) ? START_FAILED_MESSAGE : message;
}

const NOT_FOUND = new Set(['NotFoundError', 'DevicesNotFoundError']);
const NOT_ALLOWED = new Set(['NotAllowedError', 'PermissionDeniedError', 'SecurityError']);

/**
 * What to tell the user when the capture devices could not be had: none found, or their use
 * refused. The platform's own words ("Requested device not found") say neither which device
 * nor what to do. Null for any other failure.
 */
export function captureFailureMessage(error: unknown, test: boolean): string | null {
  const name = error && typeof error === 'object' && 'name' in error ? (error as { name: unknown }).name : null;
  if (typeof name !== 'string') return null;
  if (NOT_FOUND.has(name)) return test ? NO_DEVICES_MESSAGE : NO_MICROPHONE_MESSAGE;
  if (NOT_ALLOWED.has(name)) return test ? DEVICES_REFUSED_MESSAGE : MICROPHONE_REFUSED_MESSAGE;
  return null;
}

/** Why the service ended a set-up session, from its close event; null for a normal closure. */
export function serviceEndMessage(event: unknown, apiKey: string): string | null {
  const { code, reason } = eventSummary(event);
  if (typeof code !== 'number' || code === NORMAL_CLOSURE) return null;
  const why = typeof reason === 'string' && reason.trim() !== '' && !givesKeyAway(reason, apiKey) ? reason.trim() : 'no reason was given';
  return `The AI service ended the session: ${why} (code ${code}).`;
}

/** What a socket event may show: never the event itself, whose target holds the address with the key. */
export function eventSummary(event: unknown): { type: unknown; code: unknown; reason: unknown } {
  const e = (event ?? {}) as { type?: unknown; code?: unknown; reason?: unknown };
  return { type: e.type, code: e.code, reason: e.reason };
}

export function canRecord(recorder: RecorderClass | undefined): boolean {
  try {
    return !!recorder && typeof recorder.isTypeSupported === 'function' && recorder.isTypeSupported(RECORDING_TYPE);
  } catch {
    return false;
  }
}

export class LiveAudit {
  private open = true;
  private current: Attempt | null = null;
  private view: AuditView = initialView();
  private readingRecording = false;

  constructor(
    private props: AuditProps,
    private readonly env: AuditEnv,
    private readonly onChange: (view: AuditView) => void,
  ) {}

  get state(): AuditView {
    return this.view;
  }

  /** The latest properties: a start reads the notes, key and switch of its own moment. */
  update(props: AuditProps): void {
    this.props = props;
  }

  private set(patch: Partial<AuditView>): void {
    if (!this.open) return;
    this.view = { ...this.view, ...patch };
    this.onChange(this.view);
  }

  private live(a: Attempt): boolean {
    return this.open && this.current === a && !a.released;
  }

  /** Start (also after Retry and after a key was selected): a fresh client and fresh contexts. */
  async start(): Promise<void> {
    if (!this.open) return;
    if (this.current) this.release(this.current, true);
    const a = newAttempt();
    this.current = a;
    const { mode, enableAI, apiKey } = this.props;
    const test = mode === 'test';
    if (!enableAI) return this.set({ status: 'error', errorMessage: AI_DISABLED_MESSAGE });
    if (!apiKey) return this.set({ status: 'key_needed', errorMessage: null });
    this.set({
      status: 'connecting',
      errorMessage: null,
      modelSpeaking: false,
      userSpeaking: false,
      recordingUrl: null,
      endedByService: null,
      recordingUnavailable: false,
      previewStream: null,
    });
    let capturing = false;
    try {
      const client = this.env.createClient(apiKey);
      if (!client) throw new Error(START_FAILED_MESSAGE);
      a.client = client;
      a.capture = this.env.createAudioContext(16000);
      a.playback = this.env.createAudioContext(24000);
      // It runs only while the page captures; awaiting it could hang the start.
      void a.playback.resume?.()?.catch?.(() => {});
      capturing = true;
      const stream = await this.env.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
        video: test ? { width: 1280, height: 720 } : false,
      });
      capturing = false;
      a.stream = stream;
      if (!this.live(a) || a.ending || a.capture.state === 'closed' || a.playback.state === 'closed') {
        return this.release(a, true);
      }

      // The recording mix: the microphone and, later, every answer piece.
      a.mix = a.playback.createMediaStreamDestination();
      const micGain = a.playback.createGain();
      micGain.gain.value = 1;
      a.playback.createMediaStreamSource(stream).connect(micGain).connect(a.mix);
      const camera = stream.getVideoTracks()[0];
      const recorded = this.env.newMediaStream([...(camera ? [camera] : []), ...a.mix.stream.getAudioTracks()]);

      if (test) {
        this.set({ previewStream: stream });
        if (canRecord(this.env.MediaRecorder)) this.startRecorder(a, recorded);
        else this.set({ recordingUnavailable: true });
      }

      const session = await client.live.connect({
        model: LIVE_MODEL,
        config: {
          responseModalities: ['AUDIO'],
          speechConfig: { voiceConfig: { prebuiltVoiceConfig: { voiceName: 'Zephyr' } } },
          systemInstruction: systemInstruction(test, this.props.projectName, this.props.notes, this.props.metadata),
        },
        callbacks: {
          onopen: () => this.onOpen(a),
          onmessage: (m) => void this.onMessage(a, m),
          onerror: (e) => this.onError(a, e),
          onclose: (e) => this.onClose(a, e),
        },
      });
      // A session made after a close, a retry or Finalize is closed at once and changes nothing.
      if (!this.live(a) || a.ending) {
        closeQuietly(session);
        return;
      }
      // Only now is there a session: the service has answered the set-up.
      a.session = session;
      this.set({ status: 'active' });
      for (const chunk of a.queue.splice(0)) session.sendRealtimeInput({ media: chunk });
    } catch (error) {
      // Finalize ended the attempt and keeps its recording; an attempt released meanwhile (a
      // close, a retry) fails only because its connection was closed.
      if (a.ending) return;
      if (!this.live(a)) return this.release(a, true);
      const shown = (capturing ? captureFailureMessage(error, test) : null) ?? safeMessage(error, apiKey);
      console.error('Init Error', shown === START_FAILED_MESSAGE ? START_FAILED_MESSAGE : error);
      this.release(a, true);
      this.set({ status: 'error', errorMessage: shown ?? START_FAILED_MESSAGE, previewStream: null });
    }
  }

  private startRecorder(a: Attempt, stream: MediaStream): void {
    const Recorder = this.env.MediaRecorder!;
    const recorder = new Recorder(stream, { mimeType: RECORDING_TYPE });
    a.recorder = recorder;
    a.chunks = [];
    recorder.ondataavailable = (e: BlobEvent) => {
      if (e.data && e.data.size > 0) a.chunks.push(e.data);
    };
    recorder.onstop = () => {
      const chunks = a.chunks;
      a.chunks = [];
      if (!a.dropRecording && this.open && this.current === a && chunks.length > 0) {
        const url = this.env.createObjectURL(new Blob(chunks, { type: 'video/webm' }));
        this.set({ recordingUrl: url });
      }
      // Devices and contexts were kept only until the recording had its last chunk.
      if (a.ending) this.releaseMedia(a);
    };
    recorder.start(RECORDING_SLICE_MS);
  }

  /** The socket is open; the session is "active" only once the service has answered the set-up. */
  private onOpen(a: Attempt): void {
    if (!this.live(a) || a.ending || !a.capture || a.capture.state === 'closed') return;
    try {
      const capture = a.capture;
      const source = capture.createMediaStreamSource(a.stream!);
      const processor = capture.createScriptProcessor(PROCESSOR_FRAMES, 1, 1);
      processor.onaudioprocess = (e) => this.onBuffer(a, e.inputBuffer.getChannelData(0));
      source.connect(processor);
      processor.connect(capture.destination);
      a.captureSource = source;
      a.processor = processor;
    } catch (error) {
      console.warn('Audio processing setup failed', error);
    }
  }

  /** One 4096-sample stretch of the microphone: the speaking flag, then the chunk in order. */
  onBuffer(a: Attempt, samples: Float32Array): void {
    if (!this.live(a) || !a.sending || !a.capture || a.capture.state === 'closed') return;
    let sum = 0;
    for (let i = 0; i < samples.length; i++) sum += Math.abs(samples[i]);
    const speaking = samples.length > 0 && sum / samples.length > SPEAKING_LEVEL;
    if (speaking !== this.view.userSpeaking) this.set({ userSpeaking: speaking });
    const chunk = floatToPcmBlob(samples);
    if (a.session) a.session.sendRealtimeInput({ media: chunk });
    else if (a.queue.push(chunk) > QUEUED_CHUNKS_LIMIT) a.queue.shift();
  }

  private async onMessage(a: Attempt, message: LiveServerMessage): Promise<void> {
    const playback = a.playback;
    if (!this.live(a) || !playback || playback.state === 'closed') return;
    const content = message?.serverContent;
    const data = content?.modelTurn?.parts?.[0]?.inlineData?.data;
    if (typeof data === 'string' && data !== '') {
      let buffer: AudioBuffer | null = null;
      try {
        buffer = await pcmToAudioBuffer(decodeBase64(data), playback, 24000, 1);
      } catch (error) {
        console.warn('Skipped a sound part that cannot be played', error);
      }
      if (buffer) {
        // the context may have closed while the piece was decoded
        if (!this.live(a) || isClosed(playback)) return;
        a.nextStart = Math.max(a.nextStart, playback.currentTime);
        const source = playback.createBufferSource();
        source.buffer = buffer;
        source.connect(playback.destination);
        if (a.mix) {
          const gain = playback.createGain();
          gain.gain.value = 1;
          source.connect(gain).connect(a.mix);
        }
        source.onended = () => {
          if (!this.live(a)) return;
          a.playing.delete(source);
          if (a.playing.size === 0) this.set({ modelSpeaking: false });
        };
        source.start(a.nextStart);
        a.nextStart += buffer.duration;
        a.playing.add(source);
        if (!this.view.modelSpeaking) this.set({ modelSpeaking: true });
      }
    }
    if (content?.interrupted && this.live(a)) {
      stopAll(a);
      a.nextStart = 0;
      this.set({ modelSpeaking: false });
    }
  }

  private onError(a: Attempt, event: unknown): void {
    // a connection closed by a release reports an error of its own making
    if (!this.live(a) || a.ending) return;
    console.error('Session Error', eventSummary(event));
    this.release(a, true);
    this.set({ status: 'error', errorMessage: CONNECTION_LOST_MESSAGE, modelSpeaking: false, userSpeaking: false, previewStream: null });
  }

  private onClose(a: Attempt, event: unknown): void {
    if (!this.live(a) || a.ending) return;
    if (!a.session) {
      // Closed before the session was made (a refused key): a failure, not a finished audit.
      console.error('Session Error', eventSummary(event));
      this.release(a, true);
      this.set({ status: 'error', errorMessage: CONNECTION_LOST_MESSAGE, modelSpeaking: false, userSpeaking: false, previewStream: null });
      return;
    }
    if (this.view.status === 'active') {
      const endedByService = serviceEndMessage(event, this.props.apiKey);
      if (endedByService) console.error('Session Error', eventSummary(event));
      this.end(a);
      this.set({ status: 'finished', endedByService, modelSpeaking: false, userSpeaking: false, previewStream: null });
    }
  }

  /** "Finalize & Export Session". */
  finalize(): void {
    const a = this.current;
    if (!this.open || !a || (this.view.status !== 'connecting' && this.view.status !== 'active')) return;
    this.end(a);
    this.set({ status: 'finished', modelSpeaking: false, userSpeaking: false, previewStream: null });
  }

  /** Stops sending and the session; the recorder delivers its last chunk before the devices go. */
  private end(a: Attempt): void {
    a.ending = true;
    stopSending(a);
    if (a.recorder && a.recorder.state !== 'inactive') {
      try {
        a.recorder.stop();
        return;
      } catch {
        // a recorder that cannot stop has nothing more to deliver
      }
    }
    this.releaseMedia(a);
  }

  /** Everything an attempt holds; with `drop` its recording is thrown away. */
  private release(a: Attempt, drop: boolean): void {
    a.released = true;
    stopSending(a);
    if (a.recorder && a.recorder.state !== 'inactive') {
      a.dropRecording = drop;
      try {
        a.recorder.stop();
      } catch {
        // already stopped
      }
    }
    this.releaseMedia(a);
  }

  private releaseMedia(a: Attempt): void {
    stopAll(a);
    for (const t of a.stream?.getTracks() ?? []) t.stop();
    for (const t of a.mix?.stream.getTracks() ?? []) t.stop();
    for (const ctx of [a.capture, a.playback]) {
      if (ctx && ctx.state !== 'closed') ctx.close().catch(() => {});
    }
  }

  /** " Retry": the failed attempt is released first, then a new start. */
  retry(): Promise<void> {
    if (!this.open) return Promise.resolve();
    if (this.current) this.release(this.current, true);
    this.set({ status: 'connecting' });
    return this.start();
  }

  /** The auditor goes away: nothing of it may run on, and its recording is dropped. */
  close(): void {
    if (!this.open) return;
    const url = this.view.recordingUrl;
    if (this.current) this.release(this.current, true);
    this.open = false;
    // A running save still reads the recording; it revokes the address when it has.
    if (url && !this.readingRecording) this.env.revokeObjectURL(url);
  }

  /** " Download Session Recording". */
  async save(): Promise<void> {
    const url = this.view.recordingUrl;
    if (!url || this.view.saving || !this.open) return;
    this.set({ saving: true });
    this.readingRecording = true;
    const read = () => {
      if (!this.readingRecording) return;
      this.readingRecording = false;
      // closed meanwhile: the address outlived the auditor only for this save
      if (!this.open) this.env.revokeObjectURL(url);
    };
    try {
      await saveRecording(url, this.env, read);
    } finally {
      read();
      this.set({ saving: false });
    }
  }
}

/**
 * Saves the recording held at `url`: inside the host through its save dialog and file writer
 * (a cancel does nothing, a failure is told), elsewhere as a download. `onRead` runs once the
 * bytes have been read back from the address.
 */
export async function saveRecording(url: string, env: Pick<AuditEnv, 'host' | 'readUrl' | 'download' | 'alert' | 'now'>, onRead: () => void = () => {}): Promise<void> {
  const fileName = `VaultAudit_${env.now()}.webm`;
  if (!env.host.isActive()) return env.download(url, fileName);
  try {
    const path = await env.host.saveFile(fileName, [{ name: 'WebM Video', extensions: ['webm'] }]);
    if (!path) return;
    const bytes = await env.readUrl(url);
    onRead();
    await env.host.writeBinary(path, bytes);
    env.alert(SAVED_MESSAGE);
  } catch (error) {
    console.error('Host download of the session recording failed', error);
    env.alert(SAVE_FAILED_MESSAGE);
  }
}

const isClosed = (ctx: BaseAudioContext) => ctx.state === 'closed';

function closeQuietly(session: LiveSession): void {
  try {
    session.close();
  } catch {
    // a socket that is already gone
  }
}

/** Nothing more goes to the model: the queue is dropped, the session closed and the microphone's processor detached. */
function stopSending(a: Attempt): void {
  a.sending = false;
  a.queue = [];
  if (a.session) closeQuietly(a.session);
  a.session = undefined;
  // also a connection whose set-up has not been answered, which no session holds yet
  try {
    a.client?.closeConnections();
  } catch {
    // nothing more can be closed
  }
  detachProcessor(a);
}

function detachProcessor(a: Attempt): void {
  if (a.processor) {
    a.processor.onaudioprocess = null;
    try {
      a.processor.disconnect();
      a.captureSource?.disconnect();
    } catch {
      // a closed context has no connections left
    }
  }
  a.processor = undefined;
  a.captureSource = undefined;
}

function stopAll(a: Attempt): void {
  for (const source of a.playing) {
    try {
      source.stop();
    } catch {
      // a source that cannot be stopped is passed over
    }
  }
  a.playing.clear();
}
