// A stand-in for the Gemini Live service on its real address, answering the way the service
// does: binary frames only (inside the client a text frame overtakes earlier binary ones),
// `setupComplete` after the setup message, 24 kHz PCM answers, interruptions, closes with codes.
import type { Page, WebSocketRoute } from 'playwright-core';

export const LIVE_ADDRESS = /^wss:\/\/generativelanguage\.googleapis\.com\/\/ws\/google\.ai\.generativelanguage\.v1beta\.GenerativeService\.BidiGenerateContent\?key=/;

export interface RealtimeChunk {
  at: number;
  data: string;
  mimeType: string;
}

export interface LiveSetup {
  model: string;
  generationConfig?: { responseModalities?: string[]; speechConfig?: unknown };
  systemInstruction?: { parts?: { text?: string }[] };
}

export type SetupAnswer = 'complete' | 'wait' | { close: number; reason: string };

export interface StandInOptions {
  /** What happens after the setup message: complete it (the default), close with a code, or wait. */
  onSetup?: SetupAnswer | ((connection: number) => SetupAnswer);
}

export class LiveStandIn {
  sockets: WebSocketRoute[] = [];
  urls: string[] = [];
  setups: LiveSetup[] = [];
  chunks: RealtimeChunk[] = [];
  clientClosed = 0;
  private closed = new Set<WebSocketRoute>();

  constructor(private options: StandInOptions = {}) {}

  static async on(page: Page, options: StandInOptions = {}): Promise<LiveStandIn> {
    const s = new LiveStandIn(options);
    await page.routeWebSocket(LIVE_ADDRESS, (ws) => s.accept(ws));
    return s;
  }

  private accept(ws: WebSocketRoute) {
    this.sockets.push(ws);
    this.urls.push(ws.url());
    ws.onClose(() => {
      this.clientClosed++;
      this.closed.add(ws);
    });
    ws.onMessage((message) => {
      const text = typeof message === 'string' ? message : message.toString('utf8');
      const m = JSON.parse(text);
      if (m.setup) {
        this.setups.push(m.setup);
        const answer = this.options.onSetup ?? 'complete';
        const then = typeof answer === 'function' ? answer(this.setups.length - 1) : answer;
        if (then === 'complete') this.send({ setupComplete: {} }, ws);
        else if (then !== 'wait') this.close(then.close, then.reason, ws);
      }
      for (const c of m.realtimeInput?.mediaChunks ?? []) this.chunks.push({ at: Date.now(), data: c.data, mimeType: c.mimeType });
    });
  }

  get last(): WebSocketRoute {
    return this.sockets[this.sockets.length - 1];
  }

  send(message: unknown, ws = this.last) {
    ws.send(Buffer.from(JSON.stringify(message)));
  }

  completeSetup(ws = this.last) {
    this.send({ setupComplete: {} }, ws);
  }

  /** `seconds` of a 440 Hz tone as 24 kHz 16-bit PCM, in one model turn part. */
  sendAudio(seconds: number, ws = this.last) {
    const frames = Math.round(seconds * 24000);
    const pcm = Buffer.alloc(frames * 2);
    for (let i = 0; i < frames; i++) pcm.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / 24000) * 8000), i * 2);
    this.send({ serverContent: { modelTurn: { parts: [{ inlineData: { mimeType: 'audio/pcm;rate=24000', data: pcm.toString('base64') } }] } } }, ws);
  }

  sendRawAudio(data: string, ws = this.last) {
    this.send({ serverContent: { modelTurn: { parts: [{ inlineData: { mimeType: 'audio/pcm;rate=24000', data } }] } } }, ws);
  }

  interrupt(ws = this.last) {
    this.send({ serverContent: { interrupted: true } }, ws);
  }

  close(code: number, reason = '', ws = this.last) {
    this.closed.add(ws);
    ws.close({ code, reason });
  }

  /** Sockets neither side has closed. */
  get open(): number {
    return this.sockets.filter((s) => !this.closed.has(s)).length;
  }

  async waitForChunks(n: number, timeoutMs = 15_000) {
    const until = Date.now() + timeoutMs;
    while (this.chunks.length < n) {
      if (Date.now() > until) throw new Error(`only ${this.chunks.length} of ${n} chunks arrived`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }
}
