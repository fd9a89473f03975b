// The profile picture lives inside the saved state, next to the whole library, in one
// local-storage value. A phone photo as a data address runs to several megabytes and can
// push every later save of the library over the quota, so it is scaled down first.

export const PICTURE_MAX_SIDE = 256;

export function fitWithin(width: number, height: number, max = PICTURE_MAX_SIDE): { width: number; height: number } {
  if (width <= max && height <= max) return { width, height };
  const scale = Math.min(max / width, max / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

interface DecodedImage {
  source: CanvasImageSource;
  width: number;
  height: number;
  release(): void;
}

export interface PictureDeps {
  decode(file: Blob): Promise<DecodedImage>;
  canvas(width: number, height: number): HTMLCanvasElement;
}

const browserDeps: PictureDeps = {
  decode(file) {
    return new Promise((resolve, reject) => {
      const url = URL.createObjectURL(file);
      const img = new Image();
      img.onload = () =>
        resolve({ source: img, width: img.naturalWidth, height: img.naturalHeight, release: () => URL.revokeObjectURL(url) });
      img.onerror = () => {
        URL.revokeObjectURL(url);
        reject(new Error('the file is not a readable image'));
      };
      img.src = url;
    });
  },
  canvas(width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  },
};

/** A data address (valid after a restart, unlike an object address) of at most 256 x 256 pixels. */
export async function reducePicture(file: Blob, deps: PictureDeps = browserDeps): Promise<string> {
  const image = await deps.decode(file);
  try {
    const { width, height } = fitWithin(image.width, image.height);
    const canvas = deps.canvas(width, height);
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('no 2d canvas');
    // JPEG keeps a photo at a few dozen kilobytes; a white ground stands in for transparency.
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, width, height);
    ctx.drawImage(image.source, 0, 0, width, height);
    return canvas.toDataURL('image/jpeg', 0.9);
  } finally {
    image.release();
  }
}
