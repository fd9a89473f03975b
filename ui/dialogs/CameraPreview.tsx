import { useEffect, useRef } from 'react';

interface CameraPreviewProps {
  /** The capture stream while the preview should show it. */
  stream: MediaStream | null;
  newMediaStream: (tracks: MediaStreamTrack[]) => MediaStream;
}

/**
 * The vault test's camera picture: muted, inline, mirrored left to right. It plays its own copy
 * of the camera track and lets go of it before ending it. WebKitGTK's player (GStreamer 1.22) can
 * deadlock the web process when a track that it plays ends under it, which is what stopping the
 * capture at the end of a session would otherwise do; a copy ends only once the <video> is empty.
 */
export function CameraPreview({ stream, newMediaStream }: CameraPreviewProps) {
  const videoRef = useRef<HTMLVideoElement | null>(null);
  useEffect(() => {
    const video = videoRef.current;
    if (!video || !stream) return;
    const copy = newMediaStream(stream.getVideoTracks().map((t) => t.clone()));
    video.srcObject = copy;
    void video.play?.()?.catch?.(() => {});
    return () => {
      video.srcObject = null;
      for (const t of copy.getTracks()) t.stop();
    };
  }, [stream, newMediaStream]);
  return <video ref={videoRef} data-testid="camera-preview" muted autoPlay playsInline className="h-full w-full -scale-x-100 object-cover" />;
}
