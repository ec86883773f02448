import type { Element } from "../../model";
import { kindOf } from "../../elements/registry";
import { elementBounds, type ElementLookup } from "../elementGeometry";
import { rotatedBounds, rotatedCorners, rectsTouch } from "../../geometry/geometry";
import { strokeGridLines } from "../grid/gridLines";
import { canRotate, ROTATION_HANDLE_DISTANCE_PX } from "../transform/rotate";
import { renderTransform, visibleBoardRect, type Rect, type Viewport } from "../../geometry/viewport";
import { DETACH_BADGE_DIAMETER_PX, DETACH_BADGE_DRAWN_INSET_PX } from "../pointer/columns";
import { elementsTouching } from "./cullIndex";
import { drawKind, drawKindDecorations } from "./kinds";
import { clearShadow, computeShadowCasters, SHADOW_BLUR_PX, SHADOW_OFFSET_PX } from "./shadows";
import { drawElementShadow, drawOutlineShadow } from "./shadowSprites";
import { currentFontGeneration, elementOpacity, fontString } from "../../draw/text";
import { CANVAS_THEMES, fillCovers, type ThemeName } from "../../draw/theme";
import { applyTurn } from "../../draw/turn";
import { traitsOf } from "../../model/traits";
import type { FaceSprites } from "./faceSprites";

export const CULL_MARGIN_PX = 40;
export const HANDLE_PX = 8;
export const HANDLE_COARSE_PX = 20;
export const ROTATION_KNOB_PX = 10;
export const ROTATION_KNOB_COARSE_PX = 20;
const OUTLINE_GROW = 2;
/** The font of the board's body text (notes, to-dos, plain forms). */
const BODY_FONT = fontString(16);

