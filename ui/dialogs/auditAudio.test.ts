import { describe, expect, it } from 'vitest';
import { decodeBase64, encodeBase64, floatToPcmBlob, pcmToAudioBuffer } from './auditAudio';
import { FakeAudioContext } from './liveAuditFakes.testutil';

const samplesOf = (chunk: { data: string }) => {
  const b = decodeBase64(chunk.data);
  return Array.from({ length: b.length / 2 }, (_, i) => new DataView(b.buffer).getInt16(i * 2, true));
};

describe('floatToPcmBlob', () => {
  it.each([
    [1.5, 32767],
    [-1.0, -32767],
    [-3, -32767],
    [0.5, 16383], // 16383.5 loses its fraction
    [-0.5, -16383], // toward zero, not down
    [0, 0],
  ])('%s becomes %s', (sample, pcm) => {
    expect(samplesOf(floatToPcmBlob(new Float32Array([sample])))).toEqual([pcm]);
  });

  it('writes little-endian bytes and names the 16 kHz PCM type', () => {
    const chunk = floatToPcmBlob(new Float32Array([1]));
    expect(Array.from(decodeBase64(chunk.data))).toEqual([0xff, 0x7f]);
    expect(chunk.mimeType).toBe('audio/pcm;rate=16000');
  });

  it('a 4096-sample buffer gives 10924 base64 characters', () => {
    expect(floatToPcmBlob(new Float32Array(4096).fill(0.25)).data).toHaveLength(10924);
  });
});

describe('base64', () => {
  it('round-trips every byte value and long inputs', () => {
    const bytes = new Uint8Array(70_000).map((_, i) => i % 256);
    expect(decodeBase64(encodeBase64(bytes))).toEqual(bytes);
  });

  it('refuses text that is not base64', () => {
    expect(() => decodeBase64('no*base64')).toThrow();
  });
});

describe('pcmToAudioBuffer', () => {
  const ctx = new FakeAudioContext(24000) as unknown as BaseAudioContext;
  const le = (...values: number[]) => {
    const b = new Uint8Array(values.length * 2);
    values.forEach((v, i) => new DataView(b.buffer).setInt16(i * 2, v, true));
    return b;
  };

  it('reads one channel, dividing by 32768', async () => {
    const buf = await pcmToAudioBuffer(le(16384, -32768, 32767), ctx, 24000, 1);
    expect(buf.length).toBe(3);
    expect(buf.sampleRate).toBe(24000);
    expect(Array.from(buf.getChannelData(0))).toEqual([0.5, -1, 32767 / 32768].map(Math.fround));
  });

  it('de-interleaves two channels; a trailing half frame is left out', async () => {
    const buf = await pcmToAudioBuffer(le(1 * 8192, -1 * 8192, 2 * 8192, -2 * 8192, 3 * 8192), ctx, 24000, 2);
    expect(buf.length).toBe(2);
    expect(Array.from(buf.getChannelData(0))).toEqual([0.25, 0.5]);
    expect(Array.from(buf.getChannelData(1))).toEqual([-0.25, -0.5]);
  });

  it.each([
    ['an odd byte count', new Uint8Array(3)],
    ['no whole frame', new Uint8Array(0)],
  ])('refuses %s', async (_, bytes) => {
    await expect(pcmToAudioBuffer(bytes, ctx, 24000, 1)).rejects.toThrow();
  });
});
