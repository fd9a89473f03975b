// The test build's stand-in for the native dialogs (KELVADO_TEST_DIALOG_ANSWERS): it answers each
// dialog with the next line of the answers file (one JSON value a line) and logs each question to
// the file's ".log" beside it.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';

/** `file` gives the answers file (known only once the run's home is made). */
export function dialogAnswers(file: () => string) {
  const asked = () => (existsSync(file() + '.log') ? readFileSync(file() + '.log', 'utf8') : '');
  return {
    /** The answers the next dialogs get, in order. */
    answer: (...values: unknown[]) => writeFileSync(file(), values.map((v) => JSON.stringify(v) + '\n').join('')),
    /** The questions asked so far, one a line. */
    asked,
    /** Waits for `test`; a timeout names what was awaited and shows the dialogs asked. */
    async waitUntil(test: () => boolean, what: string, timeoutMs = 15_000) {
      const until = Date.now() + timeoutMs;
      while (!test()) {
        if (Date.now() > until) throw new Error(`timed out waiting for ${what}; dialog log:\n${asked()}`);
        await new Promise((r) => setTimeout(r, 100));
      }
    },
  };
}
