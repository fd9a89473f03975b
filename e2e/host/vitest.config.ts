import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Host end-to-end runs: the real test build of the host under Xvfb, driven by WebKitWebDriver.
// e2e/host/run.sh provides the display, a D-Bus session and an unlocked keyring.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('../..', import.meta.url)),
    include: ['e2e/host/*.e2e.test.ts'],
    environment: 'node',
    // A loaded machine can take long to start the web process; these are limits, not figures.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
