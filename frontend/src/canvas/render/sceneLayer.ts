import type { Rect } from "../../geometry/viewport";
import { kindOf } from "../../elements/registry";
import { renderTransform } from "../../geometry/viewport";
import type { Element } from "../../model";
import { drawDecorations, drawElements, drawFacesAhead, drawOrder, drawScene, type FrameInput, type FrameReport } from "./frame";
import { BoardOverview, type MakeOverviewCanvas, type OverviewKey } from "./overview";
import { makeOffscreenCanvas, type MakeSurface, type OffscreenSurface } from "../../draw/offscreen";
import { currentFontGeneration } from "../../draw/text";
import { fillCovers } from "../../draw/theme";
import { recordSpan, recordValue } from "./frameProbe";
import { FACE_BUILDS_PER_FRAME, FaceSprites } from "./faceSprites";

type LayerCanvas = OffscreenSurface;
export type MakeLayerCanvas = MakeSurface;

/** Everything the scene's pixels depend on, other than the pan. */
interface SceneKey {
  elements: FrameInput["elements"];
  selectedIds: FrameInput["selectedIds"];
  theme: string;
  background: string | null;
  seeThrough: boolean;
  gridVisible: boolean;
  gridSize: number;
  shadows: boolean;
  zoom: number;
  ratio: number;
  width: number;
  height: number;
  fonts: number;
  version: number;
  readOnly: boolean;
}

/** Whether the two scenes agree on all but the element list, the version and the zoom. */
function sameSurroundings(a: SceneKey, b: SceneKey): boolean {
  return (
    a.selectedIds === b.selectedIds &&
    a.theme === b.theme &&
    a.background === b.background &&
    a.seeThrough === b.seeThrough &&
    a.gridVisible === b.gridVisible &&
    a.gridSize === b.gridSize &&
    a.shadows === b.shadows &&
    a.ratio === b.ratio &&
    a.width === b.width &&
    a.height === b.height &&
    a.fonts === b.fonts &&
    a.readOnly === b.readOnly
  );
}

/** Whether the scene under a move drawn for `a` is the one for `b`: the element list and the version change with every step of a move. */
function sameLiftedBase(a: SceneKey, b: SceneKey): boolean {
  return a.zoom === b.zoom && sameSurroundings(a, b);
}

function sameScene(a: SceneKey, b: SceneKey): boolean {
  return a.zoom === b.zoom && sameSceneAnyZoom(a, b);
}

/** Whether only the zoom (and the pan) can tell the two scenes apart. */
function sameSceneAnyZoom(a: SceneKey, b: SceneKey): boolean {
  return a.elements === b.elements && a.version === b.version && sameSurroundings(a, b);
}

export interface LayerFrameOptions {
  /**
   * May the previous scene be moved instead of drawn again? Only while the
   * view moves: whatever the scene depends on beyond the key is then redrawn
   * at the latest when the view settles.
   */
  reuse: boolean;
  /** Grows whenever something the kinds draw from changes outside the element list (images, settings, editors). */
  version?: number;
  /**
   * May a scene drawn whole be shown again when neither it nor the view
   * changed? For frames of the pointer and the decorations alone (hover,
   * rubber band, upload spinners) while the view rests; never a frame that
   * was moved or scaled, so the frame that settles the view is drawn whole.
   */
  keepUnchanged?: boolean;
  /**
   * Board rectangles whose pixels changed although nothing in the scene's key
   * did (pictures that arrived): a scene shown again has them drawn afresh in
   * place, every element reaching into them, so it stays what a full frame
   * would draw.
   */
  repaint?: readonly Rect[];
  /** Grows whenever pictures arrive; the board overview is redrawn for them. */
  pictures?: number;
  /** The settings the kinds draw from (replaced whole on any change): the notes' kept faces are forgotten with them. */
  look?: unknown;
}

export interface LayerFrameReport extends FrameReport {
  /** Whether the scene was moved or scaled rather than drawn whole. */
  reused: boolean;
  /** Whether the last full scene or the board overview was scaled to the new zoom (a zoom step while the view moves). */
  scaled: boolean;
  /** Whether the board overview painted the elements of the frame or of its ring. */
  fromOverview: boolean;
}

const WHOLE = 1e-6;

/**
 * How far a zoom step may scale the last full scene before it is drawn again:
 * past a factor of two either way the picture gets too blurred or too coarse.
 * Once the board overview is whole, a step past it is scaled or painted from
 * the overview all the same, and the scene is drawn again over the frames
 * that follow (see `ZOOM_FRAME_BUDGET_MS`).
 */
export const ZOOM_REUSE_RANGE: readonly [number, number] = [0.5, 2];
/** The share of the canvas the uncovered ring may take before a full frame is cheaper than ring and copy. */
export const ZOOM_RING_MAX_SHARE = 0.5;
/**
 * How far the board overview may be enlarged for a frame while the view
 * zooms before the kept scene, scaled further, looks better than it: up to
 * twice its own scale, the blur lasts only until the view settles.
 */
export const OVERVIEW_MAX_ENLARGEMENT = 2;
/**
 * While the view zooms, a frame scaled from the kept scene or painted from
 * the overview is not what a full frame draws there. The scene is then drawn
 * afresh for that frame's view in bands, after each step's own painting, and
 * once whole it is the one the next steps scale: a long zoom stays sharp
 * without a whole frame's drawing in any one frame.
 *
 * A step's own painting and its bands together stay within this many
 * milliseconds: a band is drawn only while the time left holds one as costly
 * as the recent ones. A step left no time draws none, and the step after it
 * draws one whatever its time, so the redraw always goes on.
 */
