import { describe, expect, it, vi } from 'vitest';
import type { GoogleGenAI } from '@google/genai';
import { closableLive, CONNECTION_CLOSED_MESSAGE } from './liveAuditEnv';

/** A client whose `live.connect` makes its socket through the factory it holds at call time. */
function fakeClient() {
  const sockets: { close: ReturnType<typeof vi.fn> }[] = [];
  const live = {
    webSocketFactory: {
      create: () => {
        const socket = { close: vi.fn() };
        sockets.push(socket);
        return socket;
      },
    },
    connect: vi.fn(function (this: void) {
      live.webSocketFactory.create();
      return new Promise<never>(() => {}); // the service never answers the set-up
    }),
  };
  return { ai: { live } as unknown as GoogleGenAI, live, sockets };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

describe('a live client closed before its session is set up', () => {
  it('closes the socket whose set-up the service never answers, and fails the waiting connect', async () => {
    const { ai, sockets } = fakeClient();
    const client = closableLive(async () => ai);
    const connecting = client.live.connect({} as never);
    await vi.waitFor(() => expect(sockets).toHaveLength(1));
    client.closeConnections();
    await expect(connecting).rejects.toThrow(CONNECTION_CLOSED_MESSAGE);
    expect(sockets[0].close).toHaveBeenCalled();
  });

  it('closed while the library still loads, never connects', async () => {
    const { ai, live } = fakeClient();
    const library = deferred<GoogleGenAI>();
    const client = closableLive(() => library.promise);
    const connecting = client.live.connect({} as never);
    client.closeConnections();
    library.resolve(ai);
    await expect(connecting).rejects.toThrow(CONNECTION_CLOSED_MESSAGE);
    await new Promise((ok) => setTimeout(ok, 0));
    expect(live.connect).not.toHaveBeenCalled();
  });

  it('closes at once a socket the library makes after the close', async () => {
    const { ai, live, sockets } = fakeClient();
    const client = closableLive(async () => ai);
    live.connect.mockImplementationOnce(() => new Promise<never>(() => {})); // the socket comes later
    void client.live.connect({} as never).catch(() => {});
    await vi.waitFor(() => expect(live.connect).toHaveBeenCalled());
    client.closeConnections();
    live.webSocketFactory.create();
    expect(sockets[0].close).toHaveBeenCalled();
  });
});
