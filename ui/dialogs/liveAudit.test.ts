import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Note } from '../model';
import { encodeBase64, floatToPcmBlob } from './auditAudio';
import {
  AI_DISABLED_MESSAGE,
  CONNECTION_LOST_MESSAGE,
  DEVICES_REFUSED_MESSAGE,
  LiveAudit,
  MICROPHONE_REFUSED_MESSAGE,
  NO_DEVICES_MESSAGE,
  NO_MICROPHONE_MESSAGE,
  QUEUED_CHUNKS_LIMIT,
  START_FAILED_MESSAGE,
  type AuditEnv,
  type AuditorMode,
  type AuditProps,
  type AuditView,
} from './liveAudit';
import { FakeRecorder, fakeEnv, settle, type FakeAudioContext, type FakeStream } from './liveAuditFakes.testutil';

const note = (i: number) => ({ id: `n${i}`, name: `Note ${i}`, description: `About ${i}` }) as Note;
const props = (over: Partial<AuditProps> = {}): AuditProps => ({
  mode: 'memorized',
  notes: [note(1)],
  projectName: 'Project',
  enableAI: true,
  apiKey: 'KEY',
  ...over,
});

function setup(over: Partial<AuditProps> = {}, envOver: Partial<AuditEnv> = {}) {
  const f = fakeEnv(envOver);
  const views: AuditView[] = [];
  const audit = new LiveAudit(props(over), f.env, (v) => views.push(v));
  const last = () => audit.state;
  const capture = () => f.contexts.find((c) => c.sampleRate === 16000)!;
  const playback = () => f.contexts.filter((c) => c.sampleRate === 24000).at(-1)!;
  return { ...f, audit, views, last, capture, playback };
}

/** Everything an attempt took is given back: no live track, no open context. */
function released(contexts: FakeAudioContext[], streams: FakeStream[]) {
  return {
    liveTracks: streams.flatMap((s) => s.tracks).filter((t) => t.readyState === 'live').length + contexts.flatMap((c) => c.mixTracks).filter((t) => t.readyState === 'live').length,
    openContexts: contexts.filter((c) => c.state !== 'closed').length,
  };
}

/** 16-bit PCM of `seconds` at 24 kHz, base64. */
const piece = (seconds: number) => encodeBase64(new Uint8Array(Math.round(seconds * 24000) * 2));
const audioMessage = (data: string) => ({ serverContent: { modelTurn: { parts: [{ inlineData: { data } }] } } });

afterEach(() => vi.restoreAllMocks());

