import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// Benchmarks in chromium: run by hand or by `make bench`, never part of `make test`.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('..', import.meta.url)),
    // Every page benchmark that runs as a test; write-files.bench.ts runs in vitest's bench mode.
    include: ['bench/*.bench.ts'],
    exclude: ['bench/write-files.bench.ts'],
    environment: 'node',
    testTimeout: 300_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