export interface UploadPlaceholder {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface FrameInput {
  elements: readonly Element[];
  selectedIds: ReadonlySet<string>;
  viewport: Viewport;
  pixelRatio: number;
  theme: ThemeName;
  background: string | null;
  seeThrough?: boolean;
  grid: { visible: boolean; size: number };
  /** Ids lifted above everything while a move runs (columns stay in place). */
  liftedIds?: ReadonlySet<string>;
  rubberBand?: Rect | null;
  snapTarget?: Element | null;
  /** The column a drag would drop into: tinted and outlined. */
  dropColumn?: Element | null;
  /** The column child whose detach badge the pointer is over. */
  detachBadge?: Element | null;
  uploads?: readonly UploadPlaceholder[];
  shadows?: boolean;
  coarse?: boolean;
  images?: { get(src: string): CanvasImageSource | undefined };
  now?: number;
  /** The board point under the pointer while it is over the canvas, for what follows it (a column's plus button). */
  pointer?: { x: number; y: number } | null;
  /** No board open, or one that may only be viewed: nothing offers to add. */
  readOnly?: boolean;
  /** Notes' faces kept as sprites, for frames of the scene layer (see `FaceSprites`). */
  faces?: FaceSprites;
}

/** What one frame drew, for tests and the see-through window shape. */
export interface FrameReport {
  drawn: string[];
}

const orderCache = new WeakMap<readonly Element[], Element[]>();

export function drawOrder(elements: readonly Element[], lifted: ReadonlySet<string> | undefined): Element[] {
  if (!lifted || lifted.size === 0) {
    // Lists are replaced whole on every change, so the order is computed once per list.
    let order = orderCache.get(elements);
    if (!order) {
      order = elements
        .map((e, i) => ({ e, i }))
        .sort((a, b) => a.e.zIndex - b.e.zIndex || a.i - b.i)
        .map((x) => x.e);
      orderCache.set(elements, order);
    }
    return order;
  }
  const top = elements.reduce((m, e) => Math.max(m, e.zIndex), -Infinity);
  // A lifted container keeps its place in the stacking order; its children rise.
  const z = (e: Element) => (lifted?.has(e.id) && !kindOf(e).children ? top + 1 + Math.max(e.zIndex, 0) : e.zIndex);
  return elements
    .map((e, i) => ({ e, i, z: z(e) }))
    .sort((a, b) => a.z - b.z || a.i - b.i)
    .map((x) => x.e);
}

/** Elements whose bounds touch the visible rectangle grown by the margin; all of them when that rectangle is degenerate. */
export function visibleElements(elements: readonly Element[], vp: Viewport, lookup: ElementLookup): Element[] {
  const area = cullArea(vp);
  if (area === null) return [...elements];
  return elements.filter((e) => {
    const b = elementBounds(e, lookup);
    return b === null || rectsTouch(b, area);
  });
}

/** Device pixels around a strip whose grid lines are drawn with it: a line's width and its snap to whole pixels. */
const GRID_STRIP_PAD_PX = 4;

/**
 * The grid's lines over the view, or over `within` (board units) where only
 * that part is painted. Stroked in device pixels, under no transform: the
 * same lines as under the board's transform at about half the cost.
 */
function drawGrid(ctx: CanvasRenderingContext2D, input: FrameInput, within?: Rect) {
  const vp = input.viewport;
  let r = visibleBoardRect(vp);
  if (within) {
    // A strip's lines alone: stroking the whole view's lines under the strip's clip costs as much as the whole view.
    const left = Math.max(r.x, within.x);
    const top = Math.max(r.y, within.y);
    const right = Math.min(r.x + r.width, within.x + within.width);
    const bottom = Math.min(r.y + r.height, within.y + within.height);
    if (!(right > left && bottom > top)) return;
    r = { x: left, y: top, width: right - left, height: bottom - top };
  }
  const colors = CANVAS_THEMES[input.theme];
  const px = Math.max(1, Math.round(input.pixelRatio));
  const [s, , , , tx, ty] = renderTransform(vp, input.pixelRatio, ctx.canvas.width, ctx.canvas.height);
  const width = Math.min(10, 1 / vp.zoom);
  const lineW = Math.max(1, Math.round(width * s));
  // Each line covers whole device pixels: centred on the rounded device position plus half the width.
  const half = (px % 2) / 2;
  const lineX = (x: number) => Math.round((x - vp.panX) * s) + half + (s * vp.panX + tx);
  const lineY = (y: number) => Math.round((y - vp.panY) * s) + half + (s * vp.panY + ty);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  strokeGridLines(ctx, r, input.grid.size, vp.zoom, colors, lineW, { lineX, lineY, edgeX: (x) => s * x + tx, edgeY: (y) => s * y + ty });
  ctx.restore();
}

/** Corners and edge midpoints of the outline grown by 2 units, turned with the element. */
export function handlePoints(e: Element): { x: number; y: number }[] {
  const g = OUTLINE_GROW;
  const box = { x: e.x - g, y: e.y - g, width: e.width + 2 * g, height: e.height + 2 * g, rotation: e.rotation };
  const [nw, ne, se, sw] = rotatedCorners(box);
  const mid = (a: { x: number; y: number }, b: { x: number; y: number }) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
  return [nw, mid(nw, ne), ne, mid(ne, se), se, mid(se, sw), sw, mid(sw, nw)];
}

function turned(ctx: CanvasRenderingContext2D, e: { x: number; y: number; width: number; height: number; rotation?: number }, body: () => void) {
  ctx.save();
  // Outlines and badges turn with the element but never mirror.
  applyTurn(ctx, { x: e.x, y: e.y, width: e.width, height: e.height, rotation: e.rotation });
  body();
  ctx.restore();
}

function drawLockBadge(ctx: CanvasRenderingContext2D, e: Element, zoom: number) {
  const size = 20 / zoom;
  const pad = 4 / zoom;
  const inset = 8 / zoom;
  turned(ctx, e, () => {
    const x = e.x + e.width - inset - size;
    const y = e.y + inset;
    ctx.fillStyle = "rgba(0, 0, 0, 0.6)";
    ctx.fillRect(x - pad, y - pad, size + 2 * pad, size + 2 * pad);
    // A padlock: shackle arc over a body.
    ctx.strokeStyle = "#FFFFFF";
    ctx.fillStyle = "#FFFFFF";
    ctx.lineWidth = 2 / zoom;
    ctx.beginPath();
    ctx.arc(x + size / 2, y + size * 0.45, size * 0.22, Math.PI, 0);
    ctx.stroke();
    ctx.fillRect(x + size * 0.2, y + size * 0.45, size * 0.6, size * 0.45);
  });
}

/** The board rectangle a frame culls against: the visible one grown by the margin; null when degenerate (no culling). */
export function cullArea(vp: Viewport): Rect | null {
  const r = visibleBoardRect(vp);
  const m = CULL_MARGIN_PX / vp.zoom;
  if (![r.x, r.y, r.width, r.height, m].every(Number.isFinite) || !(r.width > 0) || !(r.height > 0)) return null;
  return { x: r.x - m, y: r.y - m, width: r.width + 2 * m, height: r.height + 2 * m };
}

/** The elements to draw over `area`, in draw order. */
function elementsToDraw(input: FrameInput, area: Rect | null, lookup: ElementLookup): Element[] {
  const order = drawOrder(input.elements, input.liftedIds);
  if (area === null) return order;
  // A lifted order is made afresh for every frame; indexing it would cost more than one walk.
  if (input.liftedIds && input.liftedIds.size > 0) {
    return order.filter((e) => {
      const b = elementBounds(e, lookup);
      return b === null || rectsTouch(b, area);
    });
  }
  return elementsTouching(order, area, lookup);
}

const lookups = new WeakMap<readonly Element[], ElementLookup>();
export function lookupFor(elements: readonly Element[]): ElementLookup {
  let lookup = lookups.get(elements);
  if (!lookup) {
    const byId = new Map(elements.map((e) => [e.id, e]));
    lookup = (id) => byId.get(id);
    lookups.set(elements, lookup);
  }
  return lookup;
}

// Where each record paints, measured once per font generation (records never change).
const inks = new WeakMap<Element, { fonts: number; reach: Rect | null }>();

/**
 * Where the element paints before the frame's own padding: its kind's ink
 * (see the kinds' `ink`) with its turned box, which holds the selection
 * outline and the shadow, as they turn with the element; null when its kind
 * cannot say.
 */
function reachOf(e: Element, ctx: CanvasRenderingContext2D): Rect | null {
  const fonts = currentFontGeneration();
  const known = inks.get(e);
  if (known !== undefined && known.fonts === fonts) return known.reach;
  const ink = kindOf(e).ink;
  let reach: Rect | null = null;
  if (ink) {
    // Measuring text sets the font; what is drawn next sets its own, from the context as it was.
    ctx.save();
    const found = ink(e, ctx);
    ctx.restore();
    if (found) {
      const box = rotatedBounds(e);
      const x = Math.min(found.x, box.x);
      const y = Math.min(found.y, box.y);
      reach = { x, y, width: Math.max(found.x + found.width, box.x + box.width) - x, height: Math.max(found.y + found.height, box.y + box.height) - y };
    }
  }
  inks.set(e, { fonts, reach });
  return reach;
}

/**
 * Whether `e` can paint inside `strip` (board units). An element whose kind
 * knows its ink paints within it, grown by its lines along its edges, its
 * selection outline and its shadow's spread at the zoom, far less than the
 * culling margin, so a pan's thin strips skip the many elements that merely
 * lie near them; other kinds (lines, strokes) are taken at the margin, as a
 * full frame takes them, so that a strip draws exactly what a whole frame
 * would.
 */
function reachesStrip(e: Element, input: FrameInput, strip: Rect, scale: number, ctx: CanvasRenderingContext2D): boolean {
  const reach = reachOf(e, ctx);
  if (reach === null) return true;
  const zoom = input.viewport.zoom;
  const ratio = input.pixelRatio;
  // Lines of up to 2 screen pixels centred on the edges and the selection outline, plus a device pixel of smoothing.
  let pad = OUTLINE_GROW + 2 / zoom + 1 / scale;
  if (input.shadows && computeShadowCasters(input.elements).has(e.id)) {
    // A shadow's blur and offset are backing-store pixels that grow as the zoom falls; its sprite spreads
    // 1.5 blurs and a pixel beyond the box grown by its outset (a board unit at most).
    const blur = (SHADOW_BLUR_PX / zoom) * ratio;
    pad = Math.max(pad, (Math.ceil(1.5 * blur) + 2 + (SHADOW_OFFSET_PX / zoom) * ratio) / scale + 1);
  }
  return rectsTouch({ x: reach.x - pad, y: reach.y - pad, width: reach.width + 2 * pad, height: reach.height + 2 * pad }, strip);
}

/** `r` grown by `by` on every side. */
function grown(r: Rect, by: number): Rect {
  return { x: r.x - by, y: r.y - by, width: r.width + 2 * by, height: r.height + 2 * by };
}

/** Which layers of the scene a call paints; both by default. */
export interface SceneParts {
  /** The background and the grid; without them the painted area is cleared to transparent. */
  backdrop?: boolean;
  elements?: boolean;
}

/**
 * Background, grid and elements: everything of a frame that depends only on
 * the board, not on the pointer. With `strip` (a backing-store pixel
 * rectangle) only that strip is painted, and only the elements reaching into
 * it are drawn.
 */
export function drawScene(ctx: CanvasRenderingContext2D, input: FrameInput, strip?: Rect, parts: SceneParts = {}): string[] {
  const backdrop = parts.backdrop !== false;
  const { viewport: vp, pixelRatio: ratio } = input;
  const wPx = ctx.canvas.width;
  const hPx = ctx.canvas.height;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  const transform = renderTransform(vp, ratio, wPx, hPx);
  let area = cullArea(vp);
  let gridArea: Rect | undefined;
  if (strip) {
    ctx.save();
    ctx.beginPath();
    ctx.rect(strip.x, strip.y, strip.width, strip.height);
    ctx.clip();
    // Only what reaches into the strip needs drawing: the strip in board units, grown by the same margin.
    const s = transform[0];
    const m = CULL_MARGIN_PX / vp.zoom;
    if (area !== null) {
      area = { x: (strip.x - transform[4]) / s - m, y: (strip.y - transform[5]) / s - m, width: strip.width / s + 2 * m, height: strip.height / s + 2 * m };
    }
    const pad = GRID_STRIP_PAD_PX / s;
    gridArea = { x: (strip.x - transform[4]) / s - pad, y: (strip.y - transform[5]) / s - pad, width: strip.width / s + 2 * pad, height: strip.height / s + 2 * pad };
  }
  const fill = backdrop && !input.seeThrough && input.background ? input.background : null;
  // A background that lets light through is laid on a cleared canvas, not over the last frame's pixels.
  if (fill === null || !fillCovers(fill)) ctx.clearRect(0, 0, wPx, hPx);
  if (fill !== null) {
    ctx.fillStyle = fill;
    ctx.fillRect(0, 0, wPx, hPx);
  }
  ctx.setTransform(...transform);
  if (backdrop && input.grid.visible && !input.seeThrough) drawGrid(ctx, input, gridArea);
  if (parts.elements === false) {
    if (strip) ctx.restore();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    return [];
  }

  const lookup = lookupFor(input.elements);
  let list = elementsToDraw(input, area, lookup);
  if (strip && area !== null) {
    const s = transform[0];
    const stripBoard = { x: (strip.x - transform[4]) / s, y: (strip.y - transform[5]) / s, width: strip.width / s, height: strip.height / s };
    list = list.filter((e) => reachesStrip(e, input, stripBoard, s, ctx));
  }
  const drawn = drawElementList(ctx, input, list, lookup);
  if (strip) ctx.restore();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  return drawn;
}

/**
 * Draws `list` in its order over what the canvas holds, each with its
 * shadow, lock badge and selection outline, under the frame's transform.
 */
export function drawElements(ctx: CanvasRenderingContext2D, input: FrameInput, list: readonly Element[]): string[] {
  ctx.setTransform(...renderTransform(input.viewport, input.pixelRatio, ctx.canvas.width, ctx.canvas.height));
  const drawn = drawElementList(ctx, input, list, lookupFor(input.elements));
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  return drawn;
}

/**
 * Kinds whose drawing leaves the context as it found it but for its fill,
 * stroke, line width, font and text alignment, and sets each of those before
 * it uses them: pictures (their box, frame, label and placeholder) and
 * swatches. A row of them at full opacity and without a shadow is drawn in
 * one run under one save and restore rather than one each, in its order.
 */
const TIDY_KINDS: ReadonlySet<string> = new Set(["image", "swatch"]);

/** What a kind's drawing of `e` is given for this frame's `input`, onto `ctx`. */
function kindContextOf(input: FrameInput, lookup: ElementLookup, e: Element, selected: boolean, ctx: CanvasRenderingContext2D) {
  const { viewport: vp, pixelRatio, theme, images } = input;
  return { ctx, element: e, selected, zoom: vp.zoom, pixelRatio, theme, colors: CANVAS_THEMES[theme], lookup, images, readOnly: input.readOnly === true };
}

function drawElementList(ctx: CanvasRenderingContext2D, input: FrameInput, list: readonly Element[], lookup: ElementLookup): string[] {
  const { viewport: vp, pixelRatio: ratio } = input;
  const colors = CANVAS_THEMES[input.theme];
  const casters = input.shadows ? computeShadowCasters(input.elements) : null;
  const drawn: string[] = [];
  const zoom = vp.zoom;
  const faces = input.faces;
  const transform = faces ? renderTransform(vp, ratio, ctx.canvas.width, ctx.canvas.height) : null;
  const kindContext = (e: Element, selected: boolean, target = ctx) => kindContextOf(input, lookup, e, selected, target);
  /** The face of `e` copied from its sprite (drawn into one first when the frame may); false when it must be drawn directly. */
  const fromSprite = (e: Element, selected: boolean): boolean => {
    const reach = reachOf(e, ctx);
    return reach !== null && faces!.draw(ctx, e, selected, transform!, grown(reach, 2 / zoom), (target) => drawKind(kindContext(e, selected, target)));
  };
  const above = (e: Element, selected: boolean) => {
    if (e.locked) drawLockBadge(ctx, e, zoom);
    if (selected && traitsOf(e).ownBox) {
      turned(ctx, e, () => {
        ctx.strokeStyle = colors.selection;
        ctx.lineWidth = 1 / zoom;
        ctx.strokeRect(e.x - OUTLINE_GROW, e.y - OUTLINE_GROW, e.width + 2 * OUTLINE_GROW, e.height + 2 * OUTLINE_GROW);
      });
    }
  };
  // An element drawn on its own is drawn between a save and a restore, and a restore takes the font
  // back to what it was: with the board's body font set first, the many elements that write in it find
  // it set, rather than have the engine make the font anew for each one (in WebKit a quarter of a
  // note's drawing). Every kind sets its own font before it writes, so what is set here never shows.
  ctx.save();
  ctx.font = BODY_FONT;
  ctx.globalAlpha = 1;
  // Inside a run of tidy elements (see `TIDY_KINDS`): what they leave set is theirs, and the run's
  // restore gives the next element drawn on its own the context as it was, body font and all. A
  // face copied from its sprite needs nothing of the context but its transform, which it puts back:
  // it neither opens a run nor ends one.
  let inRun = false;
  for (const e of list) {
    const selected = input.selectedIds.has(e.id);
    // A face is copied whole, so only one drawn opaque and without the context's shadow can come from a sprite.
    const plain = elementOpacity(e) === 1 && (casters === null || !casters.has(e.id));
    const tried = plain && faces !== undefined && e.type === "note";
    if (tried && fromSprite(e, selected)) {
      above(e, selected);
      drawn.push(e.id);
      continue;
    }
    if (plain && TIDY_KINDS.has(e.type)) {
      if (!inRun) {
        ctx.save();
        inRun = true;
      }
      drawKind(kindContext(e, selected));
      above(e, selected);
      drawn.push(e.id);
      continue;
    }
    if (inRun) {
      ctx.restore();
      inRun = false;
    }
    ctx.save();
    ctx.globalAlpha = elementOpacity(e);
    const shadow = casters ? drawElementShadow(ctx, e, selected, zoom, ratio, casters, input.now ?? 0, input.images) : "none";
    const faced = !tried && faces && e.type === "note" && shadow !== "context" && ctx.globalAlpha === 1 && fromSprite(e, selected);
    if (!faced) drawKind(kindContext(e, selected));
    if (shadow === "context") clearShadow(ctx);
    else if (shadow === "sprite") drawOutlineShadow(ctx, e, zoom, ratio, input.now ?? 0, input.images);
    ctx.restore();
    above(e, selected);
    drawn.push(e.id);
  }
  if (inRun) ctx.restore();
  ctx.restore();
  return drawn;
}

// The opaque notes of each draw order, in that order, for the faces drawn ahead of a pan.
const opaqueNotes = new WeakMap<readonly Element[], Element[]>();

/**
 * The opaque notes among the elements to draw over `area`, in draw order.
 * After every frame of a pan the faces drawn ahead look over the view and
 * the ring around it, a thousand elements or more on a full board, of which
 * only the notes matter: they are culled in an index of their own, made once
 * per element list, rather than picked out of every element in the area.
 */
function notesToDrawAhead(input: FrameInput, area: Rect, lookup: ElementLookup): Element[] {
  const isAhead = (e: Element) => e.type === "note" && elementOpacity(e) === 1;
  // A lifted order is made afresh for every frame (see `elementsToDraw`).
  if (input.liftedIds && input.liftedIds.size > 0) return elementsToDraw(input, area, lookup).filter(isAhead);
  const order = drawOrder(input.elements, undefined);
  let notes = opaqueNotes.get(order);
  if (notes === undefined) {
    notes = order.filter(isAhead);
    opaqueNotes.set(order, notes);
  }
  return elementsTouching(notes, area, lookup);
}

/** Screen pixels around the view whose notes' faces are drawn into sprites ahead of the pan that uncovers them. */
export const FACES_AHEAD_PX = 160;

/**
 * Idle work between a pan's frames: draws into sprites (see `FaceSprites`)
 * the faces of the notes about to come into view, those within
 * `FACES_AHEAD_PX` of the view that are not wholly inside it, nearest first,
 * each as the frame that crosses it would have drawn it under the frame's
 * transform for a canvas the size of `ctx`'s. Goes on while `more()` says so;
 * answers how many it drew. Only for frames a face can be copied into from a
 * sprite: without the context's shadow (frames of a moving view cast none).
 */
export function drawFacesAhead(ctx: CanvasRenderingContext2D, input: FrameInput, faces: FaceSprites, more: () => boolean): number {
  const vp = input.viewport;
  if (input.shadows) return 0;
  const view = visibleBoardRect(vp);
  const g = FACES_AHEAD_PX / vp.zoom;
  if (![view.x, view.y, view.width, view.height, g].every(Number.isFinite) || !(view.width > 0) || !(view.height > 0)) return 0;
  const area = grown(view, g);
  const lookup = lookupFor(input.elements);
  const transform = renderTransform(vp, input.pixelRatio, ctx.canvas.width, ctx.canvas.height);
  const pad = 2 / vp.zoom;
  const cx = view.x + view.width / 2;
  const cy = view.y + view.height / 2;
  const candidates: { e: Element; reach: Rect; far: number }[] = [];
  for (const e of notesToDrawAhead(input, area, lookup)) {
    const reach = reachOf(e, ctx);
    if (reach === null) continue;
    const r = grown(reach, pad);
    const inside = r.x >= view.x && r.y >= view.y && r.x + r.width <= view.x + view.width && r.y + r.height <= view.y + view.height;
    if (inside || !rectsTouch(r, area)) continue;
    // How far past the view's edge the note lies, the nearest edge first.
    const far = Math.max(Math.abs(r.x + r.width / 2 - cx) - view.width / 2, Math.abs(r.y + r.height / 2 - cy) - view.height / 2);
    candidates.push({ e, reach: r, far });
  }
  candidates.sort((a, b) => a.far - b.far);
  let drew = 0;
  for (const { e, reach } of candidates) {
    if (!more()) break;
    const selected = input.selectedIds.has(e.id);
    if (faces.prepare(e, selected, transform, reach, (target) => drawKind(kindContextOf(input, lookup, e, selected, target)))) drew++;
  }
  return drew;
}

/** What lies above the elements: upload placeholders, the rubber band, handles and the snap target. */
export function drawDecorations(ctx: CanvasRenderingContext2D, input: FrameInput): void {
  const { viewport: vp, pixelRatio: ratio } = input;
  const colors = CANVAS_THEMES[input.theme];
  ctx.setTransform(...renderTransform(vp, ratio, ctx.canvas.width, ctx.canvas.height));
  const zoom = vp.zoom;
  for (const u of input.uploads ?? []) drawUploadPlaceholder(ctx, u, input);

  if (input.dropColumn) {
    const c = input.dropColumn;
    ctx.save();
    ctx.fillStyle = colors.primary;
    ctx.globalAlpha = 0.1;
    ctx.fillRect(c.x, c.y, c.width, c.height);
    ctx.globalAlpha = 1;
    ctx.strokeStyle = colors.primary;
    ctx.lineWidth = 3 / zoom;
    ctx.strokeRect(c.x, c.y, c.width, c.height);
    ctx.restore();
  }
  if (input.detachBadge) drawDetachBadge(ctx, input.detachBadge, zoom, input.theme);
  drawKindDecorations(input.elements, { ctx, zoom, theme: input.theme, colors, pointer: input.pointer ?? null, readOnly: input.readOnly === true }, input.selectedIds);

  if (input.rubberBand) {
    const r = input.rubberBand;
    ctx.fillStyle = colors.selectionBackground;
    ctx.fillRect(r.x, r.y, r.width, r.height);
    ctx.strokeStyle = colors.selection;
    ctx.lineWidth = 2 / zoom;
    ctx.setLineDash([5 / zoom, 3 / zoom]);
    ctx.strokeRect(r.x, r.y, r.width, r.height);
    ctx.setLineDash([]);
  }

  const selected = input.selectedIds.size === 0 ? [] : input.elements.filter((e) => input.selectedIds.has(e.id));
  const hs = (input.coarse ? HANDLE_COARSE_PX : HANDLE_PX) / zoom;
  for (const e of selected) {
    if (!traitsOf(e).ownBox) continue;
    for (const p of handlePoints(e)) {
      turned(ctx, { x: p.x - hs / 2, y: p.y - hs / 2, width: hs, height: hs, rotation: e.rotation }, () => {
        ctx.fillStyle = "#FFFFFF";
        ctx.fillRect(p.x - hs / 2, p.y - hs / 2, hs, hs);
        ctx.strokeStyle = colors.selection;
        ctx.lineWidth = 1 / zoom;
        ctx.strokeRect(p.x - hs / 2, p.y - hs / 2, hs, hs);
      });
    }
  }
  if (selected.length === 1 && canRotate(selected[0])) {
    const e = selected[0];
    const r = (input.coarse ? ROTATION_KNOB_COARSE_PX : ROTATION_KNOB_PX) / 2 / zoom;
    turned(ctx, e, () => {
      const cx = e.x + e.width / 2;
      const knobY = e.y - ROTATION_HANDLE_DISTANCE_PX / zoom;
      ctx.strokeStyle = colors.selection;
      ctx.lineWidth = 1 / zoom;
      ctx.beginPath();
      ctx.moveTo(cx, e.y);
      ctx.lineTo(cx, knobY);
      ctx.stroke();
      ctx.beginPath();
      ctx.arc(cx, knobY, r, 0, Math.PI * 2);
      ctx.fillStyle = "#28a745";
      ctx.fill();
      ctx.strokeStyle = "#FFFFFF";
      ctx.lineWidth = 2 / zoom;
      ctx.stroke();
    });
  }
  if (input.snapTarget) {
    const t = input.snapTarget;
    turned(ctx, t, () => {
      ctx.strokeStyle = colors.selection;
      ctx.lineWidth = 3 / zoom;
      ctx.strokeRect(t.x, t.y, t.width, t.height);
    });
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

export function drawFrame(ctx: CanvasRenderingContext2D, input: FrameInput): FrameReport {
  const drawn = drawScene(ctx, input);
  drawDecorations(ctx, input);
  return { drawn };
}

/** A round badge near an image child's top-right corner with two brackets facing apart: press to take it out of its column. */
function drawDetachBadge(ctx: CanvasRenderingContext2D, e: Element, zoom: number, theme: ThemeName) {
  const r = DETACH_BADGE_DIAMETER_PX / 2 / zoom;
  const inset = DETACH_BADGE_DRAWN_INSET_PX / zoom;
  turned(ctx, e, () => {
    const cx = e.x + e.width - inset;
    const cy = e.y + inset;
    ctx.beginPath();
    ctx.arc(cx, cy, r, 0, Math.PI * 2);
    ctx.fillStyle = theme === "dark" ? "rgba(0, 0, 0, 0.7)" : "rgba(255, 255, 255, 0.9)";
    ctx.fill();
    const u = r / 2.5;
    ctx.beginPath();
    ctx.moveTo(cx - u * 0.4, cy - u);
    ctx.lineTo(cx - u * 1.1, cy - u);
    ctx.lineTo(cx - u * 1.1, cy + u);
    ctx.lineTo(cx - u * 0.4, cy + u);
    ctx.moveTo(cx + u * 0.4, cy - u);
    ctx.lineTo(cx + u * 1.1, cy - u);
    ctx.lineTo(cx + u * 1.1, cy + u);
    ctx.lineTo(cx + u * 0.4, cy + u);
    ctx.strokeStyle = theme === "dark" ? "#FFFFFF" : "#374151";
    ctx.lineWidth = 1.5 / zoom;
    ctx.stroke();
  });
}

function drawUploadPlaceholder(ctx: CanvasRenderingContext2D, u: UploadPlaceholder, input: FrameInput) {
  const zoom = input.viewport.zoom;
  const colors = CANVAS_THEMES[input.theme];
  ctx.fillStyle = input.theme === "dark" ? "#2D2D2D" : "#E5E5E5";
  ctx.fillRect(u.x, u.y, u.width, u.height);
  ctx.strokeStyle = colors.selection;
  ctx.lineWidth = 2 / zoom;
  ctx.setLineDash([8 / zoom, 8 / zoom]);
  ctx.strokeRect(u.x, u.y, u.width, u.height);
  ctx.setLineDash([]);
  const radius = Math.min(32 / zoom, Math.min(u.width, u.height) / 4);
  const start = (((input.now ?? 0) % 1000) / 1000) * Math.PI * 2;
  ctx.beginPath();
  ctx.arc(u.x + u.width / 2, u.y + u.height / 2, radius, start, start + Math.PI * 1.5);
  ctx.lineWidth = 3 / zoom;
  ctx.lineCap = "round";
  ctx.stroke();
}