export const ZOOM_FRAME_BUDGET_MS = 7;
/** How fast a costly band is forgotten: the estimate of a band's cost falls by this factor with every band cheaper than it. */
const BAND_ESTIMATE_DECAY = 0.75;
/** The bands of that redraw, in backing-store pixels. */
export const ZOOM_REDRAW_BAND_PX = 48;
/** The fewest backing-store rows a piece of a band costlier than the budget is drawn in. */
export const ZOOM_REDRAW_PIECE_PX = 8;
/** A kept scene scaled, or the overview enlarged, by no more than this either way needs no redraw while the zoom goes on. */
const ZOOM_SHARP_ENOUGH = 1.15;

/** Where the last full scene lands in the new frame: backing-store pixels. */
export interface ScaledPlacement {
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
}

/**
 * Both transforms map board units to backing-store pixels as s * p + t; the
 * old frame's pixel q shows board point (q - t0) / s0, which the new frame
 * puts at k * q + (t - k * t0) with k = s / s0.
 */
export function scaledPlacement(
  from: { scale: number; tx: number; ty: number },
  to: { scale: number; tx: number; ty: number },
  w: number,
  h: number,
): ScaledPlacement {
  const k = to.scale / from.scale;
  return { x: to.tx - k * from.tx, y: to.ty - k * from.ty, width: k * w, height: k * h, scale: k };
}

/**
 * The backing-store rectangles of a w x h canvas outside the scaled old frame
 * (a band above, one below, and the sides between them; never overlapping).
 * Pixels the old frame covers only in part count as uncovered, so its
 * softened edge is drawn over.
 */
export function uncoveredRing(p: Pick<ScaledPlacement, "x" | "y" | "width" | "height">, w: number, h: number): Rect[] {
  const left = Math.min(w, Math.max(0, Math.ceil(p.x - WHOLE)));
  const top = Math.min(h, Math.max(0, Math.ceil(p.y - WHOLE)));
  const right = Math.max(left, Math.min(w, Math.floor(p.x + p.width + WHOLE)));
  const bottom = Math.max(top, Math.min(h, Math.floor(p.y + p.height + WHOLE)));
  if (right <= left || bottom <= top) return [{ x: 0, y: 0, width: w, height: h }];
  const ring: Rect[] = [];
  if (top > 0) ring.push({ x: 0, y: 0, width: w, height: top });
  if (bottom < h) ring.push({ x: 0, y: bottom, width: w, height: h - bottom });
  if (left > 0) ring.push({ x: 0, y: top, width: left, height: bottom - top });
  if (right < w) ring.push({ x: right, y: top, width: w - right, height: bottom - top });
  return ring;
}

/** A full scene at one view: a canvas drawn whole for `key` under the board transform (scale, tx, ty). */
interface KeptScene {
  canvas: LayerCanvas;
  key: SceneKey;
  scale: number;
  tx: number;
  ty: number;
}

/**
 * The scene a moving frame would draw at the resting view, drawn at rest in
 * bands of `AHEAD_BAND_PX` rows down to `next`; without a canvas when the
 * scene on show is already that one. `pictures` is the count of picture
 * arrivals it was drawn after; `facesDone` says the notes' faces about to
 * come into view are drawn ahead too.
 */
interface SceneAhead {
  canvas: LayerCanvas | null;
  key: SceneKey;
  scale: number;
  tx: number;
  ty: number;
  input: FrameInput;
  pictures: number;
  next: number;
  facesDone: boolean;
}

/** A canvas holding the whole scene for `key` under the board transform's translation (tx, ty), and the pictures it was drawn after. */
interface EarlierScene {
  canvas: LayerCanvas;
  key: SceneKey;
  tx: number;
  ty: number;
  pictures: number;
}

/** Backing-store rows of each band of the scene drawn ahead at rest. */
const AHEAD_BAND_PX = 64;

function sceneKey(input: FrameInput, width: number, height: number, version: number | undefined): SceneKey {
  return {
    elements: input.elements,
    selectedIds: input.selectedIds,
    theme: input.theme,
    background: input.background,
    seeThrough: input.seeThrough === true,
    gridVisible: input.grid.visible,
    gridSize: input.grid.size,
    shadows: input.shadows === true,
    zoom: input.viewport.zoom,
    ratio: input.pixelRatio,
    width,
    height,
    fonts: currentFontGeneration(),
    version: version ?? 0,
    readOnly: input.readOnly === true,
  };
}

/** How a zoom step is painted: the kept scene scaled, its ring drawn or painted from the overview; or the overview alone. */
type ZoomPlan =
  | { from: "scene"; placement: ScaledPlacement; ring: Rect[]; ringFromOverview: boolean }
  | { from: "overview"; sharp: boolean };

/**
 * Draws frames through a scene layer: the background, grid and elements live
 * in an offscreen canvas, the decorations are drawn over a copy of it. While
 * the view pans by whole backing-store pixels at one zoom, the scene is moved
 * and only the strips that came into view are drawn: the transform moves by
 * whole pixels, so those strips come out exactly as a full frame would draw
 * them, and a pan costs two copies and a few elements instead of the board.
 *
 * While the view zooms, the last full scene is kept aside and scaled to the
 * new zoom straight onto the canvas, and only the ring it no longer covers
 * (zooming out) is drawn with the elements' own renderers. Scaling always
 * starts from a full scene, never from a scaled one, so a run of steps blurs
 * no more than one; the view settling draws everything sharp again.
 *
 * Once the board overview (the whole board at a reduced scale, made while the
 * app is idle) shows the current elements, no zoom step draws the board
 * whole: a step below its scale is painted from it in one copy, and so is
 * the ring of any other step; the kept scene is scaled however far it must,
 * and meanwhile a full scene is drawn for a recent view a few bands a frame,
 * to be scaled by the steps after it.
 */
