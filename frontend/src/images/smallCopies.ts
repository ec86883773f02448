// A zoomed-out board draws hundreds of pictures a few pixels wide. Drawing
// each from its full thumbnail resamples all of its pixels on every frame;
// reduced copies, made once per picture and level, let such a frame read a
// source already near the size it is drawn at. A copy is never used smaller
// than the drawn size, so nothing is drawn coarser than from the picture.
//
// The copies share a few large sheets rather than one surface each: drawing a
// thousand pictures from one sheet is far cheaper for the engines than from a
// thousand sources, and making a copy is then one draw into a sheet. A sheet
// must not change while a frame draws from it, so copies asked for during a
// frame are made once the frame is done and used from the next one on; until
// then the picture itself is drawn, exactly as without copies. A zoom over a
// board still arriving asks for a hundred copies at once: they are made in
// short slices, each a task of its own, so the frames go on between them;
// while the view zooms, one shorter slice a frame, the copies last asked for
// first (those for the zoom now on show). The sheets they go on are drawn from
// as they are and sealed only once nothing more is queued and the view rests.

import { makeOffscreenCanvas } from "../draw/offscreen";

/** Levels are the picture's sides halved k times, rounded up; at most this many halvings. */
export const MAX_HALVINGS = 6;
/** Only copies up to this size on a side go onto the sheets; larger ones gain little. */
export const MAX_COPY_SIDE = 256;
export const SHEET_SIDE = 1024;
/** When every sheet is full, all copies are dropped and made again as asked for. */
export const MAX_SHEETS = 8;
/** How long one slice of copy making may go on; what is left waits for the next slice. */
export const COPY_SLICE_MS = 3;
/** While the view zooms: the time a slice may take, and the time from one slice to the next (about a frame). */
export const COPY_ZOOM_SLICE_MS = 1.5;
export const COPY_ZOOM_SLICE_EVERY_MS = 16;
/** Each copy is framed by a one-pixel ring of its own edge, so smoothing never reads a neighbour. */
const GUTTER = 1;

export type CopySurface = { width: number; height: number; getContext(id: "2d"): unknown };
export type MakeSurface = (width: number, height: number) => CopySurface | null;

/**
 * How many times a picture of `naturalW` × `naturalH` may be halved and still
 * cover `drawnW` × `drawnH` device pixels: 0 keeps the picture itself.
 */
export function halvingsFor(naturalW: number, naturalH: number, drawnW: number, drawnH: number): number {
  if (!(naturalW > 0 && naturalH > 0) || !Number.isFinite(drawnW) || !Number.isFinite(drawnH)) return 0;
  const needW = Math.abs(drawnW);
  const needH = Math.abs(drawnH);
  let k = 0;
  let w = naturalW;
  let h = naturalH;
  while (k < MAX_HALVINGS) {
    const nw = Math.ceil(w / 2);
    const nh = Math.ceil(h / 2);
    if (nw < needW || nh < needH || (nw === w && nh === h)) break;
    w = nw;
    h = nh;
    k++;
  }
  return k;
}

/** The sides of level `k` of a picture of `naturalW` × `naturalH`. */
export function levelSize(naturalW: number, naturalH: number, k: number): { width: number; height: number } {
  let w = naturalW;
  let h = naturalH;
  for (let i = 0; i < k; i++) {
    w = Math.ceil(w / 2);
    h = Math.ceil(h / 2);
  }
  return { width: w, height: h };
}

interface Sheet2D {
  imageSmoothingEnabled: boolean;
  imageSmoothingQuality: ImageSmoothingQuality;
  drawImage(image: CanvasImageSource, dx: number, dy: number, dw: number, dh: number): void;
}

interface Sheet {
  surface: CopySurface;
  /** What frames draw from: a bitmap of the sheet where the engine can make one, else the sheet itself. */
  image: CanvasImageSource;
  changed: boolean;
  /** The sheet's copies live only in its bitmap; the surface holds no pixels until more copies go on. */
  emptied: boolean;
  ctx: Sheet2D;
  shelfX: number;
  shelfY: number;
  shelfH: number;
}

/** Where a copy lies: a sheet and a rectangle on it. */
export interface CopySource {
  image: CanvasImageSource;
  x: number;
  y: number;
  width: number;
  height: number;
}

interface Slot {
  sheet: number;
  x: number;
  y: number;
}

interface Wanted {
  picture: CanvasImageSource;
  k: number;
  width: number;
  height: number;
}

