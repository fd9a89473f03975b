import { createRequire } from 'node:module';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterNextPaint, queueTask } from './pageTasks';

const nextTask = () => new Promise((done) => setTimeout(done, 0));

afterEach(() => vi.unstubAllGlobals());

describe("the page's own tasks", () => {
  it('run in the order queued, each in a task after the one that queued it', async () => {
    const ran: string[] = [];
    queueTask(() => ran.push('first'));
    queueTask(() => ran.push('second'));
    expect(ran).toEqual([]);
    await nextTask();
    await nextTask();
    expect(ran).toEqual(['first', 'second']);
  });

  it.each([
    ['no source', null],
    ['a framed page', {} as Window],
  ])('a task message from %s runs no task', async (_, source) => {
    const run = vi.fn();
    queueTask(run);
    window.dispatchEvent(new MessageEvent('message', { data: 'kelvado:task', source: source as Window | null }));
    expect(run).not.toHaveBeenCalled();
    await nextTask();
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('after the next paint: in a task once the frame has been drawn, not inside the frame', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
    const run = vi.fn();
    afterNextPaint(run);
    await nextTask();
    expect(run).not.toHaveBeenCalled();
    frames.forEach((cb) => cb(0));
    expect(run).not.toHaveBeenCalled();
    await nextTask();
    expect(run).toHaveBeenCalledTimes(1);
  });
});

describe("React's scheduler beside the page's tasks", () => {
  it('evaluated after schedulerTasks.ts, hands its work on as page tasks and opens no MessageChannel; the loan is taken back', async () => {
    // A scheduler evaluated afresh, in a page that, like the host's, has no setImmediate.
    const require = createRequire(import.meta.url);
    const files = [require.resolve('scheduler'), require.resolve('scheduler/cjs/scheduler.production.js'), require.resolve('scheduler/cjs/scheduler.development.js')];
    const cached = files.map((f) => require.cache[f]);
    files.forEach((f) => delete require.cache[f]);
    vi.stubGlobal('setImmediate', undefined);
    const channel = vi.fn();
    vi.stubGlobal('MessageChannel', channel);
    const posted = vi.spyOn(window, 'postMessage');
    vi.resetModules();
    try {
      const loan = await import('../index/schedulerTasks');
      const scheduler = require('scheduler') as { unstable_scheduleCallback(priority: number, run: () => void): unknown; unstable_NormalPriority: number };
      await new Promise((done) => scheduler.unstable_scheduleCallback(scheduler.unstable_NormalPriority, () => done(undefined)));
      expect(posted).toHaveBeenCalledWith('kelvado:task', '*');
      expect(channel).not.toHaveBeenCalled();
      loan.takeBackSetImmediate();
      expect(globalThis.setImmediate).toBeUndefined();
    } finally {
      posted.mockRestore();
      files.forEach((f, i) => {
        if (cached[i]) require.cache[f] = cached[i];
        else delete require.cache[f];
      });
    }
  });
});
