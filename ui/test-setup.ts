import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeAll } from 'vitest';
import { loadMetParts } from './services/loadOnFirstUse';

// After the test file's imports: the dialogs and libraries that the page loads on first use.
beforeAll(loadMetParts);

afterEach(() => {
  cleanup();
  localStorage.clear();
});
