import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { isNativeHost } from '../model/host';
import App from '../app/App';
import '../styles/index.css';

// The host test runs once, as this script is evaluated (importing the model module does it).
void isNativeHost;

const rootElement = document.getElementById('root');
if (!rootElement) {
  throw new Error('Could not find root element to mount to');
}

createRoot(rootElement).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
