// A loopback stand-in for the Gemini Live service, for the host's runs and the page's tests: a
// plain WebSocket server (RFC 6455 framing, enough for one client's text frames) that completes
// the setup (or leaves it unanswered), records the realtime chunks, sends binary answers and
// counts the connections still open.
import { createHash } from 'node:crypto';
import { createServer, type Server } from 'node:http';
import type { Socket } from 'node:net';
import type { AddressInfo } from 'node:net';

export interface LiveClientSocket {
  path: string;
  send(message: unknown): void;
  close(code: number, reason?: string): void;
}

/** What follows a setup message: the service's answer, or none at all. */
export type SetupAnswer = 'complete' | 'wait';

export class LiveServer {
  port = 0;
  onSetup: SetupAnswer = 'complete';
  paths: string[] = [];
  setups: unknown[] = [];
  chunks: { at: number; data: string; mimeType: string; path: string }[] = [];
  clients: LiveClientSocket[] = [];
  private server: Server;
  private connected = new Set<Socket>();

  constructor() {
    this.server = createServer((_, res) => res.writeHead(404).end());
    this.server.on('upgrade', (req, socket: Socket) => this.upgrade(req.url ?? '', req.headers['sec-websocket-key'] as string, socket));
  }

  async start(): Promise<string> {
    await new Promise<void>((ok) => this.server.listen(0, '127.0.0.1', ok));
    this.port = (this.server.address() as AddressInfo).port;
    return `http://127.0.0.1:${this.port}`;
  }

  stop(): Promise<void> {
    for (const c of this.clients) c.close(1001);
    return new Promise((ok) => this.server.close(() => ok()));
  }

  private upgrade(path: string, key: string, socket: Socket) {
    const accept = createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    this.paths.push(path);
    this.connected.add(socket);
    socket.on('close', () => this.connected.delete(socket));
    const frame = (opcode: number, payload: Buffer) => {
      const head = payload.length < 126 ? Buffer.from([0x80 | opcode, payload.length]) : payload.length < 65536 ? Buffer.from([0x80 | opcode, 126, payload.length >> 8, payload.length & 255]) : (() => {
        const h = Buffer.alloc(10);
        h[0] = 0x80 | opcode;
        h[1] = 127;
        h.writeBigUInt64BE(BigInt(payload.length), 2);
        return h;
      })();
      if (!socket.destroyed) socket.write(Buffer.concat([head, payload]));
    };
    const client: LiveClientSocket = {
      path,
      send: (message) => frame(2, Buffer.from(JSON.stringify(message))),
      close: (code, reason = '') => {
        const b = Buffer.alloc(2 + Buffer.byteLength(reason));
        b.writeUInt16BE(code, 0);
        b.write(reason, 2);
        frame(8, b);
        socket.end();
      },
    };
    this.clients.push(client);
    let buffered = Buffer.alloc(0);
    let message: Buffer[] = [];
    socket.on('error', () => {});
    socket.on('data', (data: Buffer) => {
      buffered = Buffer.concat([buffered, data]);
      for (;;) {
        if (buffered.length < 2) return;
        const fin = (buffered[0] & 0x80) !== 0;
        const opcode = buffered[0] & 0x0f;
        let len = buffered[1] & 0x7f;
        let at = 2;
        if (len === 126) {
          if (buffered.length < 4) return;
          len = buffered.readUInt16BE(2);
          at = 4;
        } else if (len === 127) {
          if (buffered.length < 10) return;
          len = Number(buffered.readBigUInt64BE(2));
          at = 10;
        }
        const masked = (buffered[1] & 0x80) !== 0;
        const mask = masked ? buffered.subarray(at, at + 4) : null;
        if (masked) at += 4;
        if (buffered.length < at + len) return;
        const payload = Buffer.from(buffered.subarray(at, at + len));
        if (mask) for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i & 3];
        buffered = buffered.subarray(at + len);
        if (opcode === 8) {
          socket.end();
          return;
        }
        if (opcode === 9) {
          frame(10, payload);
          continue;
        }
        message.push(payload);
        if (!fin) continue;
        const text = Buffer.concat(message).toString('utf8');
        message = [];
        this.onText(client, text);
      }
    });
  }

  private onText(client: LiveClientSocket, text: string) {
    const m = JSON.parse(text);
    if (m.setup) {
      this.setups.push(m.setup);
      if (this.onSetup === 'complete') client.send({ setupComplete: {} });
    }
    for (const c of m.realtimeInput?.mediaChunks ?? []) this.chunks.push({ at: Date.now(), data: c.data, mimeType: c.mimeType, path: client.path });
  }

  /** Connections that neither side has closed yet. */
  get openConnections(): number {
    return this.connected.size;
  }

  /** Answers the setup of the last connection, one left waiting by `onSetup` "wait". */
  completeSetup(): void {
    this.clients.at(-1)?.send({ setupComplete: {} });
  }

  /** The chunks of the Live sessions (not of other sockets a run may open). */
  get sessionChunks() {
    return this.chunks.filter((c) => c.path.includes('BidiGenerateContent'));
  }

  async waitForChunks(n: number, timeoutMs = 20_000) {
    const until = Date.now() + timeoutMs;
    while (this.sessionChunks.length < n) {
      if (Date.now() > until) throw new Error(`only ${this.sessionChunks.length} of ${n} chunks arrived`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
}
