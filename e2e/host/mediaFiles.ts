// Small media files of the common formats, made at test time with GStreamer's encoders
// (gstreamer1.0-tools and the plugin packages that scripts/setup.sh installs), so no binary
// media sits in the repository. Each lasts three seconds: long enough to see it play on.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const VIDEO = 'videotestsrc num-buffers=45 pattern=ball ! video/x-raw,width=160,height=120,framerate=15/1';
// 30 buffers of 4,800 samples at 48 kHz: three seconds.
const AUDIO = 'audiotestsrc num-buffers=30 samplesperbuffer=4800 ! audio/x-raw,rate=48000,channels=1 ! audioconvert';

export interface MediaFile {
  file: string;
  /** What it holds, as the test names it. */
  label: string;
  kind: 'video' | 'audio';
  /** The gst-launch-1.0 pipeline that writes it, with OUT for its path. */
  pipeline: string;
}

export const MEDIA_FILES: MediaFile[] = [
  {
    file: 'clip-h264.mp4',
    label: 'MP4 (H.264 and AAC)',
    kind: 'video',
    pipeline: `${VIDEO} ! x264enc speed-preset=ultrafast ! video/x-h264,profile=baseline ! mp4mux faststart=true name=m ! filesink location=OUT ${AUDIO} ! avenc_aac ! m.`,
  },
  {
    file: 'clip-vp8.webm',
    label: 'WebM (VP8 and Opus)',
    kind: 'video',
    pipeline: `${VIDEO} ! vp8enc deadline=1 ! webmmux name=m ! filesink location=OUT ${AUDIO} ! opusenc ! m.`,
  },
  {
    file: 'clip-vp9.webm',
    label: 'WebM (VP9 and Opus)',
    kind: 'video',
    pipeline: `${VIDEO} ! vp9enc deadline=1 ! webmmux name=m ! filesink location=OUT ${AUDIO} ! opusenc ! m.`,
  },
  { file: 'talk-opus.webm', label: 'WebM (Opus)', kind: 'audio', pipeline: `${AUDIO} ! opusenc ! webmmux ! filesink location=OUT` },
  { file: 'talk.mp3', label: 'MP3', kind: 'audio', pipeline: `${AUDIO} ! lamemp3enc ! filesink location=OUT` },
  { file: 'talk.m4a', label: 'M4A (AAC)', kind: 'audio', pipeline: `${AUDIO} ! avenc_aac ! mp4mux faststart=true ! filesink location=OUT` },
  { file: 'talk.wav', label: 'WAV', kind: 'audio', pipeline: `${AUDIO} ! wavenc ! filesink location=OUT` },
];

/** Writes the files (every file of MEDIA_FILES unless named) into the folder. */
export function makeMediaFiles(dir: string, names?: string[]): void {
  for (const m of MEDIA_FILES.filter((m) => !names || names.includes(m.file))) {
    const args = m.pipeline.split(' ').map((a) => (a === 'location=OUT' ? `location=${join(dir, m.file)}` : a));
    execFileSync('gst-launch-1.0', ['-q', ...args], { stdio: ['ignore', 'ignore', 'pipe'], timeout: 60_000 });
  }
}

/** Bytes that no demuxer takes for media: what a damaged or mislabelled file gives the player. */
export function writeUndecodable(path: string): void {
  const bytes = Buffer.alloc(4096);
  let x = 0x2545f491;
  for (let i = 0; i < bytes.length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 0xff;
  }
  writeFileSync(path, bytes);
}

export interface MediaResource {
  id: string;
  type: string;
  path: string;
  name: string;
}

/** A saved library of one protocol, "Media protocol", whose media are `media`. */
export function mediaProtocolLibrary(media: MediaResource[]) {
  const T = '2025-01-31T09:05:00.000Z';
  const sheet = {
    id: 'c1',
    name: 'Media protocol',
    path: 'C/Sheets/2025-01-31',
    intent: { statement: '', mission: '', vision: '', questions: [] },
    blocks: [],
    media,
    delivery: { name: '' },
  };
  return {
    notes: { c1: { id: 'c1', name: 'Media protocol', description: '', path: 'C', component: 'C', tags: [], createdAt: T, modifiedAt: T } },
    cSheets: { c1: sheet },
    folders: ['A', 'B', 'C', 'D', 'E'],
    activeView: 'DASHBOARD',
    dashboardLogoUrl: null,
    settings: { useDirectSync: true, componentPaths: {}, enableAI: false },
  };
}
