// Watches what a page takes from the media facilities (capture streams and audio contexts) so a run can check that closing the live audit gave all of it back. Also lets a
// run stand a constant-level source in for the microphone, or refuse the devices.
import type { BrowserContext, Page } from 'playwright-core';

export interface ProbeOptions {
  /** The microphone replaced by a constant signal of this level (the camera stays real). */
  constantLevel?: number;
  /** Every capture request refused with this error name. */
  refuse?: string;
  /** Capture requests wait until the run calls `__releaseCapture()` in the page. */
  hold?: boolean;
}

/** Runs in the page, before the audit starts (as an init script, or from a WebDriver script). */
export function mediaProbe(o: ProbeOptions): void {
  {
    const probe = { constraints: [] as unknown[], streams: [] as MediaStream[], contexts: [] as AudioContext[], recorders: 0, urls: [] as string[], revoked: [] as string[] };
    (window as unknown as { __probe: typeof probe }).__probe = probe;
    if (typeof MediaRecorder !== 'undefined') {
      const Rec = window.MediaRecorder;
      window.MediaRecorder = class extends Rec {
        constructor(stream: MediaStream, opts?: MediaRecorderOptions) {
          super(stream, opts);
          probe.recorders++;
        }
      } as typeof MediaRecorder;
    }
    const create = URL.createObjectURL;
    URL.createObjectURL = (o: Blob | MediaSource) => {
      const url = create(o);
      probe.urls.push(url);
      return url;
    };
    const revoke = URL.revokeObjectURL;
    URL.revokeObjectURL = (url: string) => {
      probe.revoked.push(url);
      revoke(url);
    };
    const Ctx = window.AudioContext;
    window.AudioContext = class extends Ctx {
      constructor(opts?: AudioContextOptions) {
        super(opts);
        probe.contexts.push(this);
      }
    } as typeof AudioContext;
    const md = navigator.mediaDevices;
    if (!md) return;
    const real = md.getUserMedia.bind(md);
    md.getUserMedia = async (c?: MediaStreamConstraints) => {
      probe.constraints.push(c);
      if (o.hold) await new Promise((r) => ((window as unknown as { __releaseCapture: () => void }).__releaseCapture = () => r(null)));
      if (o.refuse) throw new DOMException('Permission denied', o.refuse);
      let stream: MediaStream;
      if (o.constantLevel !== undefined) {
        const ctx = new Ctx();
        const source = ctx.createConstantSource();
        source.offset.value = o.constantLevel;
        const dest = ctx.createMediaStreamDestination();
        source.connect(dest);
        source.start();
        const video = c?.video ? (await real({ video: c.video })).getVideoTracks() : [];
        stream = new MediaStream([...dest.stream.getAudioTracks(), ...video]);
      } else {
        stream = await real(c);
      }
      probe.streams.push(stream);
      return stream;
    };
  }
}

export async function installMediaProbe(target: BrowserContext | Page, options: ProbeOptions = {}): Promise<void> {
  await target.addInitScript(mediaProbe, options);
}

/** The report below as a script body for WebDriver. */
export const PROBE_REPORT_SCRIPT = `return (${reportInPage.toString()})()`;

export interface ProbeReport {
  asked: unknown[];
  recorders: number;
  /** Object URLs made and not revoked. */
  heldUrls: string[];
  liveTracks: number;
  openContexts: number;
}

export function probeReport(page: Page): Promise<ProbeReport> {
  return page.evaluate(reportInPage);
}

function reportInPage(): ProbeReport {
  {
    const p = (window as unknown as { __probe: { constraints: unknown[]; streams: MediaStream[]; contexts: AudioContext[]; recorders: number; urls: string[]; revoked: string[] } }).__probe;
    return {
      asked: p.constraints,
      recorders: p.recorders,
      heldUrls: p.urls.filter((u) => !p.revoked.includes(u)),
      liveTracks: p.streams.flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length,
      // the probe's own constant source context is not the auditor's
      openContexts: p.contexts.filter((c) => c.state !== 'closed' && (c.sampleRate === 16000 || c.sampleRate === 24000)).length,
    };
  }
}
