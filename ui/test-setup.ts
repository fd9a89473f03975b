import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeAll } from 'vitest';
import { loadMetParts } from './services/loadOnFirstUse';

// A browser gives a window's messages to itself the window as their source; jsdom gives none.
// The page's own tasks (ui/views/pageTasks.ts) run only on the window's own messages.
window.postMessage = function postMessage(message: unknown) {
  setTimeout(() => window.dispatchEvent(new MessageEvent('message', { data: message, source: window, origin: location.origin })), 0);
};

// After the test file's imports: the dialogs and libraries that the page loads on first use.
beforeAll(loadMetParts);

afterEach(() => {
  cleanup();
  localStorage.clear();
});