describe('start', () => {
  it('with the engine off shows its message and asks for no device', async () => {
    const s = setup({ enableAI: false });
    await s.audit.start();
    expect(s.last()).toMatchObject({ status: 'error', errorMessage: AI_DISABLED_MESSAGE });
    expect(s.env.getUserMedia).not.toHaveBeenCalled();
    expect(s.env.createAudioContext).not.toHaveBeenCalled();
  });

  it('with the engine on and no key asks for a key', async () => {
    const s = setup({ apiKey: '' });
    await s.audit.start();
    expect(s.last().status).toBe('key_needed');
    expect(s.env.getUserMedia).not.toHaveBeenCalled();
  });

  it.each([
    ['test', { width: 1280, height: 720 }],
    ['practiced', false],
  ] as const)('mode %s: contexts at 16 and 24 kHz, processed sound, camera %j, then the live connection', async (mode, video) => {
    const s = setup({ mode, projectName: 'P', notes: [note(1), note(2)], metadata: { atomicCount: 3, notableField: 'Physics' } });
    void s.audit.start();
    await settle();
    expect(s.contexts.map((c) => c.sampleRate)).toEqual([16000, 24000]);
    expect(s.env.getUserMedia).toHaveBeenCalledWith({ audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }, video });
    const { model, config } = s.connections[0].params;
    expect(model).toBe('gemini-2.5-flash-native-audio-preview-09-2025');
    expect(config.responseModalities).toEqual(['AUDIO']);
    expect(config.speechConfig).toEqual({ voiceConfig: { prebuiltVoiceConfig: { voiceName: 'Zephyr' } } });
    expect(config.systemInstruction).toContain(mode === 'test' ? 'CONTEXT:\n      - Note 1: About 1\n- Note 2: About 2' : 'concepts:\n      - Note 1: About 1');
    expect(Object.keys(config).sort()).toEqual(['responseModalities', 'speechConfig', 'systemInstruction']);
    if (mode === 'test') {
      const rec = FakeRecorder.instances[0];
      expect(rec.options.mimeType).toBe('video/webm;codecs=vp8,opus');
      expect(rec.timeslice).toBe(1000);
      expect(rec.stream.getVideoTracks()).toHaveLength(1);
      expect(rec.stream.getAudioTracks()).toEqual(s.playback().mixTracks);
      expect(s.last().previewStream).toBe(s.streams[0]);
    } else {
      expect(FakeRecorder.instances).toHaveLength(0);
    }
  });

  it('a test where the web view cannot record runs without a recording and says so', async () => {
    const s = setup({ mode: 'test' });
    FakeRecorder.supported = false;
    void s.audit.start();
    await settle();
    s.connections[0].open();
    s.connections[0].setupComplete();
    await settle();
    expect(s.last()).toMatchObject({ status: 'active', recordingUnavailable: true });
    expect(FakeRecorder.instances).toHaveLength(0);
    s.audit.finalize();
    expect(s.last()).toMatchObject({ status: 'finished', recordingUrl: null });
    expect(released(s.contexts, s.streams)).toEqual({ liveTracks: 0, openContexts: 0 });
  });

  const refusal = (name: string, message: string) => ({ getUserMedia: () => Promise.reject(new DOMException(message, name)) });
  it.each<[string, AuditorMode, Partial<AuditEnv>, string]>([
    ['no microphone in a learning session', 'memorized', refusal('NotFoundError', 'Requested device not found'), NO_MICROPHONE_MESSAGE],
    ['no microphone or camera in a test', 'test', refusal('NotFoundError', 'Requested device not found'), NO_DEVICES_MESSAGE],
    ['a refused microphone in a learning session', 'practiced', refusal('NotAllowedError', 'Permission denied'), MICROPHONE_REFUSED_MESSAGE],
    ['refused devices in a test', 'test', refusal('NotAllowedError', 'Permission denied'), DEVICES_REFUSED_MESSAGE],
    ['a microphone that cannot be read', 'memorized', refusal('NotReadableError', 'Could not start audio source'), 'Could not start audio source'],
    ['a failure without a message', 'memorized', { getUserMedia: () => Promise.reject({}) }, START_FAILED_MESSAGE],
  ])('%s gives the error card with its message, opens no connection and releases the contexts', async (_, mode, envOver, message) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = setup({ mode }, envOver);
    await s.audit.start();
    expect(s.connections).toHaveLength(0);
    expect(s.last()).toMatchObject({ status: 'error', errorMessage: message });
    expect(error).toHaveBeenCalledWith('Init Error', expect.anything());
    expect(released(s.contexts, s.streams)).toEqual({ liveTracks: 0, openContexts: 0 });
  });

  it('a recorder that fails to start stops the camera and microphone at once', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = setup({ mode: 'test' });
    vi.spyOn(FakeRecorder.prototype, 'start').mockImplementation(() => {
      throw new Error('recorder refused');
    });
    await s.audit.start();
    expect(s.last()).toMatchObject({ status: 'error', errorMessage: 'recorder refused' });
    expect(released(s.contexts, s.streams)).toEqual({ liveTracks: 0, openContexts: 0 });
    expect(s.connections).toHaveLength(0);
  });

  it.each([
    ['the whole key', 'KEY#PART', "Failed to construct 'WebSocket': wss://x/ws?key=KEY#PART"],
    ['the part after "#"', 'KEY#PART', "The URL contains a fragment identifier ('#PART')."],
  ])('an error text holding %s is shown and logged as the fixed failure', async (_, apiKey, message) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = setup({ apiKey });
    void s.audit.start();
    await settle();
    s.connections[0].fail(new Error(message));
    await settle();
    expect(s.last()).toMatchObject({ status: 'error', errorMessage: START_FAILED_MESSAGE });
    expect(JSON.stringify(error.mock.calls)).not.toContain('PART');
    expect(error).toHaveBeenCalledWith('Init Error', START_FAILED_MESSAGE);
  });
});

/** Started, with its socket open and the set-up not answered yet. */
async function opened(over: Partial<AuditProps> = {}) {
  const s = setup(over);
  void s.audit.start();
  await settle();
  const c = s.connections[0];
  c.open();
  return { ...s, c, processor: () => s.capture().processors[0] };
}

async function active(over: Partial<AuditProps> = {}) {
  const s = await opened(over);
  s.c.setupComplete();
  await settle();
  return s;
}