export class SceneLayerRenderer {
  // Three canvases: the one on show, the full scene kept for zooming, and one to draw the next frame into.
  // While the view zooms, the canvas alone shows the frame, and the full scene being drawn again takes one not kept.
  private pool: LayerCanvas[] = [];
  private layer: LayerCanvas | null = null;
  private full: KeptScene | null = null;
  private key: SceneKey | null = null;
  private tx = 0;
  private ty = 0;
  /** Whether `layer` holds the scene on show; not after a zoom step painted straight onto the canvas. */
  private held = false;
  /** Whether the scene on show was drawn whole, not moved, scaled or painted from the overview. */
  private exact = false;
  private unavailable = false;
  /** A full scene being drawn band by band while the view zooms, and the next band to draw. */
  private redraw: (KeptScene & { input: FrameInput; next: number }) | null = null;
  /** What a band of that redraw is expected to take, in milliseconds: the recent costly ones, slowly forgotten. */
  private bandMs = 0;
  /** The last step left no time for a band: the next one draws one whatever its time. */
  private bandOwed = false;
  /** The input of the last frame that moved the scene by a pan, for the notes' faces drawn ahead of the next. */
  private panned: FrameInput | null = null;
  /** The scene the first frame of a move would draw at the resting view, drawn ahead at rest (see `prepareMoving`). */
  private ahead: SceneAhead | null = null;
  /**
   * The canvas that held the scene on show before the last frame of a pan,
   * untouched since, and the view it was drawn for (see `move`).
   */
  private previous: EarlierScene | null = null;
  /** Small canvases the pixels of that older scene are set aside in while its canvas is written, one a strip. */
  private aside: (LayerCanvas | null)[] = [];

  private readonly overview: BoardOverview;
  /** The scene under a move in progress, without the lifted elements, and what it was drawn for. */
  private base: {
    canvas: LayerCanvas;
    key: SceneKey | null;
    /** The count of picture arrivals it was drawn after. */
    pictures: number;
    tx: number;
    ty: number;
    lifted: ReadonlySet<string>;
    rest: readonly Element[];
  } | null = null;

  constructor(
    private readonly makeCanvas: MakeLayerCanvas = makeOffscreenCanvas,
    makeOverview?: MakeOverviewCanvas,
    private readonly now: () => number = () => performance.now(),
    // Sprites are canvases of their own, never those of the scene.
    private readonly faces: FaceSprites = new FaceSprites(makeOffscreenCanvas),
  ) {
    this.overview = new BoardOverview(makeOverview ?? makeCanvas);
  }

  /** Forgets the scene, so the next frame draws it whole. */
  invalidate(): void {
    this.previous = null;
    this.panned = null;
    this.ahead = null;
    this.key = null;
    this.full = null;
    this.held = false;
    this.redraw = null;
    this.bandOwed = false;
  }

  /**
   * Gives up the pixels of every canvas it keeps (the page is going away)
   * rather than leaving them to the collector; a later frame makes them again.
   */
  release(): void {
    this.invalidate();
    for (const c of [...this.pool, ...(this.base ? [this.base.canvas] : [])]) {
      c.width = 0;
      c.height = 0;
    }
    for (const c of this.aside) {
      if (c === null) continue;
      c.width = 0;
      c.height = 0;
    }
    this.aside = [];
    this.pool = [];
    this.layer = null;
    this.base = null;
    this.overview.release();
    this.faces.clear();
  }

  /**
   * Idle work between the frames of a pan: draws, within `budgetMs`, the
   * sprites of the notes about to come into view at the last frame's view
   * (see `drawFacesAhead`), so that the frames uncovering them copy them
   * rather than write them. Answers how many it drew; none when the last
   * frame was no pan.
   */
  drawFacesAhead(budgetMs: number): number {
    const input = this.panned;
    const layer = this.layer;
    if (input === null || layer === null) return 0;
    const at = this.now();
    const spanAt = performance.now();
    const ctx = layer.getContext("2d") as CanvasRenderingContext2D;
    const drew = drawFacesAhead(ctx, input, this.faces, () => this.now() - at < budgetMs);
    if (drew > 0) recordValue("faces drawn ahead", drew);
    recordSpan("faces ahead", spanAt);
    return drew;
  }

  /**
   * Idle work at rest: draws, within `budgetMs`, what the first frame of a
   * pan or zoom from the view on show needs, for `input` (that view as a
   * moving frame draws it: at the moving pixel ratio, without shadows).
   * First the scene a moving frame would draw there, band by band into a
   * canvas of its own unless the scene on show is already that one; then the
   * faces of the notes about to come into view (see `drawFacesAhead`). A
   * resting frame casts shadows and a moving one none, so without it the
   * first frame of every move draws the board whole; with it that frame moves
   * or scales this scene as the frames after it move theirs. Answers whether
   * all of it is drawn (or there is nothing to draw: no scene yet, or moving
   * frames of another size than the canvas on show).
   */
  prepareMoving(input: FrameInput, options: Pick<LayerFrameOptions, "version" | "pictures">, budgetMs: number): boolean {
    const layer = this.layer;
    if (layer === null || this.key === null || !this.held) return true;
    const w = layer.width;
    const h = layer.height;
    const vp = input.viewport;
    if (Math.round(vp.canvasWidth * input.pixelRatio) !== w || Math.round(vp.canvasHeight * input.pixelRatio) !== h) return true;
    const at = this.now();
    const key = sceneKey(input, w, h, options.version);
    const [scale, , , , tx, ty] = renderTransform(vp, input.pixelRatio, w, h);
    const pictures = options.pictures ?? 0;
    let a = this.ahead;
    if (a !== null && !(sameScene(a.key, key) && a.tx === tx && a.ty === ty && a.pictures === pictures)) a = this.ahead = null;
    if (a === null) {
      // The scene on show serves as it is when a resting frame draws what a moving one would.
      const served = sameScene(this.key, key) && this.tx === tx && this.ty === ty;
      const keep = this.full?.canvas;
      const canvas = served ? null : (this.pool.find((c) => c !== layer && c !== keep) ?? null);
      if (!served && canvas === null) return true;
      if (canvas !== null && canvas === this.previous?.canvas) this.previous = null;
      a = this.ahead = { canvas, key, scale, tx, ty, input: { ...input, faces: this.faces }, pictures, next: served ? h : 0, facesDone: false };
    }
    const more = () => this.now() - at < budgetMs;
    if (a.canvas !== null) {
      const ctx = a.canvas.getContext("2d") as CanvasRenderingContext2D;
      while (a.next < h) {
        if (!more()) return false;
        const bandAt = performance.now();
        const top = a.next;
        const rows = Math.min(AHEAD_BAND_PX, h - top);
        drawScene(ctx, a.input, { x: 0, y: top, width: w, height: rows });
        // Engines that record drawing and paint it later would otherwise paint every band in the frame that first copies it.
        ctx.getImageData(0, top, 1, 1);
        a.next = top + rows;
        recordSpan("ahead band", bandAt);
      }
    }
    if (a.facesDone) return true;
    if (!more()) return false;
    const ctx = (a.canvas ?? layer).getContext("2d") as CanvasRenderingContext2D;
    const drew = drawFacesAhead(ctx, a.input, this.faces, more);
    if (drew > 0) recordValue("faces drawn ahead at rest", drew);
    // It stops once every face it looked at is kept, or when the time is up: the next slice looks again.
    if (more()) a.facesDone = true;
    return a.facesDone;
  }

