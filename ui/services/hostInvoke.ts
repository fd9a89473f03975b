// The command layer over the host's bridge object: one thin wrapper per host
// operation, with the argument keys the host's services read. Failures are passed
// on exactly as the host gives them (its error text as a plain string), so the
// callers above can decide what the user sees.

import { hostBridgeObject, type HostBridgeObject, type HostChannelMessage } from '../model/host';

export interface FileTypeFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogRequest {
  directory: boolean;
  multiple: boolean;
  title: string;
}

export interface SaveDialogRequest {
  defaultPath: string;
  filters: FileTypeFilter[];
  title: string;
}

export interface MakeDirectoryOptions {
  recursive: boolean;
}

export interface DirectoryEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export type HeaderPair = [name: string, value: string];

export interface HttpRequestConfig {
  method: string;
  url: string;
  headers: HeaderPair[];
  data: number[] | null;
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: unknown;
  danger?: unknown;
}

export interface HttpResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: HeaderPair[];
  /** The id under which the body is read. */
  rid: number;
}

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

/**
 * A call's place in an ordered group. The host runs the calls of one group one after another in
 * sequence order, whatever order they arrive in, and refuses, unrun, every call after one that
 * failed, unless that one may fail. So the page may send the next call before the answer to the
 * one before it arrives.
 */
export interface GroupPlace {
  /** Letters, digits, '-' and '_', at most 64; never used for two groups. */
  group: string;
  /** 0 for the group's first call. */
  sequence: number;
  /** The group's final call: the host lets go of the group after it. */
  last?: boolean;
  /** Its failure does not end the group. */
  mayFail?: boolean;
}

/** The request header that carries a call's place: "<group> <sequence>[ last][ may-fail]". */
export const GROUP_HEADER = 'group';

function groupHeaders(place: GroupPlace | undefined): Record<string, string> {
  if (!place) return {};
  const flags = `${place.last ? ' last' : ''}${place.mayFail ? ' may-fail' : ''}`;
  return { [GROUP_HEADER]: `${place.group} ${place.sequence}${flags}` };
}

/** The text under which a reply channel travels to the host. */
const CHANNEL_REFERENCE_PREFIX = '__CHANNEL__:';

function requireBridge(): HostBridgeObject {
  const bridge = hostBridgeObject();
  if (!bridge) throw new Error('The desktop host is not available');
  return bridge;
}

export async function invokeHost<T = unknown>(
  command: string,
  args: InvokeArgs = {},
  options?: InvokeOptions,
): Promise<T> {
  // async so that a missing bridge, or a bridge that throws, becomes a rejection
  return (await requireBridge().invoke(command, args, options)) as T;
}

/** The host answers raw bytes as a Uint8Array; an older route may give a list of byte values. */
function toBytes(reply: unknown): Uint8Array {
  if (reply instanceof Uint8Array) return reply;
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  if (Array.isArray(reply)) return Uint8Array.from(reply as number[]);
  throw new Error('The host answered with something other than bytes');
}

export async function dialogOpen(request: OpenDialogRequest): Promise<string | null> {
  return invokeHost<string | null>('dialogOpen', { options: Object.freeze({ ...request }) });
}

export async function dialogSave(request: SaveDialogRequest): Promise<string | null> {
  return invokeHost<string | null>('dialogSave', { options: request });
}

export async function fileMakeDirectory(path: string, options: MakeDirectoryOptions, place?: GroupPlace): Promise<void> {
  await invokeHost('fileMakeDirectory', { path, options }, place && { headers: groupHeaders(place) });
}

export async function fileListDirectory(path: string): Promise<DirectoryEntry[]> {
  return invokeHost<DirectoryEntry[]>('fileListDirectory', { path });
}

export async function fileReadBytes(path: string): Promise<Uint8Array> {
  return toBytes(await invokeHost('fileReadBytes', { path }));
}

// Not fatal: a damaged file still opens, with U+FFFD where its bytes were not UTF-8.
// The decoder's default also drops a leading byte-order mark.
const utf8 = new TextDecoder('utf-8');

export async function fileReadText(path: string): Promise<string> {
  return utf8.decode(toBytes(await invokeHost('fileReadText', { path })));
}