describe('streaming', () => {
  it('chunks taken before the session exists are sent first, in order', async () => {
    const { c, ...s } = await opened();
    expect(s.last().status).toBe('connecting');
    const p = s.processor();
    const stretches = [0.1, 0.2, 0.3].map((v) => new Float32Array(4096).fill(v));
    p.feed(stretches[0]);
    p.feed(stretches[1]);
    expect(c.session.sent).toHaveLength(0);
    c.setupComplete();
    await settle();
    expect(s.last().status).toBe('active');
    p.feed(stretches[2]);
    expect(c.session.sent.map((m) => m.media)).toEqual(stretches.map(floatToPcmBlob));
    expect(c.session.sent.every((m) => m.media.data.length === 10924 && m.media.mimeType === 'audio/pcm;rate=16000')).toBe(true);
  });

  it('a set-up that is slow to answer holds only the latest chunks, which go out in order once it is', async () => {
    const { c, ...s } = await opened();
    const stretches = Array.from({ length: QUEUED_CHUNKS_LIMIT + 8 }, (_, i) => new Float32Array(4096).fill(i / 100));
    for (const x of stretches) s.processor().feed(x);
    c.setupComplete();
    await settle();
    expect(c.session.sent.map((m) => m.media)).toEqual(stretches.slice(8).map(floatToPcmBlob));
  });

  it.each([
    [0.02, true],
    [0.01, false],
  ])('a stretch at level %s shows the user speaking: %s', async (level, speaking) => {
    const s = await active();
    s.processor().feed(new Float32Array(4096).fill(level).map((x, i) => (i % 2 ? -x : x)));
    expect(s.last().userSpeaking).toBe(speaking);
  });

  it('a failed processor set-up warns and keeps the session', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = setup();
    void s.audit.start();
    await settle();
    s.capture().createScriptProcessor = () => {
      throw new Error('no processor');
    };
    s.connections[0].open();
    s.connections[0].setupComplete();
    await settle();
    expect(warn).toHaveBeenCalledWith('Audio processing setup failed', expect.any(Error));
    expect(s.last().status).toBe('active');
  });
});


describe('playback', () => {
  it('two 0.5 s pieces arriving 0.1 s apart play back to back', async () => {
    const s = await active();
    const pb = s.playback();
    pb.currentTime = 2;
    s.c.callbacks.onmessage(audioMessage(piece(0.5)));
    await settle();
    pb.currentTime = 2.1;
    s.c.callbacks.onmessage(audioMessage(piece(0.5)));
    await settle();
    expect(pb.sources.map((x) => x.startedAt)).toEqual([2, 2.5]);
    expect(s.last().modelSpeaking).toBe(true);
    pb.sources[0].onended?.();
    expect(s.last().modelSpeaking).toBe(true);
    pb.sources[1].onended?.();
    expect(s.last().modelSpeaking).toBe(false);
  });

  it('an interruption stops everything; the next piece starts at the current time', async () => {
    const s = await active();
    const pb = s.playback();
    pb.currentTime = 1;
    s.c.callbacks.onmessage(audioMessage(piece(0.5)));
    s.c.callbacks.onmessage(audioMessage(piece(0.5)));
    await settle();
    pb.sources[0].stop = () => {
      throw new Error('cannot stop');
    };
    s.c.callbacks.onmessage({ serverContent: { interrupted: true } });
    await settle();
    expect(pb.sources[1].stopped).toBe(true);
    expect(s.last().modelSpeaking).toBe(false);
    pb.currentTime = 1.2;
    s.c.callbacks.onmessage(audioMessage(piece(0.5)));
    await settle();
    expect(pb.sources[2].startedAt).toBe(1.2);
  });

  it.each([
    ['not base64', '***'],
    ['an odd byte count', encodeBase64(new Uint8Array(3))],
  ])('a sound part that is %s is skipped with a warning', async (_, data) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const s = await active();
    s.c.callbacks.onmessage(audioMessage(data));
    await settle();
    expect(warn).toHaveBeenCalled();
    expect(s.playback().sources).toHaveLength(0);
    expect(s.last().modelSpeaking).toBe(false);
  });
});

