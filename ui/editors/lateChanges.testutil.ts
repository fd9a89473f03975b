// Counts the changes that reach an editor's state after the editor has gone. React drops
// them without a trace, so without this count a test could not tell a late answer that the
// editor threw away from one it still applied to its own, unseen state.
//
// A test file installs it in place of the real module:
//   vi.mock('./useLatestState', async (original) => (await import('./lateChanges.testutil')).watchLateChanges(await original()));
import { useCallback } from 'react';
import type * as LatestState from './useLatestState';

export const lateChanges = { count: 0 };

export function watchLateChanges(real: typeof LatestState): typeof LatestState {
  return {
    ...real,
    useLatestState<T>(initial: () => T) {
      const [value, update, ref] = real.useLatestState(initial);
      const alive = real.useAlive();
      const watched = useCallback(
        (change: (current: T) => T) => {
          if (!alive.current) lateChanges.count += 1;
          update(change);
        },
        [alive, update],
      );
      return [value, watched, ref] as const;
    },
  };
}
