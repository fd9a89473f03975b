// Parts of the page that the first view does not need travel as scripts of their own, loaded
// when first used, so the script evaluated before the first render stays small.

/** What the user is told when a part cannot be loaded; `what` names the part ("The Gemini client"). */
export function loadFailureMessage(what: string, error: unknown): string {
  const reason = error instanceof Error ? error.message || error.name : String(error);
  return `${what} could not be loaded (${reason}). Please try again; if it keeps failing, restart the application.`;
}

export interface LoadOnFirstUseOptions {
  /** Tells the user of a failed load; nothing is told when absent. */
  tell?: (message: string) => void;
}

/**
 * The loader of one part: the first call starts the load and every call shares it. A failed
 * load rejects every call that waited for it, is told once through `tell`, and is not kept,
 * so the next call tries again.
 */
export function loadOnFirstUse<T>(what: string, load: () => Promise<T>, { tell }: LoadOnFirstUseOptions = {}): () => Promise<T> {
  let pending: Promise<T> | undefined;
  const start = (told?: (message: string) => void) =>
    (pending ??= load().catch((error: unknown) => {
      pending = undefined;
      told?.(loadFailureMessage(what, error));
      throw error;
    }));
  loaders.add(() => start());
  return () => start(tell);
}

// Every part whose loader the page's modules have made so far.
const loaders = new Set<() => Promise<unknown>>();

/**
 * Loads every part met so far, telling nothing of a failure (the next use tries again). The
 * page tests do this ahead of each file's tests, so that what they render is what a user sees
 * once a part has loaded, whichever test comes first.
 */
export async function loadMetParts(): Promise<void> {
  await Promise.allSettled([...loaders].map((load) => load()));
}

/** The page's own alert: inside the host, the native message that does not wait. */
export const alertUser = (message: string) => window.alert(message);
