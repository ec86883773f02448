// The frame code alone on a page, for the rendering checks: pixels read back
// from a real canvas. Never part of the application bundle.
import { validateElement, type Element } from "../../src/model";
import { installElementRenderers } from "../../src/elements/renderers";
import { drawElements, drawFrame, drawOrder, drawScene, type FrameInput } from "../../src/canvas/render/frame";
import { FaceSprites } from "../../src/canvas/render/faceSprites";
import { makeOffscreenCanvas } from "../../src/draw/offscreen";
import { SceneLayerRenderer } from "../../src/canvas/render/sceneLayer";
import { elementBounds } from "../../src/canvas/elementGeometry";
import { applyViewportStep, renderTransform } from "../../src/geometry/viewport";
import { applyElementShadow, clearShadow, computeShadowCasters } from "../../src/canvas/render/shadows";
import { pictureIsOpaque } from "../../src/images/pictureOpacity";

installElementRenderers();

export interface FrameRequest {
  cssWidth: number;
  cssHeight: number;
  ratio: number;
  zoom: number;
  panX: number;
  panY: number;
  grid: boolean;
  seeThrough?: boolean;
  elements?: unknown[];
  selected?: string[];
  shadows?: boolean;
}

function picture(i: number): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = 96;
  c.height = 64;
  const ctx = c.getContext("2d")!;
  ctx.fillStyle = `hsl(${(i * 47) % 360} 60% 55%)`;
  ctx.fillRect(0, 0, 96, 64);
  ctx.fillStyle = "#fff";
  ctx.beginPath();
  ctx.arc(30 + (i % 30), 32, 18, 0, Math.PI * 2);
  ctx.fill();
  return c;
}
/** A picture with a see-through circle in its middle, or a faint see-through corner patch. */
function seeThroughPicture(kind: "hole" | "corner" | "veil"): HTMLCanvasElement {
  const c = picture(3);
  const ctx = c.getContext("2d")!;
  if (kind === "veil") {
    ctx.clearRect(0, 0, 96, 64);
    ctx.fillStyle = "rgba(200, 40, 40, 0.6)";
    ctx.fillRect(0, 0, 96, 64);
    return c;
  }
  ctx.globalCompositeOperation = "destination-out";
  ctx.beginPath();
  if (kind === "hole") ctx.arc(48, 32, 20, 0, Math.PI * 2);
  else ctx.rect(88, 0, 8, 8); // a hundredth of the picture
  ctx.fill();
  return c;
}
const pictures = new Map<string, CanvasImageSource>([["hole", seeThroughPicture("hole")], ["corner", seeThroughPicture("corner")], ["veil", seeThroughPicture("veil")]]);
const images = { get: (src: string) => pictures.get(src) ?? (src.startsWith("pic-") ? (pictures.set(src, picture(Number(src.slice(4)))), pictures.get(src)) : undefined) };

const selections = new Map<string, ReadonlySet<string>>();
function input(_canvas: HTMLCanvasElement, r: FrameRequest, elements: Element[]): FrameInput {
  // One set per selection, as the store keeps one until the selection changes.
  const key = (r.selected ?? []).join(",");
  if (!selections.has(key)) selections.set(key, new Set(r.selected ?? []));
  return {
    elements,
    selectedIds: selections.get(key)!,
    viewport: { zoom: r.zoom, panX: r.panX, panY: r.panY, canvasWidth: r.cssWidth, canvasHeight: r.cssHeight },
    pixelRatio: r.ratio,
    theme: "light",
    background: "#FAFAF9",
    seeThrough: r.seeThrough,
    grid: { visible: r.grid, size: 20 },
    shadows: r.shadows,
    images,
  };
}

/**
 * The canvas frames are drawn on, like the board canvas: without an alpha
 * channel unless see-through (its first context decides, so it is asked
 * for here), where what a frame leaves uncovered would show black.
 */
function canvasFor(r: FrameRequest): HTMLCanvasElement {
  const c = document.getElementById(r.seeThrough ? "c" : "opaque") as HTMLCanvasElement;
  c.getContext("2d", { alpha: r.seeThrough === true });
  c.style.width = `${r.cssWidth}px`;
  c.style.height = `${r.cssHeight}px`;
  c.width = Math.round(r.cssWidth * r.ratio);
  c.height = Math.round(r.cssHeight * r.ratio);
  return c;
}

