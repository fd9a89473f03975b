// A stand-in for the host's bridge object in tests and benchmarks: it records every
// call, answers from per-command handlers and lets a test push reply-channel messages.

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

export function installFakeHostBridge(handlers: Record<string, FakeHandler> = {}): FakeHostBridge {
  let inFlight = 0;
  let nextChannel = 1;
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
    async invoke(command, args, options) {
      fake.calls.push({ command, args, headers: options?.headers });
      inFlight += 1;
      fake.maxInFlight = Math.max(fake.maxInFlight, inFlight);
      try {
        const handler = handlers[command];
        return handler ? await handler(args, options?.headers) : null;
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