  /**
   * At the first frame of a move: makes the scene drawn ahead at rest the one
   * on show and the kept full scene, when it is whole and drawn for what this
   * frame draws at any zoom, and the scene on show is not; the frame then
   * moves or scales it as any frame of a move does.
   */
  private takeAhead(key: SceneKey, pictures: number, h: number): void {
    const a = this.ahead;
    if (a === null || a.canvas === null || a.next < h) return;
    if (!sameSceneAnyZoom(a.key, key) || a.pictures !== pictures) return;
    if (this.key !== null && this.held && sameSceneAnyZoom(this.key, key)) return;
    this.ahead = null;
    this.layer = a.canvas;
    this.full = { canvas: a.canvas, key: a.key, scale: a.scale, tx: a.tx, ty: a.ty };
    this.key = a.key;
    this.tx = a.tx;
    this.ty = a.ty;
    this.held = true;
    this.exact = false;
  }

  /** Gives `c` to other work: the scene drawn ahead in it, if any, is dropped. */
  private claim(c: LayerCanvas): LayerCanvas {
    if (this.ahead?.canvas === c) this.ahead = null;
    if (this.previous?.canvas === c) this.previous = null;
    return c;
  }

  /** How many notes' faces are kept as sprites, and their bytes. */
  get keptFaces(): { count: number; bytes: number } {
    return this.faces.size;
  }

  /**
   * Idle work: draws more of the board overview for `input` (the scene of a
   * settled frame) within `budgetMs`. Returns whether the overview is whole.
   */
  buildOverview(input: FrameInput, options: Pick<LayerFrameOptions, "version" | "pictures">, budgetMs: number, now?: () => number): boolean {
    return this.overview.build(input, overviewKey(input, options), budgetMs, now);
  }

  /** Whether the board overview shows exactly what `input` would draw. */
  overviewReadyFor(input: FrameInput, options: Pick<LayerFrameOptions, "version" | "pictures">): boolean {
    return this.overview.readyFor(overviewKey(input, options));
  }