/** A canvas of the same backing-store size as `c`, for frames drawn afresh. */
function canvasLike(c: HTMLCanvasElement): { canvas: HTMLCanvasElement; ctx: CanvasRenderingContext2D } {
  const canvas = document.createElement("canvas");
  canvas.width = c.width;
  canvas.height = c.height;
  return { canvas, ctx: canvas.getContext("2d")! };
}

/** How many pixels of the two same-sized canvases differ in any channel by more than `tolerance`. */
function differingPixels(x: CanvasRenderingContext2D, y: CanvasRenderingContext2D, tolerance = 0): number {
  const a = x.getImageData(0, 0, x.canvas.width, x.canvas.height).data;
  const b = y.getImageData(0, 0, y.canvas.width, y.canvas.height).data;
  let differing = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]), Math.abs(a[i + 3] - b[i + 3])) > tolerance) differing++;
  }
  return differing;
}

/** One full frame; the pixels of row `row` (backing-store pixels), as RGBA quadruples. */
function frameRow(r: FrameRequest, row: number): number[][] {
  const c = canvasFor(r);
  const ctx = c.getContext("2d")!;
  drawFrame(ctx, input(c, r, (r.elements ?? []).map((e) => validateElement(e))));
  const data = ctx.getImageData(0, row, c.width, 1).data;
  const out: number[][] = [];
  for (let i = 0; i < data.length; i += 4) out.push([data[i], data[i + 1], data[i + 2], data[i + 3]]);
  return out;
}

/** The request's elements, the page's canvas, a same-sized one for fresh frames, and a scene layer. */
function setUp(r: FrameRequest) {
  const elements = (r.elements ?? []).map((e) => validateElement(e));
  const c = canvasFor(r);
  const { canvas: fresh, ctx: freshCtx } = canvasLike(c);
  return { elements, c, ctx: c.getContext("2d")!, fresh, freshCtx, layer: new SceneLayerRenderer() };
}

/**
 * Pans through `steps` (screen pixel moves) with the scene layer moved, and
 * compares each frame with a full frame of the same view drawn afresh:
 * answers, per step, whether the layer was moved and how many pixels differ.
 */
function movedAgainstFresh(r: FrameRequest, steps: [number, number][], tolerance = 0): { reused: boolean; differing: number }[] {
  const { elements, c, ctx, fresh, freshCtx, layer } = setUp(r);
  let view = { ...r };
  layer.draw(ctx, input(c, view, elements), { reuse: true });
  const results: { reused: boolean; differing: number }[] = [];
  for (const [dx, dy] of steps) {
    view = { ...view, panX: view.panX - dx / view.zoom, panY: view.panY - dy / view.zoom };
    const { reused } = layer.draw(ctx, input(c, view, elements), { reuse: true });
    drawFrame(freshCtx, input(fresh, view, elements));
    const differing = differingPixels(ctx, freshCtx, tolerance);
    results.push({ reused, differing });
  }
  return results;
}

/**
 * Pans through `steps` like `movedAgainstFresh`; before the step numbered
 * `edit.before` (from 0) the note `edit.id` is given a new body, as an edit
 * replaces its record. Answers per step whether the scene was moved, how many
 * pixels differ from a fresh frame by more than `tolerance`, and how many
 * notes' faces the layer keeps.
 */
function facesAgainstFresh(
  r: FrameRequest,
  steps: [number, number][],
  tolerance: number,
  edit?: { before: number; id: string; content: string },
): { reused: boolean; differing: number; faces: number }[] {
  const set = setUp(r);
  let elements = set.elements;
  const { c, ctx, fresh, freshCtx, layer } = set;
  let view = { ...r };
  layer.draw(ctx, input(c, view, elements), { reuse: true });
  const results: { reused: boolean; differing: number; faces: number }[] = [];
  for (const [i, [dx, dy]] of steps.entries()) {
    if (edit && i === edit.before) elements = elements.map((e) => (e.id === edit.id ? validateElement({ ...e, content: edit.content }) : e));
    view = { ...view, panX: view.panX - dx / view.zoom, panY: view.panY - dy / view.zoom };
    const { reused } = layer.draw(ctx, input(c, view, elements), { reuse: true });
    drawFrame(freshCtx, input(fresh, view, elements));
    results.push({ reused, differing: differingPixels(ctx, freshCtx, tolerance), faces: layer.keptFaces.count });
  }
  return results;
}

