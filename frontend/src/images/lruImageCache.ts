import { createLogger, type Logger } from "../logging/logger";
import { sweepReleasedImages } from "./resourceSweep";

const MIB = 1024 * 1024;

/** Budgets before scaling by the machine's memory. */
export const BASE_IMAGE_BUDGETS = { full: 256 * MIB, thumbnail: 128 * MIB, main: 256 * MIB, mip: 64 * MIB } as const;

export interface ImageBudgets {
  full: number;
  thumbnail: number;
  main: number;
  /** The mip cache's own budget, kept between 32 and 64 MiB. */
  mip: number;
}

function memoryFactor(deviceMemoryGiB: number | undefined): number {
  if (typeof deviceMemoryGiB !== "number" || !Number.isFinite(deviceMemoryGiB) || deviceMemoryGiB <= 0) return 1;
  if (deviceMemoryGiB >= 8) return 1;
  if (deviceMemoryGiB >= 4) return 1 / 2;
  if (deviceMemoryGiB >= 2) return 1 / 4;
  return 1 / 8;
}

export function computeImageBudgets(deviceMemoryGiB: number | undefined): ImageBudgets {
  const f = memoryFactor(deviceMemoryGiB);
  const scaledMip = Math.floor(BASE_IMAGE_BUDGETS.mip * f);
  return {
    full: Math.floor(BASE_IMAGE_BUDGETS.full * f),
    thumbnail: Math.floor(BASE_IMAGE_BUDGETS.thumbnail * f),
    main: Math.floor(BASE_IMAGE_BUDGETS.main * f),
    mip: Math.min(64 * MIB, Math.max(scaledMip, 32 * MIB)),
  };
}

export function deviceMemoryGiB(): number | undefined {
  if (typeof navigator === "undefined") return undefined;
  const value = (navigator as Navigator & { deviceMemory?: unknown }).deviceMemory;
  return typeof value === "number" ? value : undefined;
}

export interface CachedImage {
  naturalWidth?: number;
  naturalHeight?: number;
  width?: number;
  height?: number;
  src?: string;
}

interface Entry<T> {
  image: T;
  lastAccess: number;
  bytes: number;
}

function measure(image: CachedImage): number {
  const w = image.naturalWidth ?? image.width ?? 0;
  const h = image.naturalHeight ?? image.height ?? 0;
  return w > 0 && h > 0 ? w * h * 4 : 0;
}

export interface LruImageCacheOptions<T = HTMLImageElement> {
  maxSize: number;
  byteBudget: number;
  revokeObjectURL?: (url: string) => void;
  logger?: Logger;
  /** Called with each picture that leaves the cache (evicted, deleted, cleared). */
  onDrop?: (image: T) => void;
}

/** Pictures let go of: their decoded pixels are freed, and nothing may draw them any more. */
const released = new WeakSet<object>();

export function isReleasedPicture(picture: unknown): boolean {
  return typeof picture === "object" && picture !== null && released.has(picture);
}

/**
 * Frees a decoded picture now rather than whenever the collector runs: an
 * image element gives up its pixels once it has no source (and the engine its
 * file once the sweep has loaded), a bitmap once closed. Its object URL was
 * revoked when it left its cache.
 */
export function releasePicture(picture: unknown): void {
  if (typeof picture !== "object" || picture === null || released.has(picture)) return;
  released.add(picture);
  const p = picture as { close?: () => void; removeAttribute?: (name: string) => void };
  if (typeof p.close === "function") p.close();
  else if (typeof p.removeAttribute === "function") {
    p.removeAttribute("src");
    sweepReleasedImages();
  }
}

/**
 * Decoded images by source, least recently used first out. Visible images
 * are kept past the entry limit and the byte budget, and go only when the
 * byte total passes twice the budget.
 */
export class LruImageCache<T extends CachedImage = HTMLImageElement> {
  readonly maxSize: number;
  readonly byteBudget: number;
  readonly visibleByteCeiling: number;
  private readonly entries = new Map<string, Entry<T>>();
  private readonly visible = new Set<string>();
  /** The keys last made visible, in the order given. */
  private readonly visibleList: string[] = [];
  /** How many entries are not visible, kept as entries and the visible keys change. */
  private invisible = 0;
  private total = 0;
  private clock = 0;
  private readonly revoke: (url: string) => void;
  private readonly logger: Logger;
  private readonly onDrop: (image: T) => void;
  /** How many entries hold each picture (one picture may be cached under several keys). */
  private readonly held = new Map<T, number>();
  /**
   * Raised whenever a picture leaves an entry (evicted, deleted, replaced,
   * cleared), so a drawing map built from this cache knows to rebuild: a map
   * still naming a picture that was let go of would draw an empty box.
   */
  evictions = 0;

  constructor(options: LruImageCacheOptions<T>) {
    this.maxSize = options.maxSize;
    this.byteBudget = options.byteBudget;
    this.visibleByteCeiling = 2 * options.byteBudget;
    this.revoke = options.revokeObjectURL ?? ((url) => URL.revokeObjectURL(url));
    this.logger = options.logger ?? createLogger({ module: "LruImageCache" });
    this.onDrop = options.onDrop ?? (() => {});
  }

  /** Whether some entry holds `image`. */
  holds(image: T): boolean {
    return this.held.has(image);
  }

  private hold(image: T): void {
    this.held.set(image, (this.held.get(image) ?? 0) + 1);
  }

  /** Whether the last entry holding `image` went. */
  private unhold(image: T): boolean {
    const n = (this.held.get(image) ?? 1) - 1;
    if (n > 0) {
      this.held.set(image, n);
      return false;
    }
    this.held.delete(image);
    return true;
  }

