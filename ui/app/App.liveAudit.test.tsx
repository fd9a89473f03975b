// The live assessment through the root with the real Gemini client, its Live service stood in
// by a loopback WebSocket server that counts the connections still open; the capture devices
// and audio contexts are stood in on the page's globals.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { LiveServer } from '../../e2e/host/liveServer';
import { ENDED_BY_SERVICE_HEADING } from '../dialogs/KnowledgeAuditor';
import {
  DEVICES_REFUSED_MESSAGE,
  MICROPHONE_REFUSED_MESSAGE,
  NO_DEVICES_MESSAGE,
  NO_MICROPHONE_MESSAGE,
  QUEUED_CHUNKS_LIMIT,
} from '../dialogs/liveAudit';
import { stubPageMedia } from '../dialogs/liveAuditFakes.testutil';
import App from './App';
import { memoryStorage, note, stateWith } from './testFixtures.testutil';

// Each step crosses the loopback and the client; on a loaded machine that takes a while.
const net = { timeout: 15_000 };

let live: LiveServer;
beforeAll(async () => {
  live = new LiveServer();
  (globalThis as { __KELVADO_TEST_GEMINI_BASE_URL__?: string }).__KELVADO_TEST_GEMINI_BASE_URL__ = await live.start();
});
afterAll(async () => {
  delete (globalThis as { __KELVADO_TEST_GEMINI_BASE_URL__?: string }).__KELVADO_TEST_GEMINI_BASE_URL__;
  await live.stop();
});

let media: ReturnType<typeof stubPageMedia> | undefined;
beforeEach(() => {
  live.onSetup = 'complete';
  live.setups.length = 0;
  live.chunks.length = 0;
  live.paths.length = 0;
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  cleanup();
  media?.restore();
  media = undefined;
  vi.unstubAllGlobals();
  // the next test starts with no connection of this one left over
  for (const client of live.clients.splice(0)) client.close(1001);
  await waitFor(() => expect(live.openConnections).toBe(0), net);
});

const atomics = [note('a1', { name: 'Entropy', topic: 'Physics' }), note('a2', { name: 'Enthalpy', topic: 'Physics' })];
const project = note('d1', { component: 'D', name: 'Thermo', linkedNoteIds: ['a1', 'a2'], assignments: { a1: 'memorized' } });

function showApp() {
  const settings = { useDirectSync: false, componentPaths: {}, enableAI: true, apiKey: 'KEY' };
  const { storage } = memoryStorage(JSON.stringify(stateWith([...atomics, project], { settings })));
  render(<App deps={{ storage, isNativeHost: false }} />);
}

type SessionKind = 'the vault test' | 'a learning session';

/** Opens the session as the user does: the dashboard's vault test, or a bucket's audit in the project's workspace. */
async function open(kind: SessionKind) {
  showApp();
  if (kind === 'a learning session') fireEvent.click(screen.getByText('Thermo'));
  const button = kind === 'the vault test' ? /Full Vault Test/ : /Memorize with AI/;
  await act(async () => fireEvent.click(screen.getByRole('button', { name: button })));
}

const heading = () => screen.getByTestId('auditor-heading');
const setupSent = () => waitFor(() => expect(live.setups).toHaveLength(1), net);

describe('a session whose set-up the service never answers', () => {
  it.each<[SessionKind, string]>([
    ['the vault test', 'Close'],
    ['the vault test', 'Finalize & Export Session'],
    ['a learning session', 'Close'],
  ])('%s says it is connecting, and %s closes the connection', async (kind, button) => {
    media = stubPageMedia();
    live.onSetup = 'wait';
    await open(kind);
    await setupSent();
    expect(live.openConnections).toBe(1);
    // the socket is open and the processor runs, but there is no session yet
    await waitFor(() => expect(media!.processor()).toBeDefined(), net);
    expect(heading()).toHaveTextContent('Syncing Vault...');
    fireEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(live.openConnections).toBe(0), net);
  });

  it('holds only the latest chunks meanwhile, and sends them in order once the set-up is answered', async () => {
    media = stubPageMedia();
    live.onSetup = 'wait';
    await open('a learning session');
    await setupSent();
    await waitFor(() => expect(media!.processor()).toBeDefined(), net);
    const levels = Array.from({ length: QUEUED_CHUNKS_LIMIT + 20 }, (_, i) => i / 1000);
    act(() => levels.forEach((level) => media!.processor()!.feed(new Float32Array(4096).fill(level))));
    live.completeSetup();
    await waitFor(() => expect(heading()).toHaveTextContent('Listening for Answer'), net);
    await waitFor(() => expect(live.sessionChunks).toHaveLength(QUEUED_CHUNKS_LIMIT), net);
    const first = new Int16Array(Uint8Array.from(atob(live.sessionChunks[0].data), (c) => c.charCodeAt(0)).buffer)[0];
    expect(first).toBe(Math.trunc(levels[20] * 32767));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  });
});

describe('a session the service ends', () => {
  it.each([
    [1011, 'You exceeded your current quota', ENDED_BY_SERVICE_HEADING, 'The AI service ended the session: You exceeded your current quota (code 1011).'],
    [1000, '', 'Audit Finalized', null],
  ])('with code %s "%s" shows %s and still offers the recording', async (code, reason, title, text) => {
    media = stubPageMedia();
    await open('the vault test');
    await waitFor(() => expect(heading()).toHaveTextContent('Listening for Answer'), net);
    live.clients.at(-1)!.close(code, reason);
    await screen.findByRole('heading', { name: title }, net);
    if (text) expect(screen.getByTestId('auditor-ended')).toHaveTextContent(text);
    else expect(screen.queryByTestId('auditor-ended')).toBeNull();
    await screen.findByRole('button', { name: 'Download Session Recording' }, net);
    expect(screen.getByRole('button', { name: 'Return Home' })).toBeEnabled();
  });
});

describe('without a capture device', () => {
  const refuse = (name: string, message: string) => () => Promise.reject(new DOMException(message, name));
  it.each<[SessionKind, string, string, string]>([
    ['the vault test', 'NotFoundError', 'Requested device not found', NO_DEVICES_MESSAGE],
    ['the vault test', 'NotAllowedError', 'Permission denied', DEVICES_REFUSED_MESSAGE],
    ['a learning session', 'NotFoundError', 'Requested device not found', NO_MICROPHONE_MESSAGE],
    ['a learning session', 'NotAllowedError', 'Permission denied', MICROPHONE_REFUSED_MESSAGE],
  ])('%s with %s says what is missing and what to do, and opens no connection', async (kind, name, platformText, message) => {
    media = stubPageMedia(refuse(name, platformText));
    await open(kind);
    expect(await screen.findByTestId('auditor-error', {}, net)).toHaveTextContent(message);
    expect(screen.queryByText(platformText)).toBeNull();
    expect(screen.getByRole('button', { name: 'Retry' })).toBeInTheDocument();
    expect(live.paths).toEqual([]);
  });
});
