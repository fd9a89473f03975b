import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

// The host benchmark: run by `make bench-host` under Xvfb (bench/host-bench.sh), never by `make test`.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('..', import.meta.url)),
    include: ['bench/host-*.run.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