  get size(): number {
    return this.entries.size;
  }

  get visibleSize(): number {
    let n = 0;
    for (const key of this.visible) if (this.entries.has(key)) n++;
    return n;
  }

  get bytes(): number {
    return this.total;
  }

  get maxBytes(): number {
    return this.byteBudget;
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }

  has(key: string): boolean {
    return this.entries.has(key);
  }

  /** Reads without touching the LRU order (only a still-unknown size is measured). */
  peek(key: string): T | undefined {
    const entry = this.entries.get(key);
    if (!entry) return undefined;
    this.remeasure(entry);
    return entry.image;
  }

  get(key: string): T | undefined {
    const entry = this.entries.get(key);
    if (!entry) return undefined;
    entry.lastAccess = ++this.clock;
    this.remeasure(entry);
    this.evict(key);
    return entry.image;
  }

  set(key: string, image: T): void {
    const old = this.entries.get(key);
    if (old) this.total -= old.bytes;
    const entry: Entry<T> = { image, lastAccess: ++this.clock, bytes: measure(image) };
    if (!old && !this.visible.has(key)) this.invisible++;
    this.entries.set(key, entry);
    this.hold(image);
    if (old && old.image !== image) this.evictions++;
    if (old && this.unhold(old.image) && old.image !== image) this.onDrop(old.image);
    this.total += entry.bytes;
    this.evict(key);
  }

  delete(key: string): boolean {
    const entry = this.entries.get(key);
    if (!entry) return false;
    this.drop(key, entry);
    this.logEvicted([key]);
    return true;
  }

  clear(): void {
    const dropped = [...this.entries];
    for (const [key, entry] of dropped) this.drop(key, entry);
    this.logEvicted(dropped.map(([key]) => key));
  }

  setVisibleKeys(keys: Iterable<string>): void {
    // A view step often shows the very pictures of the last one, in the same order (a zoom over a
    // board seen whole, a pan within a cell): the set and the count out of view stay as they are.
    const next = Array.isArray(keys) ? (keys as readonly string[]) : [...keys];
    const last = this.visibleList;
    if (next.length === last.length && next.every((key, i) => key === last[i])) return;
    // A copy: the caller may fill the same list again for its next step.
    last.length = 0;
    for (const key of next) last.push(key);
    this.visible.clear();
    for (const key of next) this.visible.add(key);
    // Counted from the keys in view, not from every entry: a cache of thousands of pictures is
    // walked at no step of a pan, which shows a few hundred.
    let shown = 0;
    for (const key of this.visible) if (this.entries.has(key)) shown++;
    this.invisible = this.entries.size - shown;
  }

  /** Gives back what the cache holds beyond its limits now that the visible keys changed. */
  trim(): void {
    this.evict();
  }

  private remeasure(entry: Entry<T>): void {
    if (entry.bytes !== 0) return;
    entry.bytes = measure(entry.image);
    this.total += entry.bytes;
  }

  /**
   * One line for a run of evictions rather than one per picture: a zoom that
   * leaves thousands of pictures lets them go in one step, and a console line
   * each (the key a data address of kilobytes) cost more than the eviction.
   */
  private logEvicted(keys: readonly string[]): void {
    if (keys.length === 1) this.logger.debug("Evicted LRU image", { key: keys[0] });
    else if (keys.length > 1) this.logger.debug("Evicted LRU images", { count: keys.length });
  }

  private drop(key: string, entry: Entry<T>): void {
    this.entries.delete(key);
    if (!this.visible.has(key)) this.invisible--;
    this.evictions++;
    this.total -= entry.bytes;
    const last = this.unhold(entry.image);
    const src = entry.image.src;
    if (last && typeof src === "string" && src.startsWith("blob:")) this.revoke(src);
    if (last) this.onDrop(entry.image);
  }

  private hasInvisibleEntry(): boolean {
    return this.invisible > 0;
  }

  private oldest(visible: boolean, protect: string | undefined): string | undefined {
    let found: string | undefined;
    let at = Infinity;
    for (const [key, entry] of this.entries) {
      if (key === protect || this.visible.has(key) !== visible) continue;
      if (entry.lastAccess < at) {
        at = entry.lastAccess;
        found = key;
      }
    }
    return found;
  }

  private evict(protect?: string): void {
    // The first victim is found by one walk; a run of them (the view left
    // thousands of pictures) takes them from a list sorted once, oldest first,
    // rather than walking every entry again for each.
    let first = true;
    let evicted: string[] | null = null;
    const sorted: { visible: boolean; keys: string[]; next: number }[] = [];
    const oldest = (visible: boolean): string | undefined => {
      if (first) return this.oldest(visible, protect);
      let list = sorted.find((l) => l.visible === visible);
      if (!list) {
        const keys = [...this.entries.keys()].filter((key) => key !== protect && this.visible.has(key) === visible);
        keys.sort((a, b) => this.entries.get(a)!.lastAccess - this.entries.get(b)!.lastAccess);
        list = { visible, keys, next: 0 };
        sorted.push(list);
      }
      while (list.next < list.keys.length && !this.entries.has(list.keys[list.next])) list.next++;
      return list.keys[list.next];
    };
    while (this.entries.size > 1 && (this.total > this.byteBudget || (this.entries.size > this.maxSize && this.hasInvisibleEntry()))) {
      let victim = oldest(false);
      if (victim === undefined && this.total > this.visibleByteCeiling) victim = oldest(true);
      first = false;
      if (victim === undefined) break;
      this.drop(victim, this.entries.get(victim)!);
      (evicted ??= []).push(victim);
    }
    if (evicted !== null) this.logEvicted(evicted);
  }
}
