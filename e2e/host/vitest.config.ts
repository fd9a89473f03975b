import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Host end-to-end runs: the real test build of the host under Xvfb, driven by WebKitWebDriver.
// e2e/host/run.sh provides the display, a D-Bus session and an unlocked keyring.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('../..', import.meta.url)),
    include: ['e2e/host/*.e2e.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
