// React's scheduler hands its work on (a transition, a deferred value, an update from an effect,
// and again each time a long render yields) through a MessageChannel, unless a setImmediate
// exists when it is evaluated. WebKitGTK carries every MessageChannel message through its
// network process, about 2 ms a message here, so every render React scheduled started that much
// late. Imported ahead of React DOM, this module lends the scheduler the page's own task queue
// as its setImmediate; main.tsx takes the loan back once React DOM is in.
import { queueTask } from '../views/pageTasks';

const holder = globalThis as { setImmediate?: unknown };

/** Whether this module put the setImmediate in place (where one exists, as under Node, it is left alone). */
export const lentSetImmediate = holder.setImmediate === undefined;
if (lentSetImmediate) holder.setImmediate = queueTask;

/** Takes back the setImmediate this module lent: no other script of the page looks for one. */
export function takeBackSetImmediate(): void {
  if (lentSetImmediate && holder.setImmediate === queueTask) delete holder.setImmediate;
}