/**
 * One frame drawn whole, its elements in runs, against the same frame drawn
 * one element at a time (each in a call of its own, so that each starts from
 * the context as the frame set it), with the notes' faces from sprites in
 * both when `faces` says so: answers how many pixels differ and how many
 * faces were kept.
 */
function runsAgainstOneByOne(r: FrameRequest, withFaces: boolean): { differing: number; faces: number } {
  const { elements, c, ctx, fresh, freshCtx } = setUp(r);
  const faces = withFaces ? new FaceSprites(makeOffscreenCanvas) : undefined;
  const look = { theme: "light", readOnly: false, fonts: 0, settings: null };
  faces?.begin(look, 1000);
  const at = (canvas: HTMLCanvasElement): FrameInput => ({ ...input(canvas, r, elements), faces });
  drawScene(freshCtx, at(fresh), undefined, { elements: false });
  for (const e of drawOrder(elements, undefined)) drawElements(freshCtx, at(fresh), [e]);
  // Every face now has its sprite: the frame in runs copies them all.
  faces?.begin(look, 0);
  drawScene(ctx, at(c));
  return { differing: differingPixels(ctx, freshCtx), faces: faces?.size.count ?? 0 };
}

/**
 * Pans through `steps` like `facesAgainstFresh`, and after each frame has the
 * layer draw ahead, as the board canvas does between a pan's frames, the
 * faces of every note near the view (no time limit). Answers per step whether
 * the scene was moved, how many pixels differ from a fresh frame by more than
 * `tolerance`, and how many faces were drawn ahead after it.
 */
function facesAheadAgainstFresh(r: FrameRequest, steps: [number, number][], tolerance: number): { reused: boolean; differing: number; ahead: number }[] {
  const { elements, c, ctx, fresh, freshCtx, layer } = setUp(r);
  let view = { ...r };
  layer.draw(ctx, input(c, view, elements), { reuse: true });
  const results: { reused: boolean; differing: number; ahead: number }[] = [];
  for (const [dx, dy] of steps) {
    view = { ...view, panX: view.panX - dx / view.zoom, panY: view.panY - dy / view.zoom };
    const { reused } = layer.draw(ctx, input(c, view, elements), { reuse: true });
    drawFrame(freshCtx, input(fresh, view, elements));
    const differing = differingPixels(ctx, freshCtx, tolerance);
    results.push({ reused, differing, ahead: layer.drawFacesAhead(Infinity) });
  }
  return results;
}

/**
 * A resting frame (with the request's shadows), shown again once the layer
 * has drawn ahead at rest what a move's first frame needs (no time limit);
 * then pans through `steps` as a moving view draws (no shadows). Answers
 * whether the drawing ahead finished, how many faces it kept, how many
 * pixels of the resting frame shown again differ from a fresh resting frame,
 * and per step whether the scene was moved and how many pixels differ by
 * more than `tolerance` from a fresh frame drawn there by the moving rules.
 */
function restThenPanAgainstFresh(
  r: FrameRequest,
  steps: [number, number][],
  tolerance: number,
): { prepared: boolean; faces: number; rest: number; steps: { reused: boolean; differing: number }[] } {
  const { elements, c, ctx, fresh, freshCtx, layer } = setUp(r);
  let view = { ...r };
  layer.draw(ctx, input(c, view, elements), { reuse: false });
  const prepared = layer.prepareMoving(input(c, { ...view, shadows: false }, elements), {}, Infinity);
  const faces = layer.keptFaces.count;
  layer.draw(ctx, input(c, view, elements), { reuse: false, keepUnchanged: true });
  drawFrame(freshCtx, input(fresh, view, elements));
  const rest = differingPixels(ctx, freshCtx);
  const results: { reused: boolean; differing: number }[] = [];
  for (const [dx, dy] of steps) {
    view = { ...view, shadows: false, panX: view.panX - dx / view.zoom, panY: view.panY - dy / view.zoom };
    const { reused } = layer.draw(ctx, input(c, view, elements), { reuse: true });
    drawFrame(freshCtx, input(fresh, view, elements));
    results.push({ reused, differing: differingPixels(ctx, freshCtx, tolerance) });
  }
  return { prepared, faces, rest, steps: results };
}