function writeHeaders(path: string, options: unknown, place?: GroupPlace): Record<string, string> {
  const headers: Record<string, string> = { path: encodeURIComponent(path), ...groupHeaders(place) };
  if (options !== undefined) headers.options = JSON.stringify(options);
  return headers;
}

export async function fileWriteBytes(path: string, bytes: Uint8Array, options?: unknown): Promise<void> {
  await invokeHost('fileWriteBytes', bytes, { headers: writeHeaders(path, options) });
}

export async function fileWriteText(path: string, text: string, options?: unknown, place?: GroupPlace): Promise<void> {
  await invokeHost('fileWriteText', new TextEncoder().encode(text), { headers: writeHeaders(path, options, place) });
}

export async function openWithDefaultHandler(path: string, program?: string): Promise<void> {
  await invokeHost('openWithDefaultHandler', program === undefined ? { path } : { path, with: program });
}

export async function httpOpen(config: HttpRequestConfig): Promise<number> {
  return invokeHost<number>('httpOpen', { clientConfig: config });
}

export async function httpSend(requestId: number): Promise<HttpResponseHead> {
  const head = await invokeHost<HttpResponseHead & { requestId?: number }>('httpSend', { rid: requestId });
  // The protocol names the body id `rid`; take `requestId` too rather than lose a body.
  return head.rid === undefined && head.requestId !== undefined ? { ...head, rid: head.requestId } : head;
}

export async function httpReadBody(requestId: number, channel: ReplyChannel<Uint8Array>): Promise<void> {
  await invokeHost('httpReadBody', { rid: requestId, onChunk: channel.reference });
}

/**
 * Tells the host how many bytes of a body the page's reader has taken in all: the host sends a
 * body only a few MiB ahead of that, so a page that does not read does not fill up with it.
 */
export async function httpBodyTaken(requestId: number, taken: number): Promise<void> {
  await invokeHost('httpReadBody', { rid: requestId, taken });
}

export async function httpCancel(requestId: number): Promise<void> {
  await invokeHost('httpCancel', { rid: requestId });
}

export async function keyStoreLoad(): Promise<string | null> {
  return invokeHost<string | null>('keyStoreLoad');
}

export async function keyStoreSave(key: string): Promise<void> {
  await invokeHost('keyStoreSave', { key });
}

/** The host's answer on the room of the disk that holds the window's local storage. */
export interface StorageDiskRoom {
  /** Bytes the user may still write on that volume. */
  free: number;
  /** Whether the bytes asked for could be written there just now. */
  fits: boolean;
  /** Why not, in the system's words (absent when they fit). */
  reason?: string;
}

export async function storageDiskRoom(bytes: number): Promise<StorageDiskRoom> {
  return invokeHost<StorageDiskRoom>('storageDiskRoom', { bytes });
}

/**
 * A one-way stream of messages from the host. The host may push them out of order;
 * the handler sees them in index order, and the channel lets go of its callback
 * once everything up to the end index has been handed over.
 */
export class ReplyChannel<T = Uint8Array> {
  readonly id: number;
  onmessage: (payload: T) => void;

  #bridge: HostBridgeObject;
  #next = 0;
  #early = new Map<number, T>();
  #end: number | undefined;
  #closed = false;

  constructor(handler: (payload: T) => void) {
    this.onmessage = handler;
    this.#bridge = requireBridge();
    this.id = this.#bridge.registerChannel((message) => this.#receive(message));
  }

  get reference(): string {
    return `${CHANNEL_REFERENCE_PREFIX}${this.id}`;
  }

  toJSON(): string {
    return this.reference;
  }

  #receive(message: HostChannelMessage): void {
    if (this.#closed) return;
    if ('end' in message) {
      this.#end = message.index;
    } else if (message.index === this.#next) {
      this.#deliver(message.message as T);
      while (this.#early.has(this.#next)) {
        const payload = this.#early.get(this.#next) as T;
        this.#early.delete(this.#next);
        this.#deliver(payload);
      }
    } else if (message.index > this.#next) {
      this.#early.set(message.index, message.message as T);
    }
    // an index already delivered is a repeat and is dropped
    if (this.#end !== undefined && this.#next >= this.#end) {
      this.#closed = true;
      this.#early.clear();
      this.#bridge.unregisterChannel(this.id);
    }
  }

  #deliver(payload: T): void {
    // advance first, so a handler that throws does not make the next message wait forever
    this.#next += 1;
    this.onmessage(payload);
  }
}
