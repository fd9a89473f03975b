import { Globe, Monitor, X } from 'lucide-react';
import { useRef, useState, type SyntheticEvent } from 'react';
import type { MediaResource } from '../model';
import { frameAddress, frameSandbox, mediaErrorMessage, shownPath } from './csheetViewerModel';
import { previewBarIcon } from './mediaIcons';
import type { LocalPreview } from './useLocalPreview';

export const OPEN_IN_BROWSER = 'Open in Browser';
export const FRAME_PERMISSIONS = 'accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture';
export const FRAME_REFUSED_MESSAGE = 'Only web addresses (http or https) can be previewed.';

export interface PreviewOverlayProps {
  resource: MediaResource;
  preview: LocalPreview;
  onClose: () => void;
  /** Absent where the resource cannot be opened from here. */
  onOpenInBrowser?: () => void;
}

function ErrorPanel({ text }: { text: string }) {
  return (
    <div role="alert" className="rounded-2xl border border-red-500/30 bg-red-500/10 px-6 py-4 text-sm font-medium text-red-400">
      {text}
    </div>
  );
}

function WebFrame({ resource }: { resource: MediaResource }) {
  const address = frameAddress(resource.path);
  if (!address) return <ErrorPanel text={FRAME_REFUSED_MESSAGE} />;
  return (
    <div className="flex h-full w-full flex-col gap-3">
      <iframe
        src={address}
        title={typeof resource.name === 'string' ? resource.name : ''}
        className="w-full flex-1 rounded-2xl border-0 bg-black"
        allow={FRAME_PERMISSIONS}
        allowFullScreen
        sandbox={frameSandbox(address, window.location.origin)}
      />
      {resource.type === 'website' && (
        <p className="text-center text-xs text-slate-400" data-testid="website-hint">
          <span className="font-bold text-amber-400">Note:</span> If blocked, use{' '}
          <span className="font-bold text-white">&quot;{OPEN_IN_BROWSER}&quot;</span> ↗
        </p>
      )}
    </div>
  );
}

/**
 * The video or audio player of a local file. A player that gives up (a format or codec the
 * machine cannot decode, a damaged file) leaves a message in its place rather than an empty
 * black box.
 */
function MediaPlayer({ kind, url, name }: { kind: 'video' | 'audio'; url: string; name: string }) {
  const [failure, setFailure] = useState<string | null>(null);
  const onError = (event: SyntheticEvent<HTMLMediaElement>) => {
    const error = event.currentTarget.error;
    console.error('Media playback failed:', error?.code, error?.message);
    setFailure(mediaErrorMessage(kind, error?.code));
  };
  // The video starts once it can play. The autoplay attribute alone is not enough: WebKitGTK
  // starts it only at HAVE_ENOUGH_DATA, which its GStreamer player does not report for a paused
  // in-memory file. Only the first time, so a user's pause stays; where the engine lets a page
  // start only silent media, the video starts muted.
  const started = useRef(false);
  const onCanPlay = (event: SyntheticEvent<HTMLVideoElement>) => {
    const video = event.currentTarget;
    if (started.current || !video.paused) return;
    started.current = true;
    video.play().catch((error: unknown) => {
      if (!(error instanceof DOMException) || error.name !== 'NotAllowedError') return;
      video.muted = true;
      video.play().catch(() => {});
    });
  };
  if (failure) return <ErrorPanel text={failure} />;
  if (kind === 'video')
    return (
      <video src={url} controls autoPlay onCanPlay={onCanPlay} onError={onError} className="max-h-full max-w-full rounded-2xl bg-black" />
    );
  return (
    <div className="flex w-96 flex-col items-center gap-6 rounded-3xl border border-white/10 bg-white/5 p-10">
      <span className="flex h-24 w-24 items-center justify-center rounded-full bg-indigo-600 text-white shadow-xl">
        <Monitor size={40} />
      </span>
      <p className="text-center font-bold text-white">{name}</p>
      <audio src={url} controls onError={onError} className="w-full" />
    </div>
  );
}

function Body({ resource, preview }: { resource: MediaResource; preview: LocalPreview }) {
  if (resource.type === 'youtube' || resource.type === 'website') return <WebFrame resource={resource} />;
  if (preview.loading) return <p className="animate-pulse text-sm font-medium text-slate-400">Loading file content...</p>;
  if (preview.error) return <ErrorPanel text={preview.error} />;
  const url = preview.objectUrl;
  if (!url) return null;
  const name = typeof resource.name === 'string' ? resource.name : '';
  switch (resource.type) {
    case 'image':
      return <img src={url} alt={name} className="max-h-[80vh] max-w-full rounded-2xl object-contain" />;
    case 'video':
    case 'audio':
      // A new address is a new player, with no failure of the one before.
      return <MediaPlayer key={url} kind={resource.type} url={url} name={name} />;
    case 'pdf':
      return <iframe src={url} title={name} className="h-full w-full rounded-2xl border-0 bg-white" />;
    default:
      return null;
  }
}

/** The full-window preview of one media resource. */
export function PreviewOverlay({ resource, preview, onClose, onOpenInBrowser }: PreviewOverlayProps) {
  const { Icon, colour } = previewBarIcon(resource.type);
  const name = typeof resource.name === 'string' ? resource.name : '';
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label="Previewing Resource"
      className="fixed inset-0 z-[80] flex flex-col items-center bg-slate-950/90 p-4 backdrop-blur-md md:p-8"
    >
      <div className="flex w-full max-w-7xl items-center justify-between gap-4 pb-4">
        <div className="flex min-w-0 items-center gap-3">
          <Icon size={24} className={`shrink-0 ${colour}`} />
          <div className="min-w-0">
            <p className="text-[10px] font-bold uppercase tracking-widest text-slate-400">Previewing Resource</p>
            <h3 className="truncate font-bold text-white" title={name}>
              {name}
            </h3>
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-2">
          {onOpenInBrowser && (
            <button
              type="button"
              onClick={onOpenInBrowser}
              className="flex items-center gap-2 rounded-xl bg-white/10 px-4 py-2 text-sm font-bold text-white hover:bg-white/20"
            >
              <Globe size={16} />
              {OPEN_IN_BROWSER}
            </button>
          )}
          <button type="button" onClick={onClose} aria-label="Close preview" title="Close preview" className="rounded-xl p-2 text-slate-300 hover:bg-white/10 hover:text-white">
            <X size={22} />
          </button>
        </div>
      </div>
      <div data-testid="preview-body" className="flex min-h-0 w-full max-w-7xl flex-1 items-center justify-center">
        <Body resource={resource} preview={preview} />
      </div>
      <p className="w-full max-w-7xl truncate pt-4 font-mono text-xs text-slate-500" data-testid="preview-path">
        {shownPath(resource.path)}
      </p>
    </div>
  );
}