/**
 * Zooms through `steps` (a factor about a CSS pixel) with the scene layer
 * scaled, then settles as the board canvas does (a new version, no reuse),
 * comparing each frame with a full frame of the same view drawn afresh.
 */
function zoomedAgainstFresh(r: FrameRequest, steps: [number, number, number][]): { scaled: boolean; differing: number }[] {
  const { elements, c, ctx, fresh, freshCtx, layer } = setUp(r);
  let view = { ...r };
  layer.draw(ctx, input(c, view, elements), { reuse: true });
  const compare = () => {
    drawFrame(freshCtx, input(fresh, view, elements));
    return differingPixels(ctx, freshCtx);
  };
  const results: { scaled: boolean; differing: number }[] = [];
  for (const [factor, x, y] of steps) {
    const next = applyViewportStep(view, { width: r.cssWidth, height: r.cssHeight }, 0, 0, factor, { x, y });
    if (next) view = { ...view, ...next };
    const { scaled } = layer.draw(ctx, input(c, view, elements), { reuse: true });
    results.push({ scaled, differing: compare() });
  }
  const { scaled } = layer.draw(ctx, input(c, view, elements), { reuse: false, version: 1 });
  results.push({ scaled, differing: compare() });
  return results;
}

/**
 * Like `zoomedAgainstFresh`, with the board overview made after the first
 * frame (as the board canvas makes it while idle): answers, per step, whether
 * the overview painted the frame and the mean difference from a fresh frame
 * over every colour channel (0 to 255), then the same for the settled frame.
 */
function zoomedFromOverview(r: FrameRequest, steps: [number, number, number][]): { fromOverview: boolean; meanDifference: number }[] {
  const { elements, c, ctx, fresh, freshCtx, layer } = setUp(r);
  let view = { ...r };
  layer.draw(ctx, input(c, view, elements), { reuse: false });
  while (!layer.buildOverview(input(c, view, elements), {}, Infinity));
  const compare = () => {
    drawFrame(freshCtx, input(fresh, view, elements));
    const a = ctx.getImageData(0, 0, c.width, c.height).data;
    const b = freshCtx.getImageData(0, 0, c.width, c.height).data;
    let sum = 0;
    for (let i = 0; i < a.length; i += 4) sum += Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
    return sum / ((3 * a.length) / 4);
  };
  const results: { fromOverview: boolean; meanDifference: number }[] = [];
  for (const [factor, x, y] of steps) {
    const next = applyViewportStep(view, { width: r.cssWidth, height: r.cssHeight }, 0, 0, factor, { x, y });
    if (next) view = { ...view, ...next };
    const { fromOverview } = layer.draw(ctx, input(c, view, elements), { reuse: true });
    results.push({ fromOverview, meanDifference: compare() });
  }
  const { fromOverview } = layer.draw(ctx, input(c, view, elements), { reuse: false });
  results.push({ fromOverview, meanDifference: compare() });
  return results;
}

/**
 * A long zoom (steps of a factor about a CSS pixel, then a pan by CSS pixels)
 * with the board overview made after the first frame, then the view settling
 * as the board canvas settles it. Answers, per step, whether the frame was
 * scaled rather than drawn whole and its mean difference from a fresh frame
 * (0 to 255 over the colour channels), then, for the settled frame, whether
 * it was scaled and how many pixels differ from a fresh frame.
 */
