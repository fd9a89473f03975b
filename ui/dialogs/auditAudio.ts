// The live audit's sound conversions: microphone samples to the 16-bit PCM chunks the model
// takes, and the model's 16-bit PCM answers back to playable buffers.

/** One stretch of microphone sound as the live session takes it. */
export interface AudioChunk {
  data: string;
  mimeType: 'audio/pcm;rate=16000';
}

export const CAPTURE_MIME_TYPE = 'audio/pcm;rate=16000' as const;

/** Standard base64 to bytes; text that is not base64 throws. */
export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// String.fromCharCode takes its arguments on the stack: convert in slices well below its limit.
const SLICE = 0x2000;

export function encodeBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[]);
  }
  return btoa(binary);
}

/**
 * 16-bit signed little-endian samples, interleaved by channel, as an audio buffer of the given
 * rate. An odd byte count or fewer samples than one frame cannot be played and throws.
 */
export async function pcmToAudioBuffer(
  bytes: Uint8Array,
  context: BaseAudioContext,
  sampleRate: number,
  channels: number,
): Promise<AudioBuffer> {
  if (bytes.length % 2 !== 0) throw new Error(`PCM data has an odd byte count (${bytes.length})`);
  const samples = bytes.length / 2;
  const frames = Math.floor(samples / channels);
  if (frames < 1) throw new Error('PCM data holds no whole frame');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const buffer = context.createBuffer(channels, frames, sampleRate);
  for (let c = 0; c < channels; c++) {
    const out = buffer.getChannelData(c);
    for (let f = 0; f < frames; f++) out[f] = view.getInt16((f * channels + c) * 2, true) / 32768;
  }
  return buffer;
}

/** Samples clamped to −1…1, scaled by 32767 with the fraction dropped, little-endian, base64. */
export function floatToPcmBlob(samples: Float32Array): AudioChunk {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < samples.length; i++) {
    const s = samples[i] > 1 ? 1 : samples[i] < -1 ? -1 : samples[i];
    view.setInt16(i * 2, Math.trunc(s * 32767), true);
  }
  return { data: encodeBase64(bytes), mimeType: CAPTURE_MIME_TYPE };
}