describe('ending', () => {
  it('the server closing an active session finalizes it and releases everything', async () => {
    const s = await active();
    s.c.callbacks.onclose?.({ type: 'close', code: 1000, reason: '' });
    expect(s.last().status).toBe('finished');
    expect(released(s.contexts, s.streams)).toEqual({ liveTracks: 0, openContexts: 0 });
  });

  it.each([
    [1011, 'You exceeded your current quota', 'The AI service ended the session: You exceeded your current quota (code 1011).'],
    [1008, 'key KEY#PART expired', 'The AI service ended the session: no reason was given (code 1008).'],
    [1001, '', 'The AI service ended the session: no reason was given (code 1001).'],
    [1000, 'done', null],
  ])('the server closing an active session with code %s "%s" finishes it, telling %s', async (code, reason, told) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = await active({ apiKey: 'KEY#PART' });
    s.c.callbacks.onclose?.({ type: 'close', code, reason });
    expect(s.last()).toMatchObject({ status: 'finished', endedByService: told });
    expect(released(s.contexts, s.streams)).toEqual({ liveTracks: 0, openContexts: 0 });
  });

  it('a close before the set-up completed is a session error, never a finished audit', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = setup();
    void s.audit.start();
    await settle();
    s.connections[0].open();
    s.connections[0].callbacks.onclose?.({ type: 'close', code: 1007, reason: 'API key not valid', target: { url: 'wss://x?key=KEY' } });
    expect(s.last()).toMatchObject({ status: 'error', errorMessage: CONNECTION_LOST_MESSAGE });
    expect(error).toHaveBeenCalledWith('Session Error', { type: 'close', code: 1007, reason: 'API key not valid' });
    expect(released(s.contexts, s.streams)).toEqual({ liveTracks: 0, openContexts: 0 });
  });

  it('a connection error releases everything and drops the recording', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = await active({ mode: 'test' });
    s.c.callbacks.onerror?.({ type: 'error' });
    await settle();
    expect(s.last()).toMatchObject({ status: 'error', errorMessage: CONNECTION_LOST_MESSAGE, recordingUrl: null });
    expect(s.c.session.closed).toBe(true);
    expect(released(s.contexts, s.streams)).toEqual({ liveTracks: 0, openContexts: 0 });
    expect(s.env.createObjectURL).not.toHaveBeenCalled();
  });

  it('Finalize stops the recorder; the devices go once it has delivered its recording', async () => {
    const s = await active({ mode: 'test' });
    s.processor().feed(new Float32Array(4096));
    s.audit.finalize();
    expect(s.last().status).toBe('finished');
    expect(s.c.session.closed).toBe(true);
    expect(released(s.contexts, s.streams).liveTracks).toBeGreaterThan(0);
    const sent = s.c.session.sent.length;
    s.processor().feed(new Float32Array(4096));
    expect(s.c.session.sent).toHaveLength(sent);
    await settle();
    expect(s.last().recordingUrl).toBe('blob:recording');
    const blob = vi.mocked(s.env.createObjectURL).mock.calls[0][0];
    expect(blob.type).toBe('video/webm');
    expect(blob.size).toBe(4);
    expect(released(s.contexts, s.streams)).toEqual({ liveTracks: 0, openContexts: 0 });
  });

  it('Finalize while the devices are being asked for starts no recorder and releases them on arrival', async () => {
    let give!: (s: MediaStream) => void;
    const s = setup({ mode: 'test' }, { getUserMedia: () => new Promise((ok) => (give = ok)) });
    void s.audit.start();
    await settle();
    s.audit.finalize();
    const { FakeStream, FakeTrack } = await import('./liveAuditFakes.testutil');
    const stream = new FakeStream([new FakeTrack('audio'), new FakeTrack('video')]);
    give(stream as unknown as MediaStream);
    await settle();
    expect(FakeRecorder.instances).toHaveLength(0);
    expect(s.connections).toHaveLength(0);
    expect(released(s.contexts, [stream])).toEqual({ liveTracks: 0, openContexts: 0 });
    expect(s.last().status).toBe('finished');
  });

  it('closing while connecting closes a session that is made later and leaves nothing open', async () => {
    const s = setup({ mode: 'test' });
    void s.audit.start();
    await settle();
    s.connections[0].open();
    s.audit.close();
    expect(s.connections[0].socketClosed).toBe(true);
    s.connections[0].setupComplete();
    await settle();
    expect(released(s.contexts, s.streams)).toEqual({ liveTracks: 0, openContexts: 0 });
    expect(s.env.createObjectURL).not.toHaveBeenCalled();
  });

  it.each<[string, (s: ReturnType<typeof setup>) => void | Promise<void>, string]>([
    ['closing', (s) => s.audit.close(), 'connecting'],
    ['Finalize', (s) => s.audit.finalize(), 'finished'],
    ['a connection error', (s) => s.connections[0].callbacks.onerror?.({ type: 'error' }), 'error'],
  ])('%s while the set-up is unanswered closes its connection quietly', async (_, act, status) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = await opened();
    await act(s);
    await settle();
    expect(s.connections[0].socketClosed).toBe(true);
    expect(s.last().status).toBe(status);
    expect(error.mock.calls.filter((c) => c[0] === 'Init Error')).toEqual([]);
  });

  it('Retry after a lost connection leaves one live session and one pair of contexts', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = await active();
    s.c.callbacks.onerror?.({ type: 'error' });
    void s.audit.retry();
    await settle();
    const second = s.connections[1];
    second.open();
    second.setupComplete();
    await settle();
    expect(s.c.session.closed).toBe(true);
    expect(second.session.closed).toBe(false);
    // the old session's late callbacks change nothing
    s.c.callbacks.onclose?.({ type: 'close', code: 1006 });
    expect(s.last().status).toBe('active');
    expect(s.contexts.filter((c) => c.state !== 'closed')).toHaveLength(2);
    expect(s.env.createClient).toHaveBeenCalledTimes(2);
  });
});

