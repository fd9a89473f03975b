import { useEffect, useState } from 'react';
import type { MediaResource } from '../model';
import { hostBridgeObject } from '../model/host';
import { fileReadBytes, openWithDefaultHandler } from '../services/hostInvoke';
import { contentTypeFor } from './csheetViewerModel';

/**
 * The two host services the protocol viewer calls itself, the browser's own tab for a web
 * address where there is no host, and the page's object addresses.
 */
export interface ViewerHost {
  /** Whether the page runs inside the desktop host; asked at each use. */
  isActive(): boolean;
  readBytes(path: string): Promise<Uint8Array>;
  open(path: string): Promise<void>;
  openTab(address: string): void;
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
}

export const defaultViewerHost: ViewerHost = {
  isActive: () => hostBridgeObject() !== undefined,
  readBytes: (path) => fileReadBytes(path),
  open: (path) => openWithDefaultHandler(path),
  // A new tab that cannot reach back into this page through window.opener.
  openTab: (address) => void window.open(address, '_blank', 'noopener'),
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
};

export const LOAD_ERROR_MESSAGE = 'Could not load file. It may be too large or locked.';

export interface LocalPreview {
  objectUrl: string | null;
  loading: boolean;
  error: string | null;
}

const CLOSED: LocalPreview = { objectUrl: null, loading: false, error: null };

/** Web resources are framed by address; every other type is read whole through the host. */
export function isReadLocally(resource: MediaResource): boolean {
  return resource.type !== 'youtube' && resource.type !== 'website';
}

/**
 * Reads the previewed resource into an object address. The address lives until the preview
 * closes, another resource opens or the viewer goes; a read that finishes after that is
 * dropped and touches nothing of the preview that shows then.
 */
export function useLocalPreview(resource: MediaResource | null, host: ViewerHost): LocalPreview {
  const [state, setState] = useState<LocalPreview & { of: MediaResource | null }>({ ...CLOSED, of: null });

  useEffect(() => {
    if (!resource || !isReadLocally(resource)) {
      setState({ ...CLOSED, of: resource });
      return;
    }
    let current = true;
    let url: string | null = null;
    setState({ objectUrl: null, loading: true, error: null, of: resource });
    host
      .readBytes(resource.path)
      .then((bytes) => {
        if (!current) return;
        url = host.createObjectURL(new Blob([bytes as BlobPart], { type: contentTypeFor(resource) }));
        setState({ objectUrl: url, loading: false, error: null, of: resource });
      })
      .catch((error: unknown) => {
        if (!current) return;
        console.error('Failed to load local file:', error);
        setState({ objectUrl: null, loading: false, error: LOAD_ERROR_MESSAGE, of: resource });
      });
    return () => {
      current = false;
      if (url) host.revokeObjectURL(url);
    };
  }, [resource, host]);

  // Until the effect has run for a new resource, the state still describes the one before.
  if (state.of !== resource) return resource && isReadLocally(resource) ? { ...CLOSED, loading: true } : CLOSED;
  return { objectUrl: state.objectUrl, loading: state.loading, error: state.error };
}
