import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

// The page shell lives in ui/index; the build writes the flat dist/ folder that the
// host's asset generator embeds (index.html, assets/*, logo.png, favicon.ico).
export default defineConfig({
  root: here('./ui/index'),
  publicDir: here('./ui/assets'),
  base: '/',
  plugins: [react(), tailwindcss()],
  build: {
    outDir: here('./dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
  server: { host: '127.0.0.1', port: 5173, strictPort: true },
  test: {
    root: here('.'),
    include: ['ui/**/*.test.{ts,tsx}'],
    environment: 'jsdom',
    setupFiles: [here('./ui/test-setup.ts')],
    restoreMocks: true,
    // The component tests drive whole dialogs through jsdom; on a loaded two-core machine one
    // can take several seconds, which says nothing about the behaviour it checks.
    testTimeout: 30_000,
  },
});
