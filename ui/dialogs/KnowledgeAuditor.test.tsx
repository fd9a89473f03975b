import { StrictMode } from 'react';
import { act, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { note } from '../app/testFixtures.testutil';
import { KnowledgeAuditor, type KnowledgeAuditorProps } from './KnowledgeAuditor';
import { fakeEnv, settle } from './liveAuditFakes.testutil';

const flush = () => act(() => settle(10));

function show(over: Partial<KnowledgeAuditorProps> = {}) {
  const f = fakeEnv();
  const onClose = vi.fn();
  const props: KnowledgeAuditorProps = {
    mode: 'memorized',
    notes: [note('n1', { name: 'First' })],
    projectName: 'P',
    enableAI: true,
    apiKey: 'KEY',
    onClose,
    env: f.env,
    ...over,
  };
  const view = render(
    <StrictMode>
      <KnowledgeAuditor {...props} />
    </StrictMode>,
  );
  return { ...f, onClose, view };
}

async function toActive(s: ReturnType<typeof show>) {
  await flush();
  await act(async () => {
    s.connections[0].open();
    s.connections[0].setupComplete();
    await settle();
  });
}

afterEach(() => {
  delete (globalThis as { aistudio?: unknown }).aistudio;
});

describe('KnowledgeAuditor', () => {
  it('strict mode opens one capture and one session', async () => {
    const s = show();
    await flush();
    expect(s.env.getUserMedia).toHaveBeenCalledTimes(1);
    expect(s.connections).toHaveLength(1);
    expect(s.env.createAudioContext).toHaveBeenCalledTimes(2);
  });

  it('fourteen notes list ten names and the line for the other four', async () => {
    const notes = Array.from({ length: 14 }, (_, i) => note(`n${i}`, { name: `Name ${i}` }));
    show({ notes, mode: 'test' });
    await flush();
    const panel = screen.getByTestId('subject-audit');
    expect(within(panel).getAllByRole('listitem').map((li) => li.textContent)).toEqual(notes.slice(0, 10).map((n) => n.name));
    expect(panel).toHaveTextContent('+ 4 additional atomics');
    expect(panel).toHaveTextContent('5 Question Sprint');
    expect(screen.getByTestId('subject-names')).toHaveClass('max-h-40', 'overflow-y-auto');
  });

  it.each([
    ['test', 'max-w-4xl', true],
    ['understood', 'max-w-lg', false],
  ] as const)('mode %s: card %s, camera preview %s', async (mode, width, camera) => {
    show({ mode });
    await flush();
    expect(screen.getByTestId('auditor-card')).toHaveClass(width);
    expect(screen.queryByTestId('camera-preview') !== null).toBe(camera);
    expect(screen.queryByTestId('auditor-square') !== null).toBe(!camera);
    if (camera) {
      const video = screen.getByTestId('camera-preview') as HTMLVideoElement;
      expect(video.muted).toBe(true);
      expect(video).toHaveClass('-scale-x-100');
    }
  });

  it('the learning square and heading follow the session', async () => {
    const s = show();
    await flush();
    expect(screen.getByTestId('auditor-square')).toHaveAttribute('data-look', 'connecting');
    expect(screen.getByTestId('auditor-heading')).toHaveTextContent('Syncing Vault...');
    await toActive(s);
    expect(screen.getByTestId('auditor-heading')).toHaveTextContent('Listening for Answer');
    expect(screen.getByTestId('auditor-square')).toHaveAttribute('data-look', 'idle');
    await act(async () => s.contexts[0].processors[0].feed(new Float32Array(4096).fill(0.02)));
    expect(screen.getByTestId('auditor-square')).toHaveAttribute('data-look', 'user');
    await act(async () => {
      s.connections[0].callbacks.onmessage({ serverContent: { modelTurn: { parts: [{ inlineData: { data: 'AAAAAA==' } }] } } });
      await settle();
    });
    expect(screen.getByTestId('auditor-square')).toHaveAttribute('data-look', 'model');
    expect(screen.getByTestId('auditor-heading')).toHaveTextContent('AI Auditor Speaking');
  });

  it('the error card offers " Retry" with its leading blank', async () => {
    show({ enableAI: false });
    await flush();
    expect(screen.getByText('Session Error')).toBeInTheDocument();
    const retry = screen.getByRole('button', { name: 'Retry' });
    expect(retry.textContent).toBe(' Retry');
    await act(async () => retry.click());
    expect(screen.getByTestId('auditor-error')).toHaveTextContent("The Advanced AI Engine is currently disabled.");
  });

  it.each<[string, Partial<KnowledgeAuditorProps>, (s: ReturnType<typeof show>) => Promise<void>, string]>([
    ['key_needed', { apiKey: '' }, flush, 'API Key Required'],
    ['error', { enableAI: false }, flush, 'Session Error'],
    ['connecting', {}, flush, 'Syncing Vault...'],
    ['active', {}, toActive, 'Listening for Answer'],
    [
      'finished',
      {},
      async (s) => {
        await toActive(s);
        await act(async () => s.connections[0].callbacks.onclose?.({ type: 'close', code: 1000 }));
      },
      'Audit Finalized',
    ],
  ])('the close button closes in the status %s', async (_status, over, reach, shown) => {
    const s = show(over);
    await reach(s);
    expect(screen.getByText(shown)).toBeInTheDocument();
    await act(async () => screen.getByRole('button', { name: 'Close' }).click());
    expect(s.onClose).toHaveBeenCalledTimes(1);
  });

  it('a finished test with a recording offers the download and Return Home', async () => {
    const s = show({ mode: 'test' });
    await toActive(s);
    await act(async () => {
      screen.getByRole('button', { name: 'Finalize & Export Session' }).click();
      await settle();
    });
    expect(screen.getByText('Audit Finalized')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Download Session Recording' }).textContent).toBe(' Download Session Recording');
    await act(async () => screen.getByRole('button', { name: 'Return Home' }).click());
    expect(s.onClose).toHaveBeenCalled();
  });

  it('a finished learning session offers only Return Home', async () => {
    const s = show();
    await toActive(s);
    await act(async () => s.connections[0].callbacks.onclose?.({ type: 'close', code: 1000 }));
    expect(screen.getByText('Audit Finalized')).toBeInTheDocument();
    expect(screen.getAllByRole('button').map((b) => b.textContent?.trim() || b.getAttribute('aria-label'))).toEqual(['Close', 'Return Home']);
  });

  it('unmounting releases the session and every device', async () => {
    const s = show({ mode: 'test' });
    await toActive(s);
    s.view.unmount();
    expect(s.connections[0].session.closed).toBe(true);
    expect(s.streams[0].tracks.every((t) => t.readyState === 'ended')).toBe(true);
    expect(s.contexts.every((c) => c.state === 'closed')).toBe(true);
  });

  describe('"Select Paid Key"', () => {
    it('without a hosting key selector closes the auditor and opens the settings', async () => {
      const onOpenSettings = vi.fn();
      const s = show({ apiKey: '', onOpenSettings });
      await flush();
      expect(screen.getByText('API Key Required')).toBeInTheDocument();
      await act(async () => screen.getByRole('button', { name: 'Select Paid Key' }).click());
      expect(s.onClose).toHaveBeenCalled();
      expect(onOpenSettings).toHaveBeenCalled();
    });

    it("with the hosting page's selector starts again once it completes, with the key of that moment", async () => {
      const openSelectKey = vi.fn(async () => {});
      (globalThis as { aistudio?: unknown }).aistudio = { openSelectKey };
      const s = show({ apiKey: '' });
      await flush();
      s.view.rerender(
        <StrictMode>
          <KnowledgeAuditor mode="memorized" notes={[]} projectName="P" enableAI apiKey="NEW" onClose={s.onClose} env={s.env} />
        </StrictMode>,
      );
      await act(async () => {
        screen.getByRole('button', { name: 'Select Paid Key' }).click();
        await settle(10);
      });
      expect(openSelectKey).toHaveBeenCalled();
      expect(s.env.createClient).toHaveBeenCalledWith('NEW');
      expect(s.onClose).not.toHaveBeenCalled();
    });
  });
});