  draw(ctx: CanvasRenderingContext2D, input: FrameInput, options: LayerFrameOptions): LayerFrameReport {
    const w = ctx.canvas.width;
    const h = ctx.canvas.height;
    const layerCtx = this.layerContext(w, h);
    if (!layerCtx) {
      const drawn = drawScene(ctx, input);
      drawDecorations(ctx, input);
      return { drawn, reused: false, scaled: false, fromOverview: false };
    }
    const key = sceneKey(input, w, h, options.version);
    const [scale, , , , tx, ty] = renderTransform(input.viewport, input.pixelRatio, w, h);
    const lifted = input.liftedIds !== undefined && input.liftedIds.size > 0;
    if (options.reuse && !lifted) this.takeAhead(key, options.pictures ?? 0, h);
    // It serves the next frame only if that one is a pan too, and nothing else was drawn in between.
    const previous = this.previous;
    this.previous = null;
    const dx = tx - this.tx;
    const dy = ty - this.ty;
    const movable =
      options.reuse &&
      !lifted &&
      this.held &&
      this.key !== null &&
      sameScene(this.key, key) &&
      Math.abs(dx - Math.round(dx)) < WHOLE &&
      Math.abs(dy - Math.round(dy)) < WHOLE &&
      Math.abs(dx) < w &&
      Math.abs(dy) < h;
    const unchanged =
      options.keepUnchanged === true && !lifted && this.exact && this.held && this.key !== null && sameScene(this.key, key) && dx === 0 && dy === 0;
    // A zoom step, or a pan after one (the scene on show then lies only on the canvas).
    const zooming =
      !unchanged && !movable && options.reuse && !lifted && this.key !== null && (this.key.zoom !== key.zoom || !this.held) && sameSceneAnyZoom(this.key, key);
    // Only a pan makes new faces: its strips cross each note many times on its way into view, where
    // a zoom's scale changes at every step and a frame drawn whole would pay for faces it shows once.
    this.faces.begin({ theme: input.theme, readOnly: key.readOnly, fonts: key.fonts, settings: options.look }, movable ? FACE_BUILDS_PER_FRAME : 0);
    input = { ...input, faces: this.faces };
    this.panned = null;
    const plan = zooming ? this.zoomPlan(key, input, options, scale, tx, ty, w, h) : null;
    if (!zooming || plan === null) {
      this.redraw = null;
      this.bandOwed = false;
    }
    if (plan !== null) {
      const began = this.now();
      const fromOverview = this.paintZoomStep(ctx, plan, input, scale, tx, ty);
      this.key = key;
      this.tx = tx;
      this.ty = ty;
      this.held = false;
      this.exact = false;
      const decorated = performance.now();
      drawDecorations(ctx, input);
      recordSpan("zoom decorations", decorated);
      this.redrawSome(key, input, options, scale, tx, ty, plan, began);
      return { drawn: [], reused: true, scaled: true, fromOverview };
    }
    let drawn: string[];
    let whole = false;
    let liftedOver = false;
    if (unchanged) {
      drawn = this.repaint(options.repaint ?? [], input, scale, tx, ty, w, h);
    } else if (movable) {
      const at = performance.now();
      const shown = { canvas: this.layer!, key: this.key!, tx: this.tx, ty: this.ty, pictures: options.pictures ?? 0 };
      const earlier =
        previous !== null && sameScene(previous.key, key) && previous.pictures === (options.pictures ?? 0) && sameFraction(previous.tx, tx) && sameFraction(previous.ty, ty)
          ? { canvas: previous.canvas, dx: Math.round(previous.tx - tx), dy: Math.round(previous.ty - ty) }
          : null;
      drawn = this.move(Math.round(dx), Math.round(dy), input, w, h, earlier);
      recordSpan("pan move", at);
      if (dx !== 0 || dy !== 0) this.previous = shown;
      this.panned = input;
    } else if (lifted && this.drawLifted(input, key, options.pictures ?? 0, tx, ty, w, h)) {
      drawn = input.elements.filter((e) => input.liftedIds!.has(e.id)).map((e) => e.id);
      this.full = null;
      liftedOver = true;
    } else {
      // The kept full scene is replaced by this one, so the canvas on show may take it.
      drawn = drawScene(this.layer!.getContext("2d") as CanvasRenderingContext2D, input);
      this.full = lifted ? null : { canvas: this.layer!, key, scale, tx, ty };
      whole = true;
    }
    if (!unchanged) this.exact = whole && !lifted;
    this.key = lifted ? null : key;
    this.tx = tx;
    this.ty = ty;
    this.held = true;
    const shown = performance.now();
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "copy";
    ctx.drawImage(this.layer!, 0, 0);
    ctx.restore();
    recordSpan("scene show", shown);
    const decorated = performance.now();
    drawDecorations(ctx, input);
    recordSpan("decorations", decorated);
    return { drawn, reused: unchanged || movable || liftedOver, scaled: false, fromOverview: false };
  }

  /**
   * How a zoom step is painted; null when it must be drawn whole. Without a
   * whole overview the kept scene is scaled within `ZOOM_REUSE_RANGE` and its
   * ring drawn while it takes at most `ZOOM_RING_MAX_SHARE` of the canvas.
   * With one, a step is never drawn whole: painted from the overview at or
   * below its scale (unless the kept scene covers the canvas unscaled), and
   * above it, up to `OVERVIEW_MAX_ENLARGEMENT`, once the kept scene would
   * have to shrink past its range; otherwise from the kept scene, however
   * far it must be scaled, its ring from the overview.
   */
  private zoomPlan(
    key: SceneKey,
    input: FrameInput,
    options: LayerFrameOptions,
    scale: number,
    tx: number,
    ty: number,
    w: number,
    h: number,
  ): ZoomPlan | null {
    const full = this.full !== null && sameSceneAnyZoom(this.full.key, key) ? this.full : null;
    const placement = full ? scaledPlacement(full, { scale, tx, ty }, w, h) : null;
    const ring = placement ? uncoveredRing(placement, w, h) : null;
    const k = placement?.scale ?? 0;
    const inRange = k >= ZOOM_REUSE_RANGE[0] && k <= ZOOM_REUSE_RANGE[1];
    const ovScale = this.overview.usableFor(overviewKey(input, options)) ? this.overview.scale : 0;
    if (ovScale > 0) {
      // How much each source is enlarged for this frame: one shown at or below its own scale beats one enlarged.
      const ovEnlarged = scale / ovScale;
      const covered = placement !== null && ring !== null && ring.length === 0;
      if (covered && k <= 1 + WHOLE) return { from: "scene", placement: placement!, ring: ring!, ringFromOverview: false };
      if (ovEnlarged <= 1 + WHOLE) return { from: "overview", sharp: true };
      const sharp = ovEnlarged <= ZOOM_SHARP_ENOUGH;
      if (covered && (inRange || k <= ovEnlarged)) return { from: "scene", placement: placement!, ring: ring!, ringFromOverview: false };
      if (placement && ring && (k >= ZOOM_REUSE_RANGE[0] || ovEnlarged > OVERVIEW_MAX_ENLARGEMENT * (1 + WHOLE))) {
        return { from: "scene", placement, ring, ringFromOverview: ring.length > 0 };
      }
      return { from: "overview", sharp };
    }
    if (!placement || !ring || !inRange) return null;
    const uncovered = ring.reduce((sum, r) => sum + r.width * r.height, 0);
    if (uncovered > ZOOM_RING_MAX_SHARE * w * h) return null;
    return { from: "scene", placement, ring, ringFromOverview: false };
  }