function zoomRun(r: FrameRequest, steps: [number, number, number, number, number][]): { steps: { scaled: boolean; meanDifference: number }[]; settled: { scaled: boolean; differing: number } } {
  const { elements, c, ctx, fresh, freshCtx, layer } = setUp(r);
  let view = { ...r };
  layer.draw(ctx, input(c, view, elements), { reuse: false });
  while (!layer.buildOverview(input(c, view, elements), {}, Infinity));
  const out: { scaled: boolean; meanDifference: number }[] = [];
  for (const [factor, x, y, dx, dy] of steps) {
    const next = applyViewportStep(view, { width: r.cssWidth, height: r.cssHeight }, dx, dy, factor, { x, y });
    if (next) view = { ...view, ...next };
    const { scaled } = layer.draw(ctx, input(c, view, elements), { reuse: true });
    drawFrame(freshCtx, input(fresh, view, elements));
    const a = ctx.getImageData(0, 0, c.width, c.height).data;
    const b = freshCtx.getImageData(0, 0, c.width, c.height).data;
    let sum = 0;
    for (let i = 0; i < a.length; i += 4) sum += Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
    out.push({ scaled, meanDifference: sum / ((3 * a.length) / 4) });
  }
  const { scaled } = layer.draw(ctx, input(c, view, elements), { reuse: false });
  drawFrame(freshCtx, input(fresh, view, elements));
  return { steps: out, settled: { scaled, differing: differingPixels(ctx, freshCtx) } };
}

/**
 * Draws a frame with the pictures of `late` missing, then lets them arrive
 * and repaints only their elements' rectangles in the scene on show, as the
 * board canvas does while the view rests: answers whether the scene was kept
 * and how many pixels differ from a frame drawn afresh with every picture.
 */
function arrivedAgainstFresh(r: FrameRequest, late: string[]): { reused: boolean; drawn: string[]; differing: number } {
  const elements = (r.elements ?? []).map((e) => validateElement(e));
  const c = canvasFor(r);
  const ctx = c.getContext("2d")!;
  const held = new Set(late);
  const base = input(c, r, elements);
  const withHeld: FrameInput = { ...base, images: { get: (src) => (held.has(src) ? undefined : images.get(src)) } };
  const layer = new SceneLayerRenderer();
  layer.draw(ctx, withHeld, { reuse: false, keepUnchanged: true });
  held.clear();
  // The elements' bounds, turned ones included, as the board canvas takes them.
  const repaint = elements.filter((e) => e.type === "image" && late.includes(e.src)).map((e) => elementBounds(e, () => undefined)!);
  const { reused, drawn } = layer.draw(ctx, withHeld, { reuse: false, keepUnchanged: true, repaint });
  const { canvas: fresh, ctx: freshCtx } = canvasLike(c);
  drawFrame(freshCtx, input(fresh, r, elements));
  const differing = differingPixels(ctx, freshCtx);
  return { reused, drawn, differing };
}

/**
 * Moves the elements `ids` through `steps` (board offsets from where they
 * start) as a drag does, lifted, and compares each frame with a full frame
 * of the same elements drawn afresh: answers, per step, whether the scene
 * under the move was kept, what was drawn, and how many pixels differ.
 */
function liftedAgainstFresh(r: FrameRequest, ids: string[], steps: [number, number][]): { reused: boolean; drawn: string[]; differing: number }[] {
  const start = (r.elements ?? []).map((e) => validateElement(e));
  const c = canvasFor(r);
  const ctx = c.getContext("2d")!;
  const { canvas: fresh, ctx: freshCtx } = canvasLike(c);
  const layer = new SceneLayerRenderer();
  layer.draw(ctx, input(c, r, start), { reuse: false });
  const liftedIds = new Set(ids);
  const results: { reused: boolean; drawn: string[]; differing: number }[] = [];
  let elements = start;
  for (const [dx, dy] of steps) {
    // As the store does: the moved records replaced, every other one kept.
    elements = elements.map((e) => {
      const was = start.find((s) => s.id === e.id)!;
      return liftedIds.has(e.id) ? ({ ...e, x: was.x + dx, y: was.y + dy } as Element) : e;
    });
    const { reused, drawn } = layer.draw(ctx, { ...input(c, r, elements), liftedIds }, { reuse: false, version: results.length + 1 });
    drawFrame(freshCtx, { ...input(fresh, r, elements), liftedIds });
    const differing = differingPixels(ctx, freshCtx);
    results.push({ reused, drawn, differing });
  }
  return results;
}

/** The pixels the selection's outlines and handles change in a frame without shadows; null when nothing is selected. */
function selectionPixels(c: HTMLCanvasElement, r: FrameRequest, elements: Element[]): Uint8Array | null {
  if (!r.selected?.length) return null;
  const plain = (selected: string[]) => {
    const { ctx } = canvasLike(c);
    drawFrame(ctx, input(c, { ...r, selected }, elements));
    return ctx.getImageData(0, 0, c.width, c.height).data;
  };
  const a = plain(r.selected);
  const b = plain([]);
  const out = new Uint8Array(c.width * c.height);
  for (let p = 0; p < out.length; p++) {
    const i = p * 4;
    out[p] = a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] ? 1 : 0;
  }
  return out;
}

