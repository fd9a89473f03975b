import { takeBackSetImmediate } from './schedulerTasks';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { isNativeHost } from '../model/host';
import App from '../app/App';
import { HostBridge } from '../services/hostBridge';
import { serializeState } from '../app/persistence';
import '../styles/index.css';

// React DOM has taken its scheduler's task queue (schedulerTasks.ts, imported first).
takeBackSetImmediate();

// The host test runs once, as this script is evaluated (importing the model module does it).
void isNativeHost;

// The host's end-to-end runs drive the page's own bridge service from WebDriver scripts.
// Only `vite build --mode hosttest` keeps this; every other build drops it as dead code.
// The auditor's hooks load the live audit when called, as the page itself does.
if (import.meta.env.MODE === 'hosttest') {
  const auditor = () => import('../dialogs/auditorHostTest').then((m) => m.auditorHostTest);
  Object.defineProperty(window, '__KELVADO_HOSTTEST__', {
    value: Object.freeze({
      HostBridge,
      serializeState,
      saveRecording: async (base64: string) => (await auditor()).saveRecording(base64),
      openAuditor: (props: Parameters<Awaited<ReturnType<typeof auditor>>['openAuditor']>[0]) => void auditor().then((a) => a.openAuditor(props)),
    }),
  });
}

const rootElement = document.getElementById('root');
if (!rootElement) {
  throw new Error('Could not find root element to mount to');
}

createRoot(rootElement).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