  /**
   * Paints a zoom step straight onto the canvas, replacing every pixel: the
   * kept scene scaled (over a cleared canvas unless the board's background
   * hides everything under it) and its ring painted, or the background, grid
   * and overview. Answers whether the overview painted.
   *
   * The canvas is cleared and the copy drawn over it rather than composited
   * with "copy": the pixels are the same, but engines draw a "copy" that does
   * not cover the whole canvas through a layer of the canvas's size (WebKit
   * takes twice as long for a zoom step's scaled copy).
   */
  private paintZoomStep(ctx: CanvasRenderingContext2D, plan: ZoomPlan, input: FrameInput, scale: number, tx: number, ty: number): boolean {
    recordValue("zoom enlargement", plan.from === "overview" ? scale / this.overview.scale : plan.placement.scale);
    if (plan.from === "overview") {
      const at = performance.now();
      drawScene(ctx, input, undefined, { elements: false });
      recordSpan("zoom backdrop", at);
      const painted = performance.now();
      this.overview.paint(ctx, scale, tx, ty);
      recordSpan("zoom overview", painted);
      return true;
    }
    const { placement: p, ring } = plan;
    const copied = performance.now();
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    // Over an opaque backdrop every pixel is painted over: those the copy covers by its own opaque
    // pixels, the ring (pixels it covers in part among them) by the backdrop drawn with it.
    if (!backdropCovers(input)) ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(this.full!.canvas, p.x, p.y, p.width, p.height);
    ctx.restore();
    recordSpan("zoom copy", copied);
    const ringAt = performance.now();
    if (!plan.ringFromOverview) {
      for (const r of ring) drawScene(ctx, input, r);
      if (ring.length > 0) recordSpan("zoom ring", ringAt);
      return false;
    }
    for (const r of ring) drawScene(ctx, input, r, { elements: false });
    recordSpan("zoom backdrop", ringAt);
    const painted = performance.now();
    this.overview.paint(ctx, scale, tx, ty, ring);
    recordSpan("zoom overview", painted);
    return true;
  }

  /**
   * After a zoom step painted since `began`: goes on drawing a full scene
   * band by band within `ZOOM_FRAME_BUDGET_MS`, beginning one for this
   * frame's view when the overview is whole and the step was painted from it
   * enlarged more than `ZOOM_SHARP_ENOUGH`, or from the kept scene scaled
   * further than that or with a ring. Once whole it becomes the kept scene.
   */
  private redrawSome(key: SceneKey, input: FrameInput, options: LayerFrameOptions, scale: number, tx: number, ty: number, plan: ZoomPlan, began: number): void {
    let r = this.redraw;
    if (r !== null && !sameSceneAnyZoom(r.key, key)) r = this.redraw = null;
    if (r === null) {
      // Without a whole overview a step past the kept scene's range is drawn whole anyway.
      if (!this.overview.usableFor(overviewKey(input, options))) return;
      const sharpEnough =
        plan.from === "overview"
          ? plan.sharp
          : !plan.ringFromOverview && plan.ring.length === 0 && plan.placement.scale <= ZOOM_SHARP_ENOUGH && plan.placement.scale >= 1 / ZOOM_SHARP_ENOUGH;
      if (sharpEnough) return;
      const canvas = this.claim(this.pool.find((c) => c !== this.full?.canvas)!);
      r = this.redraw = { canvas, key, scale, tx, ty, input, next: 0 };
    }
    const ctx = r.canvas.getContext("2d") as CanvasRenderingContext2D;
    const h = r.canvas.height;
    let t = this.now();
    let owed = this.bandOwed;
    let drew = 0;
    while (r.next < h) {
      const spent = t - began;
      let rows = ZOOM_REDRAW_BAND_PX;
      if (this.bandMs > ZOOM_FRAME_BUDGET_MS) {
        // A band costlier than a whole frame's budget (a dense board zoomed out) would make each
        // step that draws one as slow as a full frame: it is drawn in pieces that fit the time left.
        rows = Math.floor((ZOOM_REDRAW_BAND_PX * Math.max(0, ZOOM_FRAME_BUDGET_MS - spent)) / this.bandMs);
        if (rows < ZOOM_REDRAW_PIECE_PX) {
          if (!owed) break;
          rows = ZOOM_REDRAW_PIECE_PX;
        }
      } else if (!owed && spent + this.bandMs > ZOOM_FRAME_BUDGET_MS) break;
      owed = false;
      const bandAt = performance.now();
      const top = r.next;
      const drawnRows = Math.min(rows, h - top);
      drawScene(ctx, r.input, { x: 0, y: top, width: r.canvas.width, height: drawnRows });
      // Engines that record drawing and paint it later would otherwise paint every band in the frame that first copies the scene.
      ctx.getImageData(0, top, 1, 1);
      r.next = top + drawnRows;
      recordSpan("zoom band", bandAt);
      const after = this.now();
      // A piece tells what a whole band would have taken; the last band, cut short by the canvas's edge, is taken as one.
      const whole = rows < ZOOM_REDRAW_BAND_PX ? ((after - t) * ZOOM_REDRAW_BAND_PX) / drawnRows : after - t;
      this.bandMs = Math.max(whole, this.bandMs * BAND_ESTIMATE_DECAY);
      t = after;
      drew++;
    }
    this.bandOwed = drew === 0 && r.next < h;
    if (r.next >= h) {
      this.full = { canvas: r.canvas, key: r.key, scale: r.scale, tx: r.tx, ty: r.ty };
      this.redraw = null;
    }
  }

