import { useCallback, useEffect, useRef, useState } from 'react';

/**
 * State whose latest value is readable at once through the ref: answers that arrive late
 * (a file read, a model's reply) apply to the value as it stands then, and a save that
 * follows them in the same tick sees what they changed before React renders again.
 */
export function useLatestState<T>(initial: () => T) {
  const [value, setValue] = useState(initial);
  const ref = useRef(value);
  const update = useCallback((change: (current: T) => T) => {
    ref.current = change(ref.current);
    setValue(ref.current);
  }, []);
  return [value, update, ref] as const;
}

/** False once the component that asked has gone, so its late answers are dropped. */
export function useAlive() {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
