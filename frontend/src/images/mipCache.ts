// Drawing a 4000-pixel photo 300 pixels wide every frame costs the full
// resample each time; a 512- or 1024-pixel copy made once in the background
// keeps low-zoom boards cheap. The full image is drawn until its copy exists.

export const MIP_WIDTHS = [512, 1024] as const;
export const MAX_MIPS = 64;
export const MAX_MIP_JOBS = 4;

export interface MipSourceImage {
  naturalWidth: number;
  naturalHeight: number;
  src?: string;
}

export interface MipBitmap {
  width: number;
  height: number;
  close(): void;
}

export type CreateBitmap = (source: Blob | MipSourceImage, options: ImageBitmapOptions) => Promise<MipBitmap>;

export interface MipCacheOptions {
  byteBudget: number;
  /** The platform's bitmap maker; without one, images are always drawn as they are. */
  createBitmap?: CreateBitmap | null;
  /** The blob an image was decoded from, when known (keeps the file's own orientation). */
  blobOf?: (image: MipSourceImage) => Blob | undefined;
  /** Called when a mip arrives, so the canvas draws again. */
  onMipReady?: () => void;
}

interface Mip {
  bitmap: MipBitmap;
  access: number;
  bytes: number;
}

interface Job {
  key: string;
  src: string;
  width: number;
  generation: number;
  image: WeakRef<MipSourceImage & object>;
}

/** The width in device pixels an image element is drawn at; a crop shows a fraction of the picture's width. */
export function drawnWidthFor(elementWidth: number, zoom: number, pixelRatio: number, cropWidthFraction = 1): number {
  const fraction = cropWidthFraction > 0 ? cropWidthFraction : 1;
  return (elementWidth * zoom * pixelRatio) / fraction;
}

function defaultCreateBitmap(): CreateBitmap | null {
  if (typeof createImageBitmap !== "function") return null;
  return (source, options) => createImageBitmap(source as ImageBitmapSource, options) as Promise<MipBitmap>;
}

export class MipCache {
  private readonly mips = new Map<string, Mip>();
  private readonly generations = new Map<string, number>();
  private readonly refused = new Set<string>();
  private readonly pending = new Set<string>();
  private queue: Job[] = [];
  private running = 0;
  private accessCounter = 0;
  private total = 0;
  private readonly byteBudget: number;
  private readonly createBitmap: CreateBitmap | null;
  private readonly blobOf: (image: MipSourceImage) => Blob | undefined;
  private readonly onMipReady: () => void;

  constructor(options: MipCacheOptions) {
    this.byteBudget = options.byteBudget;
    this.createBitmap = options.createBitmap === undefined ? defaultCreateBitmap() : options.createBitmap;
    this.blobOf = options.blobOf ?? (() => undefined);
    this.onMipReady = options.onMipReady ?? (() => {});
  }

  get size(): number {
    return this.mips.size;
  }

  get bytes(): number {
    return this.total;
  }

  get runningJobs(): number {
    return this.running;
  }

  isRefused(src: string): boolean {
    return this.refused.has(src);
  }

  /** The bitmap to draw `image` with at `drawnWidth` device pixels: a cached mip, or the image itself for now. */
  mipFor<T extends MipSourceImage & object>(src: string, image: T, drawnWidth: number): T | MipBitmap {
    if (!(image.naturalWidth > 0) || this.refused.has(src) || this.createBitmap === null) return image;
    const width = MIP_WIDTHS.find((w) => w < image.naturalWidth && w >= drawnWidth);
    if (width === undefined) return image;
    const key = `${src}@${width}`;
    const cached = this.mips.get(key);
    if (cached) {
      cached.access = ++this.accessCounter;
      return cached.bitmap;
    }
    this.request({ key, src, width, generation: this.generation(src), image: new WeakRef(image) });
    return image;
  }

  invalidateMips(src: string): void {
    this.generations.set(src, this.generation(src) + 1);
    this.queue = this.queue.filter((job) => {
      if (job.src !== src) return true;
      this.pending.delete(job.key);
      return false;
    });
    for (const width of MIP_WIDTHS) this.dropMip(`${src}@${width}`);
    this.refused.delete(src);
  }

  clear(): void {
    for (const key of [...this.mips.keys()]) this.dropMip(key);
    this.queue = [];
    this.pending.clear();
  }

  private generation(src: string): number {
    return this.generations.get(src) ?? 0;
  }

  private request(job: Job): void {
    if (this.pending.has(job.key) || this.mips.has(job.key) || this.refused.has(job.src)) return;
    this.pending.add(job.key);
    if (this.running < MAX_MIP_JOBS) void this.run(job);
    else this.queue.push(job);
  }

  private startQueued(): void {
    while (this.running < MAX_MIP_JOBS && this.queue.length > 0) {
      const job = this.queue.shift()!;
      if (job.image.deref() === undefined || this.mips.has(job.key) || this.refused.has(job.src)) {
        this.pending.delete(job.key);
        continue;
      }
      void this.run(job);
    }
  }

  private async run(job: Job): Promise<void> {
    this.running++;
    try {
      const image = job.image.deref();
      if (!image) return;
      const height = Math.max(1, Math.round((job.width * image.naturalHeight) / image.naturalWidth));
      const options: ImageBitmapOptions = { resizeWidth: job.width, resizeHeight: height, resizeQuality: "high" };
      const blob = this.blobOf(image);
      let bitmap: MipBitmap;
      try {
        if (blob && blob.type !== "image/svg+xml") {
          try {
            bitmap = await this.createBitmap!(blob, { ...options, imageOrientation: "from-image" });
          } catch {
            bitmap = await this.createBitmap!(image, options);
          }
        } else {
          // An SVG is resized from its rendered element: its blob has no pixels.
          bitmap = await this.createBitmap!(image, options);
        }
      } catch {
        this.refused.add(job.src);
        return;
      }
      if (this.generation(job.src) !== job.generation) {
        bitmap.close();
        return;
      }
      if (bitmap.width > 1.5 * job.width) {
        // The platform ignored the resize; every later attempt would too.
        bitmap.close();
        this.refused.add(job.src);
        return;
      }
      this.store(job.key, bitmap);
      this.onMipReady();
    } finally {
      this.pending.delete(job.key);
      this.running--;
      this.startQueued();
    }
  }

  private store(key: string, bitmap: MipBitmap): void {
    this.dropMip(key);
    const mip: Mip = { bitmap, access: ++this.accessCounter, bytes: bitmap.width * bitmap.height * 4 };
    this.mips.set(key, mip);
    this.total += mip.bytes;
    while (this.mips.size > 1 && (this.mips.size > MAX_MIPS || this.total > this.byteBudget)) {
      let oldest: string | undefined;
      let at = Infinity;
      for (const [k, m] of this.mips) {
        if (k !== key && m.access < at) {
          at = m.access;
          oldest = k;
        }
      }
      if (oldest === undefined) return;
      this.dropMip(oldest);
    }
  }

  private dropMip(key: string): void {
    const mip = this.mips.get(key);
    if (!mip) return;
    this.mips.delete(key);
    this.total -= mip.bytes;
    mip.bitmap.close();
  }
}