  /**
   * A frame of a move in progress: the scene without the lifted elements,
   * kept while only they change, copied, and the lifted ones drawn over it,
   * as a full frame draws them last. False when that would not give what a
   * full frame draws: a lifted column keeps its place in the stacking order,
   * and a connector attached to a lifted element moves with it.
   */
  private drawLifted(input: FrameInput, key: SceneKey, pictures: number, tx: number, ty: number, w: number, h: number): boolean {
    const lifted = input.liftedIds!;
    const rest: Element[] = [];
    for (const e of input.elements) {
      if (lifted.has(e.id)) {
        if (kindOf(e).children) return false;
        continue;
      }
      if (kindOf(e).follows?.(e).some((id) => lifted.has(id))) return false;
      rest.push(e);
    }
    const base = this.liftedBase(w, h);
    if (!base) return false;
    const b = this.base!;
    const fresh =
      b.key !== null &&
      sameLiftedBase(b.key, key) &&
      b.pictures === pictures &&
      b.tx === tx &&
      b.ty === ty &&
      b.lifted.size === lifted.size &&
      [...lifted].every((id) => b.lifted.has(id)) &&
      b.rest.length === rest.length &&
      b.rest.every((e, i) => e === rest[i]);
    if (!fresh) {
      drawScene(base, { ...input, elements: rest, liftedIds: undefined });
      this.base = { canvas: b.canvas, key, pictures, tx, ty, lifted: new Set(lifted), rest };
    }
    const toCtx = this.copyToFree(b.canvas, backdropCovers(input));
    drawElements(toCtx, input, drawOrder(input.elements, lifted).filter((e) => lifted.has(e.id)));
    return true;
  }

  /** The canvas the scene under a move is kept in, made when a move first needs it. */
  private liftedBase(w: number, h: number): CanvasRenderingContext2D | null {
    if (this.base === null) {
      const canvas = this.makeCanvas(w, h);
      if (!canvas || !canvas.getContext("2d")) return null;
      this.base = { canvas, key: null, pictures: 0, tx: 0, ty: 0, lifted: new Set(), rest: [] };
    }
    const c = this.base.canvas;
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
      this.base.key = null;
    }
    return c.getContext("2d") as CanvasRenderingContext2D;
  }

  /** Draws the scene afresh, in place, over the backing-store pixels of each board rectangle. */
  private repaint(rects: readonly Rect[], input: FrameInput, scale: number, tx: number, ty: number, w: number, h: number): string[] {
    const ctx = this.layer!.getContext("2d") as CanvasRenderingContext2D;
    const drawn: string[] = [];
    for (const r of rects) {
      // Whole pixels, a pixel wider on every side for antialiased edges.
      const left = Math.max(0, Math.floor(scale * r.x + tx) - 1);
      const top = Math.max(0, Math.floor(scale * r.y + ty) - 1);
      const right = Math.min(w, Math.ceil(scale * (r.x + r.width) + tx) + 1);
      const bottom = Math.min(h, Math.ceil(scale * (r.y + r.height) + ty) + 1);
      if (!(right > left && bottom > top)) continue;
      drawn.push(...drawScene(ctx, input, { x: left, y: top, width: right - left, height: bottom - top }));
    }
    return drawn;
  }

  /**
   * Moves the scene on show by (dx, dy) into a free canvas and draws the
   * strips the move uncovers, with their backdrop. Where `earlier` (the scene
   * of the frame before the one on show, (dx, dy) from this frame's pixels to
   * its own) still holds part of a strip, that part is copied from it rather
   * than drawn, set aside first when it lies in the canvas about to be
   * written: a pan that goes back and forth, as a hand's does across its
   * direction, uncovers what it covered a frame before. Its pixels are those
   * the strip would draw, as the moved ones are, since both frames sit on
   * the same fraction of a pixel at the same zoom.
   */
  private move(dx: number, dy: number, input: FrameInput, w: number, h: number, earlier: { canvas: LayerCanvas; dx: number; dy: number } | null): string[] {
    if (dx === 0 && dy === 0) return [];
    const at = performance.now();
    const strips = exposedStrips(dx, dy, w, h);
    const held = earlier === null ? [] : this.heldParts(earlier, strips, w, h, this.freeCanvas());
    const toCtx = this.copyToFree(this.layer!, backdropCovers(input), dx, dy);
    recordSpan("pan copy", at);
    const drawn: string[] = [];
    for (const [i, strip] of strips.entries()) {
      const part = held[i];
      if (part === null || part === undefined) {
        drawn.push(...drawScene(toCtx, input, strip));
        continue;
      }
      const { piece, from, x, y } = part;
      const keptAt = performance.now();
      toCtx.save();
      toCtx.setTransform(1, 0, 0, 1, 0, 0);
      toCtx.globalAlpha = 1;
      toCtx.globalCompositeOperation = "source-over";
      // Over what the copy left there: transparent pixels (cleared) unless the backdrop is opaque, and then so is the piece.
      toCtx.drawImage(from, x, y, piece.width, piece.height, piece.x, piece.y, piece.width, piece.height);
      toCtx.restore();
      recordSpan("pan strip kept", keptAt);
      for (const rest of rectMinus(strip, piece)) drawn.push(...drawScene(toCtx, input, rest));
    }
    return drawn;
  }

  /**
   * The part of each strip `earlier.canvas` holds, in this frame's pixels,
   * with where to copy it from: that canvas itself, or, when it is `free`
   * (the canvas this frame is about to be written into), a canvas of the
   * strip's own it is copied into now. Null for a strip it holds none of.
   */
  private heldParts(
    earlier: { canvas: LayerCanvas; dx: number; dy: number },
    strips: readonly Rect[],
    w: number,
    h: number,
    free: LayerCanvas,
  ): ({ piece: Rect; from: LayerCanvas; x: number; y: number } | null)[] {
    return strips.map((strip, i) => {
      const left = Math.max(strip.x, -earlier.dx);
      const top = Math.max(strip.y, -earlier.dy);
      const right = Math.min(strip.x + strip.width, w - earlier.dx);
      const bottom = Math.min(strip.y + strip.height, h - earlier.dy);
      if (!(right > left && bottom > top)) return null;
      const piece = { x: left, y: top, width: right - left, height: bottom - top };
      if (earlier.canvas !== free) return { piece, from: earlier.canvas, x: piece.x + earlier.dx, y: piece.y + earlier.dy };
      let c = this.aside[i] ?? null;
      if (c === null) c = this.aside[i] = this.makeCanvas(piece.width, piece.height);
      else if (c.width < piece.width || c.height < piece.height) {
        c.width = Math.max(c.width, piece.width);
        c.height = Math.max(c.height, piece.height);
      }
      const ctx = c?.getContext("2d") as CanvasRenderingContext2D | null | undefined;
      if (!c || !ctx) return null;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.globalAlpha = 1;
      ctx.globalCompositeOperation = "source-over";
      ctx.clearRect(0, 0, piece.width, piece.height);
      ctx.drawImage(earlier.canvas, piece.x + earlier.dx, piece.y + earlier.dy, piece.width, piece.height, 0, 0, piece.width, piece.height);
      return { piece, from: c, x: 0, y: 0 };
    });
  }

  /**
   * Copies `from` into a free canvas at (x, y), replacing every pixel (what
   * it does not cover is left transparent, unless `opaque` says the caller
   * paints it over with an opaque backdrop and `from` is opaque itself); that
   * canvas is then the one on show.
   *
   * The canvas is cleared and the copy drawn over it rather than composited
   * with "copy": the pixels are the same, but engines draw a "copy" that does
   * not cover the whole canvas through a layer of the canvas's size (WebKit
   * takes twice as long for a zoom step's scaled copy).
   *
   * The canvas written is never the one shown last. Moving the scene in
   * place instead (its origin moved, the strips drawn where they wrap to,
   * shown in pieces) saves this copy, but in WebKit showing a canvas changed
   * since it was last drawn from then takes as long as the copy saved.
   */
  private copyToFree(from: LayerCanvas, opaque: boolean, x = 0, y = 0): CanvasRenderingContext2D {
    const to = this.freeCanvas();
    const toCtx = to.getContext("2d") as CanvasRenderingContext2D;
    toCtx.save();
    toCtx.setTransform(1, 0, 0, 1, 0, 0);
    toCtx.globalAlpha = 1;
    toCtx.globalCompositeOperation = "source-over";
    if (!opaque) toCtx.clearRect(0, 0, to.width, to.height);
    toCtx.drawImage(from, x, y);
    toCtx.restore();
    this.layer = to;
    return toCtx;
  }

  /** A canvas that is neither on show nor the kept full scene. */
  private freeCanvas(): LayerCanvas {
    const keep = this.full?.canvas;
    return this.claim(this.pool.find((c) => c !== this.layer && c !== keep)!);
  }

  private layerContext(w: number, h: number): CanvasRenderingContext2D | null {
    if (this.unavailable || !(w > 0) || !(h > 0)) return null;
    if (this.pool.length === 0) {
      const made = [this.makeCanvas(w, h), this.makeCanvas(w, h), this.makeCanvas(w, h)];
      if (!made.every((c): c is LayerCanvas => c !== null && c.getContext("2d") !== null)) {
        this.unavailable = true;
        return null;
      }
      this.pool = made;
      this.layer = made[0];
    }
    for (const c of this.pool) {
      if (c.width !== w || c.height !== h) {
        c.width = w;
        c.height = h;
        this.key = null;
        this.full = null;
        this.ahead = null;
      }
    }
    return this.layer!.getContext("2d") as CanvasRenderingContext2D;
  }
}

