// Whether the page runs inside the desktop host: the host's window shell puts its
// command bridge on the window before any page script runs. Tested once, when this
// module is evaluated; HostBridge.isActive tests again at each call.

export const HOST_BRIDGE_GLOBAL = '__KELVADO_BRIDGE__';

/** What the host pushes into a reply channel: one numbered message, or the end mark. */
export type HostChannelMessage = { index: number; message: Uint8Array } | { index: number; end: true };

export interface HostBridgeObject {
  invoke(command: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  registerChannel(handler: (message: HostChannelMessage) => void): number;
  unregisterChannel(id: number): void;
}

export function hostBridgeObject(): HostBridgeObject | undefined {
  return (globalThis as Record<string, unknown>)[HOST_BRIDGE_GLOBAL] as HostBridgeObject | undefined;
}

export const isNativeHost: boolean = hostBridgeObject() !== undefined;
