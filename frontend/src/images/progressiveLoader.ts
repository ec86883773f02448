import { createBridgedLogger, type Logger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import { classifyImageSource } from "./imageSource";
import { loadImageSource } from "./loadImageSource";
import { computeImageBudgets, deviceMemoryGiB, LruImageCache, releasePicture, type ImageBudgets } from "./lruImageCache";
import type { MipCache } from "./mipCache";

// Thumbnails first, full files only where they show: an image drawn small
// never loads its full file, and only images in (or near) the view load.

/** Full files read at once. */
export const MAX_CONCURRENT_LOADS = 6;
/** Thumbnails read at once, beside the full files: each load costs the
 * page's thread a little when it lands, and more in flight costs the frames
 * of a pan or zoom more than it saves. */
export const MAX_CONCURRENT_THUMBNAIL_LOADS = 6;
/**
 * While a burst of pictures arrives (a board opened zoomed out reads hundreds
 * of thumbnails), they are handed to the canvas at most this often: each
 * frame that shows new pictures costs the page's thread its drawing and
 * WebKit's painting of the canvas, time the loads in flight then wait for.
 * The first picture of a burst and the last one are handed over at once.
 */
export const ARRIVAL_BATCH_MS = 100;
export const FAILURE_REPORT_INTERVAL_MS = 5000;
export const EXTERNAL_NOTICE_INTERVAL_MS = 30_000;
export const THUMBNAIL_THRESHOLD_PX = 384 * 1.75;
const VISIBLE_MARGIN_PX = 40;
/** Stored pictures are at most this many pixels on a side; a picture of unknown size counts as that large. */
const LARGEST_STORED_SIDE = 2048;

/** What a picture's full file takes decoded, from the size the element keeps of it. */
function decodedBytes(el: LoaderImageElement): number {
  const w = el.originalWidth ?? 0;
  const h = el.originalHeight ?? 0;
  if (!(w > 0 && h > 0)) return LARGEST_STORED_SIDE * LARGEST_STORED_SIDE * 4;
  const scale = Math.min(1, LARGEST_STORED_SIDE / Math.max(w, h));
  return Math.round(w * scale) * Math.round(h * scale) * 4;
}

export interface LoaderImageElement {
  id: string;
  type: string;
  x: number;
  y: number;
  width: number;
  height: number;
  rotation?: number;
  src?: string;
  thumbnailSrc?: string;
  isPlaceholder?: boolean;
  /** The stored picture's size in pixels, where known. */
  originalWidth?: number;
  originalHeight?: number;
}

export interface LoaderViewport {
  zoom: number;
  panX: number;
  panY: number;
  canvasWidth: number;
  canvasHeight: number;
}

export interface LoaderInput {
  elements: readonly LoaderImageElement[];
  /** The zoom the full-file rule uses (the canvas debounces it). */
  zoom: number;
  selectedIds: ReadonlySet<string>;
  viewport: LoaderViewport;
  pixelRatio: number;
  boardId: string | null;
}

export interface LoaderNotices {
  warning(title: string, message: string): void;
  error(title: string, message: string): void;
}

export interface ProgressiveLoaderDeps {
  load?: (src: string) => Promise<HTMLImageElement | null>;
  notices?: LoaderNotices;
  logger?: Logger;
  now?: () => number;
  requestFrame?: (callback: () => void) => number;
  cancelFrame?: (handle: number) => void;
  setTimer?: (callback: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  onRender: () => void;
  budgets?: ImageBudgets;
  mips?: Pick<MipCache, "invalidateMips"> | null;
  /** Lets go of a decoded picture no cache holds any more (tests watch it). */
  release?: (image: HTMLImageElement) => void;
}

interface Targets {
  full: boolean;
  thumbnail: boolean;
  /** Keys stored in the main cache on arrival (when it lacks them, for thumbnails). */
  main: Set<string>;
  mainOnlyIfMissing: boolean;
  /** The element has a thumbnail to fall back on if this full file fails. */
  hasThumbnail: boolean;
}

export const EXTERNAL_NOTICE = {
  title: "External images not loaded",
  message:
    "This board points at images hosted outside Quenza. The desktop app doesn't load images from other servers, so they can't see that you opened the board. To show one, save the image and add the file to the board.",
};

function usableViewport(v: LoaderViewport): boolean {
  return v.zoom > 0 && v.canvasWidth > 0 && v.canvasHeight > 0;
}

/** Whether the element's box, widened to hold it at any rotation, meets the rectangle. */
function overlaps(el: LoaderImageElement, left: number, top: number, right: number, bottom: number): boolean {
  const rotation = el.rotation ?? 0;
  if (rotation % 360 === 0) return el.x + el.width >= left && el.x <= right && el.y + el.height >= top && el.y <= bottom;
  const r = (rotation * Math.PI) / 180;
  const cos = Math.abs(Math.cos(r));
  const sin = Math.abs(Math.sin(r));
  const halfW = (el.width * cos + el.height * sin) / 2;
  const halfH = (el.width * sin + el.height * cos) / 2;
  const cx = el.x + el.width / 2;
  const cy = el.y + el.height / 2;
  return cx + halfW >= left && cx - halfW <= right && cy + halfH >= top && cy - halfH <= bottom;
}

/** Board units per side of a cell of the pictures' grid. */
const GRID_CELL = 512;
// A picture spanning more cells than this (or with no finite box) is tested
// on every query rather than registered in thousands of cells.
const MAX_CELLS_PER_PICTURE = 64;
// Cell keys packed into one number: columns and rows within ±2^19 cells.
const cellKey = (c: number, r: number) => (c + 0x80000) * 0x100000 + (r + 0x80000);

/**
 * The board's pictures by grid cell, so a step of the view tests only the
 * pictures near it rather than every picture on the board. Each picture is
 * registered over a box that holds it at any rotation (as `overlaps` widens
 * it), and a query tests the exact overlap, so it finds the same pictures,
 * in board order, as a walk over all of them.
 */
export class PictureGrid {
  private readonly cells = new Map<number, number[]>();
  private readonly always: number[] = [];
  /** The query each picture was last visited by, so one spanning cells is tested once. */
  private readonly visited: Uint32Array;
  private query = 0;
  private readonly hits: number[] = [];

  constructor(private readonly pictures: readonly LoaderImageElement[]) {
    this.visited = new Uint32Array(pictures.length);
    for (let i = 0; i < pictures.length; i++) {
      const el = pictures[i];
      const rotation = el.rotation ?? 0;
      let x0: number, x1: number, y0: number, y1: number;
      if (rotation % 360 === 0) {
        x0 = Math.min(el.x, el.x + el.width);
        x1 = Math.max(el.x, el.x + el.width);
        y0 = Math.min(el.y, el.y + el.height);
        y1 = Math.max(el.y, el.y + el.height);
      } else {
        // The half extents at any turn lie within half the diagonal.
        const half = Math.hypot(el.width, el.height) / 2;
        const cx = el.x + el.width / 2;
        const cy = el.y + el.height / 2;
        x0 = cx - half;
        x1 = cx + half;
        y0 = cy - half;
        y1 = cy + half;
      }
      const c0 = Math.floor(x0 / GRID_CELL);
      const c1 = Math.floor(x1 / GRID_CELL);
      const r0 = Math.floor(y0 / GRID_CELL);
      const r1 = Math.floor(y1 / GRID_CELL);
      const count = (c1 - c0 + 1) * (r1 - r0 + 1);
      if (!(count > 0 && count <= MAX_CELLS_PER_PICTURE)) {
        this.always.push(i);
        continue;
      }
      for (let c = c0; c <= c1; c++) {
        for (let r = r0; r <= r1; r++) {
          const k = cellKey(c, r);
          const list = this.cells.get(k);
          if (list) list.push(i);
          else this.cells.set(k, [i]);
        }
      }
    }
  }

  /** Appends to `out`, in board order, the pictures whose box (at any rotation) meets the rectangle. */
  collect(left: number, top: number, right: number, bottom: number, out: LoaderImageElement[]): void {
    const pictures = this.pictures;
    const c0 = Math.floor(left / GRID_CELL);
    const c1 = Math.floor(right / GRID_CELL);
    const r0 = Math.floor(top / GRID_CELL);
    const r1 = Math.floor(bottom / GRID_CELL);
    const count = (c1 - c0 + 1) * (r1 - r0 + 1);
    if (!(count > 0) || count > this.cells.size) {
      // A view over more cells than hold pictures: the walk is cheaper.
      for (const el of pictures) if (overlaps(el, left, top, right, bottom)) out.push(el);
      return;
    }
    if (++this.query === 0xffffffff) {
      this.visited.fill(0);
      this.query = 1;
    }
    const q = this.query;
    const visited = this.visited;
    const hits = this.hits;
    hits.length = 0;
    for (let c = c0; c <= c1; c++) {
      for (let r = r0; r <= r1; r++) {
        const list = this.cells.get(cellKey(c, r));
        if (!list) continue;
        for (const i of list) {
          if (visited[i] === q) continue;
          visited[i] = q;
          if (overlaps(pictures[i], left, top, right, bottom)) hits.push(i);
        }
      }
    }
    for (const i of this.always) if (overlaps(pictures[i], left, top, right, bottom)) hits.push(i);
    hits.sort((a, b) => a - b);
    for (const i of hits) out.push(pictures[i]);
  }
}

function lastSegment(src: string): string {
  const parts = src.split(/[/\\]/);
  return parts[parts.length - 1] || "Unknown";
}

const NOTHING_SELECTED: ReadonlySet<string> = new Set();

const defaultNotices: LoaderNotices = {
  warning: (title, message) => notifications.warning(title, message),
  error: (title, message) => notifications.error(title, message),
};

export class ProgressiveImageLoader {
  readonly full: LruImageCache;
  readonly thumbnails: LruImageCache;
  readonly main: LruImageCache;
  private readonly deps: Required<Omit<ProgressiveLoaderDeps, "budgets" | "mips">> & { mips: ProgressiveLoaderDeps["mips"] };
  private readonly queue: string[] = [];
  private readonly targets = new Map<string, Targets>();
  /** Loads under way, each marked true when it is a thumbnail's. */
  private readonly inFlight = new Map<string, boolean>();
  private thumbnailsInFlight = 0;
  private readonly lastFailure = new Map<string, number>();
  private knownSources: Set<string> | null = null;
  /** The sources the last update asked for; loads of others are dropped, and what arrives for them is let go. */
  private readonly wanted = new Set<string>();
  private elementsSeen: readonly LoaderImageElement[] | null = null;
  /** The selection last weighed, and whether its full files fit the full-file budget. */
  private selectionSeen: { elements: readonly LoaderImageElement[]; ids: ReadonlySet<string> } | null = null;
  private selectionFits = true;
  private images: LoaderImageElement[] = [];
  private grid: PictureGrid | null = null;
  private readonly visible: LoaderImageElement[] = [];
  private readonly visibleSources: string[] = [];
  private readonly visibleThumbnails: string[] = [];
  /** Sources asked for by reloadImage, wanted until they arrive. */
  private readonly reloads = new Set<string>();
  private thumbnailLoads = 0;
  private fullLoads = 0;
  private externalNoticeAt: number | null = null;
  private boardId: string | null = null;
  private frame: number | null = null;
  /** When arrivals were last handed to the canvas, and the timer that hands over those gathered since. */
  private handedOverAt = -Infinity;
  private batchTimer: unknown = null;
  private disposed = false;

  constructor(deps: ProgressiveLoaderDeps) {
    const budgets = deps.budgets ?? computeImageBudgets(deviceMemoryGiB());
    // A picture leaving one cache may still be held by another (the main cache
    // shares its entries); it is let go once none holds it.
    const onDrop = (image: HTMLImageElement) => {
      if (!this.holds(image)) (deps.release ?? releasePicture)(image);
    };
    this.full = new LruImageCache({ maxSize: 50, byteBudget: budgets.full, onDrop });
    this.thumbnails = new LruImageCache({ maxSize: 200, byteBudget: budgets.thumbnail, onDrop });
    this.main = new LruImageCache({ maxSize: 100, byteBudget: budgets.main, onDrop });
    this.deps = {
      load: deps.load ?? ((src) => loadImageSource(src)),
      notices: deps.notices ?? defaultNotices,
      logger: deps.logger ?? createBridgedLogger({ module: "imageLoader" }),
      now: deps.now ?? (() => Date.now()),
      requestFrame: deps.requestFrame ?? ((cb) => requestAnimationFrame(cb)),
      cancelFrame: deps.cancelFrame ?? ((handle) => cancelAnimationFrame(handle)),
      setTimer: deps.setTimer ?? ((callback, ms) => setTimeout(callback, ms)),
      clearTimer: deps.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)),
      onRender: deps.onRender,
      mips: deps.mips ?? null,
      release: deps.release ?? releasePicture,
    };
  }

  private holds(image: HTMLImageElement): boolean {
    return this.full.holds(image) || this.thumbnails.holds(image) || this.main.holds(image);
  }

  /** Total evictions of the three caches; a change means the drawing map must be rebuilt. */
  get evictions(): number {
    return this.full.evictions + this.thumbnails.evictions + this.main.evictions;
  }

  update(input: LoaderInput): void {
    if (this.disposed) return;
    if (input.boardId !== this.boardId) {
      this.boardId = input.boardId;
      this.externalNoticeAt = null;
      // A board just opened reports its own failures, whatever happened on the last one.
      this.lastFailure.clear();
    }
    // The view changes on every step of a pan or zoom, the elements far less
    // often: what depends only on the elements is worked out once per change,
    // and a view step reuses its lists rather than making new ones.
    if (input.elements !== this.elementsSeen) this.elementsChanged(input.elements);
    const images = this.images;
    const view = input.viewport;
    const visible = this.visible;
    visible.length = 0;
    if (usableViewport(view)) {
      const margin = VISIBLE_MARGIN_PX / view.zoom;
      const halfW = view.canvasWidth / 2 / view.zoom + margin;
      const halfH = view.canvasHeight / 2 / view.zoom + margin;
      const left = view.panX - halfW;
      const right = view.panX + halfW;
      const top = view.panY - halfH;
      const bottom = view.panY + halfH;
      (this.grid ??= new PictureGrid(images)).collect(left, top, right, bottom, visible);
    } else {
      for (const el of images) visible.push(el);
    }

    const visibleSources = this.visibleSources;
    const visibleThumbnails = this.visibleThumbnails;
    visibleSources.length = 0;
    visibleThumbnails.length = 0;
    for (const el of visible) {
      visibleSources.push(el.src!);
      if (el.thumbnailSrc) visibleThumbnails.push(el.thumbnailSrc);
    }
    this.full.setVisibleKeys(visibleSources);
    this.main.setVisibleKeys(visibleSources);
    this.thumbnails.setVisibleKeys(visibleThumbnails);

    // A selected picture is drawn from its full file, unless the selection's
    // full files would not fit their budget (a select-all on a board of
    // photos): read, most of them would only be let go again at once.
    const selectedIds = this.selectionFitsFullBudget(input) ? input.selectedIds : NOTHING_SELECTED;
    const pixelRatio = input.pixelRatio > 0 ? input.pixelRatio : 1;
    // Zooming in waits for the zoom to settle before full files are read; zooming
    // out applies at once, so that a view leaping out (a fit, a wheel zoom) never
    // asks for the full files of the many pictures it now shows small.
    const zoom = usableViewport(view) ? Math.min(input.zoom, view.zoom) : input.zoom;
    const wanted = this.wanted;
    wanted.clear();
    for (const el of visible) {
      const src = el.src!;
      const needsFull = selectedIds.has(el.id) || Math.max(el.width, el.height) * zoom * pixelRatio > THUMBNAIL_THRESHOLD_PX;
      if (el.thumbnailSrc) wanted.add(el.thumbnailSrc);
      if (needsFull || !el.thumbnailSrc) wanted.add(src);
      if (el.thumbnailSrc && !this.thumbnails.has(el.thumbnailSrc)) {
        this.enqueue(el.thumbnailSrc, { thumbnail: true, main: this.main.has(src) ? [] : [src], mainOnlyIfMissing: true }, false);
      }
      if (needsFull && !this.full.has(src)) this.enqueue(src, { full: true, main: [src], hasThumbnail: Boolean(el.thumbnailSrc) }, false);
      if (!el.thumbnailSrc && !this.main.has(src)) this.enqueue(src, { full: true, main: [src] }, false);
    }
    this.dropUnwanted();
    // Loads start once the queue holds this view's pictures, not at each one
    // queued: a view over thousands of pictures would walk the queue as often.
    this.pump();
    if (zoom === input.zoom) this.dropFullFilesDrawnSmall(visible, zoom, pixelRatio, selectedIds);
    // Pictures that left the view count against the budgets again: the caches
    // give back what they hold beyond them now, not at the next arrival.
    this.full.trim();
    this.main.trim();
    this.thumbnails.trim();
  }

  private selectionFitsFullBudget(input: LoaderInput): boolean {
    const seen = this.selectionSeen;
    if (seen !== null && seen.elements === input.elements && seen.ids === input.selectedIds) return this.selectionFits;
    let bytes = 0;
    if (input.selectedIds.size > 0) for (const el of this.images) if (input.selectedIds.has(el.id)) bytes += decodedBytes(el);
    this.selectionSeen = { elements: input.elements, ids: input.selectedIds };
    this.selectionFits = bytes <= this.full.byteBudget;
    return this.selectionFits;
  }

  /** The board's images and the sources they use; the caches forget sources no element uses any more. */
  private elementsChanged(elements: readonly LoaderImageElement[]): void {
    this.elementsSeen = elements;
    this.images = elements.filter((el) => el.type === "image" && el.isPlaceholder !== true && typeof el.src === "string");
    // Built at the first view step that needs it.
    this.grid = null;
    const used = new Set<string>();
    for (const el of this.images) {
      used.add(el.src!);
      if (el.thumbnailSrc) used.add(el.thumbnailSrc);
    }
    const gone = this.knownSources === null ? null : [...this.knownSources].filter((src) => !used.has(src));
    if (gone === null || gone.length > 0) this.prune(used, gone ?? []);
    this.knownSources = used;
  }

  /**
   * Once the zoom has settled, the full files of pictures in view that are
   * now drawn small again go, where their thumbnail is there to draw them:
   * a board zoomed out after a look at some photos up close keeps only what
   * it shows.
   */
  private dropFullFilesDrawnSmall(visible: readonly LoaderImageElement[], zoom: number, pixelRatio: number, selectedIds: ReadonlySet<string>): void {
    if (this.full.size === 0) return;
    let dropped = false;
    for (const el of visible) {
      const src = el.src!;
      if (!el.thumbnailSrc || !this.full.has(src) || !this.thumbnails.has(el.thumbnailSrc) || this.wanted.has(src)) continue;
      if (selectedIds.has(el.id) || Math.max(el.width, el.height) * zoom * pixelRatio > THUMBNAIL_THRESHOLD_PX) continue;
      const image = this.full.peek(src);
      if (image !== undefined && this.main.peek(src) === image) this.main.set(src, this.thumbnails.peek(el.thumbnailSrc)!);
      this.full.delete(src);
      dropped = true;
    }
    // The canvas draws these from their thumbnails from now on, not from what was let go of.
    if (dropped) this.scheduleRender();
  }

  /** How many loads were started, of thumbnails and of full files (a source without a thumbnail counts as full). */
  get loadCounts(): { thumbnails: number; full: number } {
    return { thumbnails: this.thumbnailLoads, full: this.fullLoads };
  }

  /** Queued loads the view no longer asks for are forgotten before they start. */
  private dropUnwanted(): void {
    const queue = this.queue;
    let kept = 0;
    for (let i = 0; i < queue.length; i++) {
      const src = queue[i];
      if (this.wanted.has(src) || this.reloads.has(src)) queue[kept++] = src;
      else this.targets.delete(src);
    }
    queue.length = kept;
  }

  getImageForElement(el: LoaderImageElement): HTMLImageElement | undefined {
    if (!el.src) return undefined;
    return this.full.get(el.src) ?? (el.thumbnailSrc ? this.thumbnails.get(el.thumbnailSrc) : undefined) ?? this.main.get(el.src);
  }

  peekImageForElement(el: LoaderImageElement): HTMLImageElement | undefined {
    if (!el.src) return undefined;
    return this.full.peek(el.src) ?? (el.thumbnailSrc ? this.thumbnails.peek(el.thumbnailSrc) : undefined) ?? this.main.peek(el.src);
  }

  isFullImageLoaded(el: LoaderImageElement): boolean {
    return typeof el.src === "string" && this.full.has(el.src);
  }

  reloadImage(el: LoaderImageElement): void {
    if (!el.src || this.disposed) return;
    this.lastFailure.delete(el.src);
    this.full.delete(el.src);
    this.main.delete(el.src);
    this.deps.mips?.invalidateMips(el.src);
    this.scheduleRender();
    this.reloads.add(el.src);
    this.enqueue(el.src, { full: true, main: [el.src] });
  }

  dispose(): void {
    this.disposed = true;
    this.queue.length = 0;
    this.targets.clear();
    this.inFlight.clear();
    this.thumbnailsInFlight = 0;
    this.reloads.clear();
    if (this.frame !== null) this.deps.cancelFrame(this.frame);
    this.frame = null;
    if (this.batchTimer !== null) this.deps.clearTimer(this.batchTimer);
    this.batchTimer = null;
    this.full.setVisibleKeys([]);
    this.thumbnails.setVisibleKeys([]);
    this.main.setVisibleKeys([]);
  }

  /**
   * Lets go of every picture the caches hold, now: a page that goes away (a
   * reload) would otherwise keep their decoded pixels until the collector
   * finds its image elements, beside those of the page that replaces it.
   */
  releaseAll(): void {
    this.dispose();
    this.full.clear();
    this.thumbnails.clear();
    this.main.clear();
  }

  private prune(used: Set<string>, gone: string[]): void {
    for (const src of gone) this.deps.mips?.invalidateMips(src);
    const loading = (key: string) => this.inFlight.has(key) || this.targets.has(key);
    for (const cache of [this.main, this.thumbnails]) {
      for (const key of cache.keys()) if (!used.has(key) && !loading(key)) cache.delete(key);
    }
    for (const key of this.full.keys()) if (!used.has(key)) this.full.delete(key);
  }

  private enqueue(
    src: string,
    want: { full?: boolean; thumbnail?: boolean; main: string[]; mainOnlyIfMissing?: boolean; hasThumbnail?: boolean },
    start = true,
  ): void {
    // A source that just failed is not asked for again on every pan; it is retried after the report interval.
    const failedAt = this.lastFailure.get(src);
    if (failedAt !== undefined && this.deps.now() - failedAt < FAILURE_REPORT_INTERVAL_MS) return;
    const existing = this.targets.get(src);
    if (existing) {
      existing.full ||= want.full === true;
      existing.thumbnail ||= want.thumbnail === true;
      for (const key of want.main) existing.main.add(key);
      existing.hasThumbnail ||= want.hasThumbnail === true;
      return;
    }
    this.targets.set(src, {
      full: want.full === true,
      thumbnail: want.thumbnail === true,
      main: new Set(want.main),
      mainOnlyIfMissing: want.mainOnlyIfMissing === true,
      hasThumbnail: want.hasThumbnail === true,
    });
    if (!this.inFlight.has(src)) this.queue.push(src);
    if (start) this.pump();
  }

  /**
   * Starts queued loads in order, thumbnails and full files each in a pool
   * of its own, so a full file never waits behind a board's thumbnails.
   */
  private pump(): void {
    const thumbnailLimit = MAX_CONCURRENT_THUMBNAIL_LOADS;
    for (let i = 0; i < this.queue.length && !this.disposed; ) {
      if (this.inFlight.size >= thumbnailLimit + MAX_CONCURRENT_LOADS) return;
      // Both pools full: nothing further down the queue can start either.
      if (this.thumbnailsInFlight >= thumbnailLimit && this.inFlight.size - this.thumbnailsInFlight >= MAX_CONCURRENT_LOADS) return;
      const src = this.queue[i];
      const targets = this.targets.get(src);
      const thumbnail = targets?.thumbnail === true && !targets.full;
      if (thumbnail ? this.thumbnailsInFlight >= thumbnailLimit : this.inFlight.size - this.thumbnailsInFlight >= MAX_CONCURRENT_LOADS) {
        i++;
        continue;
      }
      this.queue.splice(i, 1);
      this.inFlight.set(src, thumbnail);
      if (thumbnail) {
        this.thumbnailsInFlight++;
        this.thumbnailLoads++;
      } else this.fullLoads++;
      void this.run(src);
    }
  }

  private async run(src: string): Promise<void> {
    let image: HTMLImageElement | null = null;
    let failure: unknown = null;
    try {
      image = await this.deps.load(src);
    } catch (error) {
      failure = error;
    }
    if (this.disposed) return;
    if (this.inFlight.get(src) === true) this.thumbnailsInFlight--;
    this.inFlight.delete(src);
    const targets = this.targets.get(src);
    this.targets.delete(src);
    const reloaded = this.reloads.delete(src);
    if (targets) {
      if (image && !reloaded && !this.wanted.has(src)) {
        // The view moved on while it loaded (a zoom out past the full-file size).
        if (!this.holds(image)) this.deps.release(image);
      } else if (image) this.store(image, src, targets);
      else this.reportFailure(src, targets, failure);
    }
    this.pump();
  }

  private store(image: HTMLImageElement, src: string, targets: Targets): void {
    if (targets.thumbnail) this.thumbnails.set(src, image);
    if (targets.full) this.full.set(src, image);
    for (const key of targets.main) {
      if (targets.mainOnlyIfMissing && key !== src && this.main.has(key)) continue;
      this.main.set(key, image);
    }
    this.arrived();
  }

  /**
   * Hands a stored picture to the canvas: on the next frame when it is the
   * first for a while or the last one outstanding, else with the others
   * gathered until `ARRIVAL_BATCH_MS` after the last hand-over.
   */
  private arrived(): void {
    const now = this.deps.now();
    const outstanding = this.queue.length > 0 || this.inFlight.size > 0;
    if (!outstanding || now - this.handedOverAt >= ARRIVAL_BATCH_MS) {
      if (this.batchTimer !== null) this.deps.clearTimer(this.batchTimer);
      this.batchTimer = null;
      this.handedOverAt = now;
      this.scheduleRender();
      return;
    }
    if (this.batchTimer !== null) return;
    this.batchTimer = this.deps.setTimer(() => {
      this.batchTimer = null;
      if (this.disposed) return;
      this.handedOverAt = this.deps.now();
      this.scheduleRender();
    }, this.handedOverAt + ARRIVAL_BATCH_MS - now);
  }

  private scheduleRender(): void {
    if (this.frame !== null || this.disposed) return;
    this.frame = this.deps.requestFrame(() => {
      this.frame = null;
      if (!this.disposed) this.deps.onRender();
    });
  }

  private reportFailure(src: string, targets: Targets, error: unknown): void {
    const now = this.deps.now();
    const last = this.lastFailure.get(src);
    if (last !== undefined && now - last < FAILURE_REPORT_INTERVAL_MS) return;
    this.lastFailure.set(src, now);
    const { logger, notices } = this.deps;
    if (classifyImageSource(src) === "external") {
      logger.warn("External image not loaded");
      if (this.externalNoticeAt === null || now - this.externalNoticeAt >= EXTERNAL_NOTICE_INTERVAL_MS) {
        this.externalNoticeAt = now;
        notices.warning(EXTERNAL_NOTICE.title, EXTERNAL_NOTICE.message);
      }
      return;
    }
    if (targets.full && targets.hasThumbnail && !targets.thumbnail) {
      logger.warn("full-res load failed; staying on thumbnail", error === null ? undefined : { error: String(error) });
      return;
    }
    notices.error("Image Load Failed", `Failed to load image: ${lastSegment(src)}`);
  }
}