/**
 * Whether the scene's backdrop hides whatever lies under it: an opaque
 * background filled, outside the see-through mode.
 */
export function backdropCovers(input: Pick<FrameInput, "background" | "seeThrough">): boolean {
  return input.seeThrough !== true && typeof input.background === "string" && fillCovers(input.background);
}

function overviewKey(input: FrameInput, options: Pick<LayerFrameOptions, "version" | "pictures">): OverviewKey {
  return {
    elements: input.elements,
    selectedIds: input.selectedIds,
    theme: input.theme,
    fonts: currentFontGeneration(),
    version: options.version ?? 0,
    pictures: options.pictures ?? 0,
    readOnly: input.readOnly === true,
  };
}

/** Whether translations `a` and `b` lie whole pixels apart. */
function sameFraction(a: number, b: number): boolean {
  const d = a - b;
  return Math.abs(d - Math.round(d)) < WHOLE;
}

/** The parts of `r` outside `hole` (which lies inside it), as up to four rectangles that never overlap. */
export function rectMinus(r: Rect, hole: Rect): Rect[] {
  const out: Rect[] = [];
  const right = r.x + r.width;
  const bottom = r.y + r.height;
  const hRight = hole.x + hole.width;
  const hBottom = hole.y + hole.height;
  if (hole.y > r.y) out.push({ x: r.x, y: r.y, width: r.width, height: hole.y - r.y });
  if (hBottom < bottom) out.push({ x: r.x, y: hBottom, width: r.width, height: bottom - hBottom });
  if (hole.x > r.x) out.push({ x: r.x, y: hole.y, width: hole.x - r.x, height: hole.height });
  if (hRight < right) out.push({ x: hRight, y: hole.y, width: right - hRight, height: hole.height });
  return out;
}

/** The backing-store rectangles a move by (dx, dy) uncovers: a column and a row, never overlapping. */
export function exposedStrips(dx: number, dy: number, w: number, h: number): Rect[] {
  const strips: Rect[] = [];
  // The row leaves out the column's part, so no pixel is painted twice.
  let x = 0;
  let rowWidth = w;
  if (dx > 0) {
    strips.push({ x: 0, y: 0, width: dx, height: h });
    x = dx;
    rowWidth = w - dx;
  } else if (dx < 0) {
    strips.push({ x: w + dx, y: 0, width: -dx, height: h });
    rowWidth = w + dx;
  }
  if (dy > 0) strips.push({ x, y: 0, width: rowWidth, height: dy });
  else if (dy < 0) strips.push({ x, y: h + dy, width: rowWidth, height: -dy });
  return strips;
}
