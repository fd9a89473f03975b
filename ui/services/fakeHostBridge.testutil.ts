// A stand-in for the host's bridge object in tests and benchmarks: it records every
// call, answers from per-command handlers and lets a test push reply-channel messages.
// Calls that name a place in an ordered group (the `group` header) are run as the host runs
// them: one after another in the order sent, and refused, never run, after a failed one.

import { HOST_BRIDGE_GLOBAL, type HostBridgeObject, type HostChannelMessage } from '../model/host';

export interface RecordedCall {
  command: string;
  args: unknown;
  headers?: Record<string, string>;
}

/** A handler answers a call; throwing (or rejecting) fails it with that value, as the host does with its text. */
export type FakeHandler = (args: unknown, headers: Record<string, string> | undefined) => unknown;

export interface FakeHostBridge {
  calls: RecordedCall[];
  /** Calls of one command, in order. */
  callsOf(command: string): RecordedCall[];
  /** The most calls that were waiting for an answer at one time. */
  maxInFlight: number;
  channels: Map<number, (message: HostChannelMessage) => void>;
  unregistered: number[];
  push(channelId: number, message: HostChannelMessage): void;
  uninstall(): void;
}

export interface FakeHostOptions {
  /** false: run every call as it comes, as if each group's answers could come back in any order. */
  keepGroupOrder?: boolean;
}

/** The host's answer to a call of a group after a failed one. */
export const GROUP_FAILED_REFUSAL = 'call refused: an earlier call of its group failed';

/** What the stand-in answers unless a test gives its own handler: a storage disk with room to spare. */
const defaultHandlers: Record<string, FakeHandler> = {
  storageDiskRoom: () => ({ free: 1e12, fits: true }),
};

export function installFakeHostBridge(handlers: Record<string, FakeHandler> = {}, options: FakeHostOptions = {}): FakeHostBridge {
  let inFlight = 0;
  let nextChannel = 1;
  const groups = new Map<string, { tail: Promise<unknown>; failed: boolean }>();
  const fake: FakeHostBridge = {
    calls: [],
    callsOf: (command) => fake.calls.filter((call) => call.command === command),
    maxInFlight: 0,
    channels: new Map(),
    unregistered: [],
    push(channelId, message) {
      const handler = fake.channels.get(channelId);
      if (!handler) throw new Error(`no channel ${channelId}`);
      handler(message);
    },
    uninstall() {
      delete (globalThis as Record<string, unknown>)[HOST_BRIDGE_GLOBAL];
    },
  };
  const bridge: HostBridgeObject = {
    async invoke(command, args, invokeOptions) {
      const headers = invokeOptions?.headers;
      const answer = async () => {
        fake.calls.push({ command, args, headers });
        const handler = handlers[command] ?? defaultHandlers[command];
        return handler ? await handler(args, headers) : null;
      };
      inFlight += 1;
      fake.maxInFlight = Math.max(fake.maxInFlight, inFlight);
      try {
        const place = headers?.group?.split(' ');
        if (!place || options.keepGroupOrder === false) return await answer();
        const group = groups.get(place[0]) ?? { tail: Promise.resolve(), failed: false };
        groups.set(place[0], group);
        const turn = group.tail.then(async () => {
          if (group.failed) throw GROUP_FAILED_REFUSAL;
          try {
            return await answer();
          } catch (error) {
            if (!place.includes('may-fail')) group.failed = true;
            throw error;
          }
        });
        group.tail = turn.catch(() => undefined);
        return await turn;
      } finally {
        inFlight -= 1;
      }
    },
    registerChannel(handler) {
      const id = nextChannel++;
      fake.channels.set(id, handler);
      return id;
    },
    unregisterChannel(id) {
      fake.unregistered.push(id);
      fake.channels.delete(id);
    },
  };
  (globalThis as Record<string, unknown>)[HOST_BRIDGE_GLOBAL] = Object.freeze(bridge);
  return fake;
}