/** What the opacity probe says of each named picture. */
function opacityOf(names: string[]): boolean[] {
  return names.map((n) => pictureIsOpaque(images.get(n)!));
}

/**
 * A frame with shadows as the board draws it, against the same pictures each
 * drawn with the context's own shadow (picture and frame line both casting,
 * as every picture once was). Answers, over the board around the pictures,
 * the largest difference of any colour channel (0 to 255) and how many pixels
 * the shadows darken there, and both frames' pixels at each of `probes`
 * (board points). Where pictures are selected, the pixels their outlines and
 * handles cover are left out: the reference draws none.
 */
function shadowsAgainstContext(r: FrameRequest, probes: [number, number][]): { largest: number; worst: unknown; shadowed: number; at: { frame: number[]; context: number[]; covered: boolean }[] } {
  const elements = (r.elements ?? []).map((e) => validateElement(e));
  const c = canvasFor(r);
  const ctx = c.getContext("2d")!;
  const frame = { ...input(c, r, elements), shadows: true, now: 1 };
  drawFrame(ctx, frame);
  const decorated = selectionPixels(c, r, elements);
  const { ctx: ref } = canvasLike(c);
  ref.fillStyle = "#FAFAF9";
  ref.fillRect(0, 0, c.width, c.height);
  ref.setTransform(...renderTransform(frame.viewport, r.ratio, c.width, c.height));
  const casters = computeShadowCasters(elements);
  for (const e of [...elements].sort((a, b) => a.zIndex - b.zIndex)) {
    if (e.type !== "image") continue;
    ref.save();
    applyElementShadow(ref, e, casters, r.zoom, r.ratio);
    ref.drawImage(images.get(e.src)!, e.x, e.y, e.width, e.height);
    ref.strokeStyle = "#404040";
    ref.lineWidth = 1 / r.zoom;
    ref.strokeRect(e.x, e.y, e.width, e.height);
    clearShadow(ref);
    ref.restore();
  }
  ref.setTransform(1, 0, 0, 1, 0, 0);
  const a = ctx.getImageData(0, 0, c.width, c.height).data;
  const b = ref.getImageData(0, 0, c.width, c.height).data;
  const [m0, , , m3, m4, m5] = renderTransform(frame.viewport, r.ratio, c.width, c.height);
  const inside = (x: number, y: number) => {
    const bx = (x - m4) / m0;
    const by = (y - m5) / m3;
    return elements.some((e) => bx >= e.x - 1 && bx <= e.x + e.width + 1 && by >= e.y - 1 && by <= e.y + e.height + 1);
  };
  // On the board around the pictures: where their shadows fall on the background.
  let largest = 0;
  let worst: unknown = null;
  let shadowed = 0;
  for (let y = 0; y < c.height; y++) {
    for (let x = 0; x < c.width; x++) {
      if (inside(x, y)) continue;
      const i = (y * c.width + x) * 4;
      if (decorated?.[i / 4]) continue;
      if (a[i] < 250) shadowed++;
      const d = Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]));
      if (d > largest) [largest, worst] = [d, { x, y, frame: [a[i], a[i + 1], a[i + 2]], context: [b[i], b[i + 1], b[i + 2]] }];
    }
  }
  const at = probes.map(([bx, by]) => {
    const i = (Math.round(by * m3 + m5) * c.width + Math.round(bx * m0 + m4)) * 4;
    return { frame: [a[i], a[i + 1], a[i + 2]], context: [b[i], b[i + 1], b[i + 2]], covered: decorated?.[i / 4] === 1 };
  });
  return { largest, worst, shadowed, at };
}

Object.assign(window, { opacityOf, shadowsAgainstContext, frameRow, movedAgainstFresh, facesAgainstFresh, facesAheadAgainstFresh, restThenPanAgainstFresh, runsAgainstOneByOne, zoomedAgainstFresh, zoomedFromOverview, zoomRun, arrivedAgainstFresh, liftedAgainstFresh });