describe('saving the recording', () => {
  async function finishedTest(envOver: Partial<AuditEnv>) {
    const s = setup({ mode: 'test' }, envOver);
    void s.audit.start();
    await settle();
    s.connections[0].open();
    s.connections[0].setupComplete();
    await settle();
    s.audit.finalize();
    await settle();
    return s;
  }
  const host = (saveFile: () => Promise<string | null>, writeBinary = vi.fn(async () => {})) => ({
    host: { isActive: () => true, saveFile: vi.fn(saveFile), writeBinary },
  });

  it('inside the host: the save dialog, the bytes read back, the write, the alert', async () => {
    const s = await finishedTest(host(async () => '/home/u/a.webm'));
    await s.audit.save();
    expect(s.env.host.saveFile).toHaveBeenCalledWith('VaultAudit_1765700000000.webm', [{ name: 'WebM Video', extensions: ['webm'] }]);
    expect(s.env.readUrl).toHaveBeenCalledWith('blob:recording');
    expect(s.env.host.writeBinary).toHaveBeenCalledWith('/home/u/a.webm', new Uint8Array([0x1a, 0x45, 0xdf, 0xa3]));
    expect(s.env.alert).toHaveBeenCalledWith('Session recording saved successfully!');
    expect(s.env.download).not.toHaveBeenCalled();
  });

  it('a cancelled dialog does nothing', async () => {
    const s = await finishedTest(host(async () => null));
    await s.audit.save();
    expect(s.env.readUrl).not.toHaveBeenCalled();
    expect(s.env.alert).not.toHaveBeenCalled();
  });

  it('a failed write tells the user, with no browser fallback', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const s = await finishedTest(host(async () => '/x.webm', vi.fn(async () => Promise.reject(new Error('forbidden path: /x.webm')))));
    await s.audit.save();
    expect(s.env.alert).toHaveBeenCalledWith('Failed to save video file.');
    expect(s.env.download).not.toHaveBeenCalled();
  });

  it('in a browser: a download named after the time', async () => {
    const s = await finishedTest({});
    await s.audit.save();
    expect(s.env.download).toHaveBeenCalledWith('blob:recording', 'VaultAudit_1765700000000.webm');
  });

  it('closing revokes the recording, after a running save has read it', async () => {
    let answer!: (p: string | null) => void;
    const s = await finishedTest(host(() => new Promise((ok) => (answer = ok))));
    const saving = s.audit.save();
    expect(s.last().saving).toBe(true);
    s.audit.close();
    expect(s.env.revokeObjectURL).not.toHaveBeenCalled();
    answer('/a.webm');
    await saving;
    expect(s.env.readUrl).toHaveBeenCalled();
    expect(s.env.revokeObjectURL).toHaveBeenCalledWith('blob:recording');
  });

  it('a save pressed while one runs is dropped, not queued: one save dialog, also after the first ends', async () => {
    let answer!: (p: string | null) => void;
    const writeBinary = vi.fn(async () => {});
    const s = await finishedTest(host(() => new Promise((ok) => (answer = ok)), writeBinary));
    const saving = s.audit.save();
    void s.audit.save();
    expect(s.env.host.saveFile).toHaveBeenCalledTimes(1);
    answer('/a.webm');
    await saving;
    await settle();
    expect(s.env.host.saveFile).toHaveBeenCalledTimes(1);
    expect(writeBinary).toHaveBeenCalledTimes(1);
    expect(s.last().saving).toBe(false);
  });

  it('closing without a save revokes the recording at once', async () => {
    const s = await finishedTest({});
    s.audit.close();
    expect(s.env.revokeObjectURL).toHaveBeenCalledWith('blob:recording');
  });
});