export class SmallCopies {
  private sheets: Sheet[] = [];
  /** Per picture, per level (index k - 1): its slot, "wanted" while queued, null when it cannot be made. */
  private slots = new WeakMap<object, (Slot | "wanted" | null | undefined)[]>();
  private wanted: Wanted[] = [];
  private broken = false;
  private sliceQueued = false;
  private slowWhile: () => boolean = () => false;

  constructor(
    private readonly makeSurface: MakeSurface = makeOffscreenCanvas,
    /** Runs a slice of the queued copies' making after the frame that asked for them, as a task of its own. */
    private readonly later: (run: () => void, delayMs: number) => void = (run, delayMs) => setTimeout(run, delayMs),
    private readonly sliceMs: number = COPY_SLICE_MS,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** Sheets alive now. */
  get sheetCount(): number {
    return this.sheets.length;
  }

  /**
   * The rectangle to draw `picture` (natural size `naturalW` × `naturalH`)
   * from at `drawnW` × `drawnH` device pixels. A copy not made yet is queued
   * and the picture itself is returned.
   */
  sourceFor(picture: CanvasImageSource, naturalW: number, naturalH: number, drawnW: number, drawnH: number): CopySource {
    const whole = { image: picture, x: 0, y: 0, width: naturalW, height: naturalH };
    if (this.broken) return whole;
    const k = halvingsFor(naturalW, naturalH, drawnW, drawnH);
    if (k === 0) return whole;
    const size = levelSize(naturalW, naturalH, k);
    if (size.width > MAX_COPY_SIDE || size.height > MAX_COPY_SIDE) return whole;
    let list = this.slots.get(picture as object);
    if (!list) this.slots.set(picture as object, (list = []));
    const slot = list[k - 1];
    if (slot && slot !== "wanted") return { image: this.sheets[slot.sheet].image, x: slot.x, y: slot.y, width: size.width, height: size.height };
    if (slot === undefined) {
      list[k - 1] = "wanted";
      this.queueSlice();
      this.wanted.push({ picture, k, width: size.width, height: size.height });
    }
    return whole;
  }

  /** While `slow` answers true (the canvas: while the view zooms), copies are made one short slice a frame, newest first. */
  makeSlowlyWhile(slow: () => boolean): void {
    this.slowWhile = slow;
  }

  private queueSlice(delayMs = 0): void {
    if (this.sliceQueued) return;
    this.sliceQueued = true;
    this.later(() => {
      this.sliceQueued = false;
      const slow = this.slowWhile();
      // Sheets are sealed only once nothing more is queued: sealing after every
      // slice would draw each sheet back onto its surface at the next one.
      this.makeWanted(slow ? Math.min(this.sliceMs, COPY_ZOOM_SLICE_MS) : this.sliceMs, slow, false);
      if (!slow && this.wanted.length === 0) this.sealChanged();
      if (this.wanted.length > 0 || this.sheets.some((sheet) => sheet.changed)) this.queueSlice(slow ? COPY_ZOOM_SLICE_EVERY_MS : 0);
    }, delayMs);
  }

  /**
   * Makes queued copies, oldest first (or newest), until `budgetMs` has gone
   * by (at least one), then seals the sheets they went on (unless `seal` is
   * false): once per slice, however many copies it made. Public for tests
   * that run it themselves.
   */
  makeWanted(budgetMs = Infinity, newestFirst = false, seal = true): void {
    const began = this.now();
    while (this.wanted.length > 0) {
      const w = (newestFirst ? this.wanted.pop() : this.wanted.shift())!;
      const list = this.slots.get(w.picture as object);
      if (!list || list[w.k - 1] !== "wanted") continue;
      list[w.k - 1] = this.place(w);
      if (this.now() - began >= budgetMs) break;
    }
    if (seal) this.sealChanged();
  }

  private sealChanged(): void {
    for (const sheet of this.sheets) if (sheet.changed) this.seal(sheet);
  }

  /**
   * A bitmap is cheaper to draw from than a canvas that may still change. Taking
   * one empties the sheet; the surface then gives up its pixels, so a sheet is
   * held once (as its bitmap), and the bitmap is drawn back only when more
   * copies go onto that sheet.
   */
  private seal(sheet: Sheet): void {
    sheet.changed = false;
    const take = (sheet.surface as { transferToImageBitmap?: () => ImageBitmap }).transferToImageBitmap;
    if (typeof take !== "function") return;
    let bitmap: ImageBitmap;
    try {
      bitmap = take.call(sheet.surface);
    } catch {
      return;
    }
    const old = sheet.image;
    sheet.image = bitmap;
    closeBitmap(old, sheet);
    sheet.surface.width = 0;
    sheet.surface.height = 0;
    sheet.emptied = true;
  }

  /** Gets an emptied sheet ready for more copies: its surface again, holding the copies made so far. */
  private reopen(sheet: Sheet): void {
    if (!sheet.emptied) return;
    sheet.emptied = false;
    sheet.surface.width = SHEET_SIDE;
    sheet.surface.height = SHEET_SIDE;
    // Sizing a surface resets its drawing state.
    sheet.ctx.imageSmoothingEnabled = true;
    sheet.ctx.imageSmoothingQuality = "high";
    sheet.ctx.drawImage(sheet.image, 0, 0, SHEET_SIDE, SHEET_SIDE);
    // Until it is sealed again, frames draw from the surface: it has every copy, the new ones too.
    closeBitmap(sheet.image, sheet);
    sheet.image = sheet.surface as unknown as CanvasImageSource;
  }

  /**
   * Lets go of every sheet and forgets every copy (the page is going away):
   * bitmaps closed, surfaces emptied. Copies asked for later are made anew.
   */
  releaseAll(): void {
    this.dropSheets();
    this.slots = new WeakMap();
    this.wanted = [];
  }

  /** Lets go of every sheet at once, rather than leaving their pixels to the collector. */
  private dropSheets(): void {
    for (const sheet of this.sheets) {
      closeBitmap(sheet.image, sheet);
      sheet.surface.width = 0;
      sheet.surface.height = 0;
    }
    this.sheets = [];
  }

  private place(w: Wanted): Slot | null {
    const outerW = w.width + 2 * GUTTER;
    const outerH = w.height + 2 * GUTTER;
    let at = this.room(outerW, outerH);
    if (at === null && !this.broken) {
      // Every sheet is full: start again, the copies still wanted come back as they are drawn.
      this.dropSheets();
      this.slots = new WeakMap();
      this.slots.set(w.picture as object, []);
      at = this.room(outerW, outerH);
    }
    if (at === null) return null;
    const sheet = this.sheets[at.sheet];
    this.reopen(sheet);
    const x = at.x + GUTTER;
    const y = at.y + GUTTER;
    // The gutter first: the picture a pixel larger all round, then the copy itself over it.
    sheet.ctx.drawImage(w.picture, x - GUTTER, y - GUTTER, outerW, outerH);
    sheet.ctx.drawImage(w.picture, x, y, w.width, w.height);
    sheet.changed = true;
    const slot = { sheet: at.sheet, x, y };
    const list = this.slots.get(w.picture as object);
    if (list) list[w.k - 1] = slot;
    return slot;
  }

  /** A free rectangle of `w` × `h` on a sheet, on shelves filled left to right. */
  private room(w: number, h: number): Slot | null {
    for (let i = 0; i < this.sheets.length; i++) {
      const s = this.sheets[i];
      if (s.shelfX + w <= SHEET_SIDE && s.shelfY + Math.max(h, s.shelfH) <= SHEET_SIDE) {
        const at = { sheet: i, x: s.shelfX, y: s.shelfY };
        s.shelfX += w;
        s.shelfH = Math.max(s.shelfH, h);
        return at;
      }
      if (s.shelfY + s.shelfH + h <= SHEET_SIDE && w <= SHEET_SIDE) {
        s.shelfY += s.shelfH;
        s.shelfX = w;
        s.shelfH = h;
        return { sheet: i, x: 0, y: s.shelfY };
      }
    }
    if (this.sheets.length >= MAX_SHEETS) return null;
    const surface = this.makeSurface(SHEET_SIDE, SHEET_SIDE);
    const ctx = surface?.getContext("2d") as Sheet2D | null | undefined;
    if (!surface || !ctx) {
      this.broken = true;
      return null;
    }
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "high";
    this.sheets.push({ surface, ctx, image: surface as unknown as CanvasImageSource, changed: false, emptied: false, shelfX: w, shelfY: 0, shelfH: h });
    return { sheet: this.sheets.length - 1, x: 0, y: 0 };
  }
}

/** Closes a sheet's bitmap; a sheet drawn from as its own surface has none. */
function closeBitmap(image: CanvasImageSource, sheet: Sheet): void {
  if (image !== (sheet.surface as unknown) && typeof (image as ImageBitmap).close === "function") (image as ImageBitmap).close();
}

/** The copies the board canvas draws from. */
export const smallCopies = new SmallCopies();
