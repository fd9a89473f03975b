// Bounds on how long the page waits for a model's answer.

/** Starts a timer that calls `fn` after `ms`; gives back the function that stops it. */
export type StartTimer = (fn: () => void, ms: number) => () => void;

export const startTimer: StartTimer = (fn, ms) => {
  const handle = setTimeout(fn, ms);
  return () => clearTimeout(handle);
};

/**
 * The answer of `work`, or a failure with `message` once `ms` have passed without one. A
 * request that never answers would otherwise hold whatever waits on it (the protocol's
 * save among them) for good; its late answer is ignored.
 */
export function withinTimeLimit<T>(work: Promise<T>, ms: number, message: string, timer: StartTimer = startTimer): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const stop = timer(() => reject(new Error(message)), ms);
    work.then(
      (value) => {
        stop();
        resolve(value);
      },
      (error: unknown) => {
        stop();
        reject(error);
      },
    );
  });
}

/** How long a wait for the topic classification lasts before it goes on without one. */
export const CLASSIFICATION_TIME_LIMIT_MS = 60_000;
export const CLASSIFICATION_TIMED_OUT = 'The topic classification did not answer in time';

/**
 * The classification's answer, or a failure once `CLASSIFICATION_TIME_LIMIT_MS` have passed:
 * a classification that never answers counts as a failed one, so what waits on it goes on.
 */
export function withinClassificationLimit<T>(work: Promise<T>, timer: StartTimer = startTimer): Promise<T> {
  return withinTimeLimit(work, CLASSIFICATION_TIME_LIMIT_MS, CLASSIFICATION_TIMED_OUT, timer);
}
