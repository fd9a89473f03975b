// Tasks of the page's own, run as soon as the event loop is free: each is a message posted to the
// window itself. WebKitGTK carries a MessageChannel's messages through its network process,
// about 2 ms a message here, where a message to the window costs 0.05 ms; setTimeout waits at
// least 4 ms once nested.

const TASK_MESSAGE = 'kelvado:task';
const queued: (() => void)[] = [];
let listening = false;

function runNext(event: MessageEvent) {
  // Only the window's own messages: a framed page may post anything to its parent.
  if (event.source !== window || event.data !== TASK_MESSAGE) return;
  queued.shift()?.();
}

/** Runs `fn` in a task of its own, after the tasks already queued, in the order given. */
export function queueTask(fn: () => void): void {
  if (!listening) {
    window.addEventListener('message', runNext);
    listening = true;
  }
  queued.push(fn);
  window.postMessage(TASK_MESSAGE, '*');
}

/** Runs `fn` once the next frame has been drawn: a task queued from that frame's callback runs after its paint. */
export function afterNextPaint(fn: () => void): void {
  requestAnimationFrame(() => queueTask(fn));
}
