import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { note } from '../app/testFixtures.testutil';
import { KnowledgeAuditor } from './KnowledgeAuditor';
import { FakeTrack, fakeEnv, settle } from './liveAuditFakes.testutil';

/** The vault test's auditor, active, with every track that its preview is handed watched as it ends. */
async function activeTest() {
  const f = fakeEnv();
  const view = render(<KnowledgeAuditor mode="test" notes={[note('n1')]} projectName="P" enableAI apiKey="KEY" onClose={() => {}} env={f.env} />);
  await act(() => settle(10));
  await act(async () => {
    f.connections[0].open();
    f.connections[0].setupComplete();
    await settle();
  });
  const video = screen.getByTestId('camera-preview') as HTMLVideoElement;
  const shown = video.srcObject as unknown as { getTracks(): FakeTrack[] };
  const endedWhileShown: FakeTrack[] = [];
  for (const t of shown.getTracks()) {
    const stop = t.stop.bind(t);
    t.stop = () => {
      if (video.srcObject === (shown as unknown)) endedWhileShown.push(t);
      stop();
    };
  }
  return { ...f, view, video, shown, endedWhileShown };
}

describe('the camera preview', () => {
  it('shows a copy of the camera track alone, never the capture stream itself', async () => {
    const s = await activeTest();
    const capture = s.streams[0];
    expect(s.shown).not.toBe(capture);
    expect(s.shown.getTracks().map((t) => t.kind)).toEqual(['video']);
    expect(capture.getTracks()).not.toContain(s.shown.getTracks()[0]);
  });

  it.each([
    ['"Finalize & Export Session"', async () => screen.getByRole('button', { name: 'Finalize & Export Session' }).click()],
    ['a lost connection', async (s: Awaited<ReturnType<typeof activeTest>>) => s.connections[0].callbacks.onerror?.({ type: 'error' } as ErrorEvent)],
    ['closing the auditor', async (s: Awaited<ReturnType<typeof activeTest>>) => s.view.unmount()],
  ])('after %s the video lets go of its track before the track ends, and no copy stays live', async (_, end) => {
    const s = await activeTest();
    await act(async () => {
      await end(s);
      await settle();
    });
    expect(s.streams[0].getTracks().every((t) => t.readyState === 'ended')).toBe(true);
    expect(s.shown.getTracks().map((t) => t.readyState)).toEqual(['ended']);
    expect(s.endedWhileShown).toEqual([]);
    expect(s.video.srcObject ?? null).toBeNull();
  });
});
