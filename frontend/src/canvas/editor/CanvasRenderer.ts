import { useBoardStore } from "../../boards/boardStore";
import { useSettingsStore } from "../../settings/settingsStore";
import { useEditingStore } from "../../elements/editing/editingStore";
import { drawPenPreview } from "../../elements/drawing/draw";
import { setLinkPreviewListener } from "../../elements/link/controller";
import { CanvasImageMap } from "../../images/CanvasImageFeed";
import { classifyImageSource } from "../../images/imageSource";
import { smallCopies } from "../../images/smallCopies";
import { canvasBackground, fillCovers, type ThemeName } from "../../draw/theme";
import { bumpFontGeneration } from "../../draw/text";
import { effectivePixelRatio, renderTransform, visibleBoardRect, type Rect, type ViewState } from "../../geometry/viewport";
import { SceneLayerRenderer } from "../render/sceneLayer";
import { FACES_AHEAD_SLICE_MS } from "../render/faceSprites";
import { recordFrame, recordSpan } from "../render/frameProbe";
import { RenderScheduler } from "../render/scheduler";
import { IdleWork } from "../render/idleWork";
import { DrawnPictures } from "../render/drawnPictures";
import { DirectImages } from "../render/directImages";
import { PICTURE_BURST_MS, PictureBurst } from "../render/pictureBurst";
import type { FrameInput } from "../render/frame";
import { seeThroughRects } from "../render/windowShape";
import type { Editor } from "./Editor";

/** How long after the last step of a pan, zoom or element interaction the canvas still counts it as running. */
export const MOVING_MS = 150;
/** Milliseconds of idle drawing per slice of the board overview. */
const OVERVIEW_SLICE_MS = 8;
/** Milliseconds per slice of what the first frame of a move needs, drawn ahead at rest. */
const MOVING_AHEAD_SLICE_MS = 4;

const board = () => useBoardStore.getState();

/** Whether a store change moved only the view or the mouse, leaving everything the scene draws as it was. */
function onlyViewChanged<T extends object>(s: T, prev: T): boolean {
  for (const key of Object.keys(s) as (keyof T)[]) {
    if (key !== "viewport" && key !== "mouse" && s[key] !== prev[key]) return false;
  }
  return true;
}

/** A settled frame's scene, for the work drawn from it in idle slices. */
interface IdleTarget {
  input: FrameInput;
  version: number;
  pictures: number;
}

/** What idle work for a settled frame depends on, the view aside: it waits while any of it keeps changing. */
type IdleParts = Pick<FrameInput, "elements" | "selectedIds" | "theme"> & Pick<IdleTarget, "version" | "pictures">;

function idleParts(t: IdleTarget): IdleParts {
  return { elements: t.input.elements, selectedIds: t.input.selectedIds, theme: t.input.theme, version: t.version, pictures: t.pictures };
}

function sameIdleParts(a: IdleParts, b: IdleParts): boolean {
  return (Object.keys(a) as (keyof IdleParts)[]).every((k) => a[k] === b[k]);
}

/**
 * Idle work drawn from the latest settled frame's scene, a slice at a time
 * until `slice` says it is done. What changed since the last slice (someone
 * typing or dragging, pictures arriving) is drawn only once it rests.
 */
class RestingWork {
  private target: IdleTarget | null = null;
  private last: IdleParts | null = null;
  private readonly work: IdleWork;

  constructor(slice: (target: IdleTarget) => boolean, busy: () => boolean) {
    this.work = new IdleWork(() => {
      const target = this.target;
      if (target === null) return "done";
      const next = idleParts(target);
      const last = this.last;
      this.last = next;
      if (last !== null && !sameIdleParts(last, next)) return "later";
      if (!slice(target)) return "more";
      this.last = null;
      return "done";
    }, busy);
  }

  schedule(target: IdleTarget): void {
    this.target = target;
    this.work.schedule();
  }

  cancel(): void {
    this.work.cancel();
  }
}

/** What the renderer reads of the canvas that mounts it, at the time of each frame. */
export interface RendererHost {
  editor(): Editor | null;
  /** The working view, which gestures change before the store hears of it. */
  view(): ViewState;
  theme(): ThemeName;
  /** See-through mode: no background and no grid; the visible parts go to `onSeeThroughRects` after each frame. */
  seeThrough(): boolean;
  onSeeThroughRects(): ((rects: Rect[], canvasRect: DOMRect) => void) | undefined;
}

/** The board canvas on show and its context, made once with or without an alpha channel. */
interface ScreenCanvas {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
  opaque: boolean;
}

/**
 * Draws the board canvas: owns its context, the scene layer the view moves
 * over, the scheduling of frames and the bookkeeping of pictures that arrive,
 * and draws each frame from the stores and the editor's interactions. It
 * lives outside React, like the editor; the component only mounts it.
 */
export class CanvasRenderer {
  private element: HTMLCanvasElement | null = null;
  private screen: ScreenCanvas | null = null;
  readonly scheduler = new RenderScheduler(() => this.draw());
  // The scene is moved rather than drawn again while only the view moves.
  readonly sceneLayer = new SceneLayerRenderer();
  private movingUntil = 0;
  // Element moves, resizes, rotations and rubber bands draw without shadows until 150 ms after their last step.
  private interactingUntil = 0;
  // While the view zooms, reduced picture copies are made more slowly (each step wants other sizes again).
  private zoomingUntil = 0;
  private settleTimer: ReturnType<typeof setTimeout> | null = null;
  // A picture that arrives while the view moves waits for the frame that
  // settles the view (the settle timer asks for the whole scene): drawing the
  // scene again for each arrival would turn every cheap moved or scaled frame
  // of a zoom over a board still loading its thumbnails into a full one.
  // Such a picture makes the board overview out of date once the view settles.
  private picturesWaiting = false;
  // While the view rests, a picture that arrives is drawn into the scene on show, over its element alone.
  private picturesArrived = false;
  // A burst of them is drawn without shadows; the frame after it draws them again.
  private readonly pictureBurst = new PictureBurst();
  private burstTimer: ReturnType<typeof setTimeout> | null = null;
  // The pictures the scene on show was drawn with, and how often pictures changed since the board opened.
  private readonly drawnPictures = new DrawnPictures();
  private pictureEpoch = 0;
  // The board overview that zooming out paints from is drawn in idle slices after a settled frame.
  private readonly overviewWork = new RestingWork(
    (t) => this.sceneLayer.buildOverview(t.input, t, OVERVIEW_SLICE_MS),
    () => this.busy(),
  );
  // Between a pan's frames, once each is drawn, the notes about to come into view get their faces' sprites.
  private readonly facesAhead = new IdleWork(
    () => {
      this.sceneLayer.drawFacesAhead(FACES_AHEAD_SLICE_MS);
      return "done";
    },
    () => false,
    undefined,
    0,
  );
  // At rest, the scene and the faces the first frame of a pan or zoom from the view on show will need.
  private readonly movingAhead = new RestingWork(
    (t) => this.sceneLayer.prepareMoving(t.input, t, MOVING_AHEAD_SLICE_MS),
    () => this.busy(),
  );
  private readonly direct = new DirectImages(() => this.requestPictureRender());
  /** Stored images (file names, cloud paths), which come through the image loader's caches. */
  readonly stored = new CanvasImageMap(() => board().elements);
  // The desktop loads no remote pictures: a web address is never fetched.
  private readonly images = { get: (src: string) => this.stored.get(src) ?? (classifyImageSource(src) === "external" ? undefined : this.direct.get(src)) };

  constructor(private readonly host: RendererHost) {}

  /** The canvas on show, or null between one canvas and the next. */
  canvas(): HTMLCanvasElement | null {
    return this.element;
  }

  /** Takes over a canvas made anew, with its context (null when the canvas gave none), or lets go of it. */
  attach(canvas: HTMLCanvasElement | null, ctx: CanvasRenderingContext2D | null, opaque: boolean): void {
    this.element = canvas;
    this.screen = canvas && ctx ? { canvas, ctx, opaque } : null;
  }

  requestRender = (): void => this.scheduler.requestRender();
  requestViewFrame = (): void => this.scheduler.requestViewFrame();

  /** A picture arrived: drawn over its element alone while the view rests, with the settled frame while it moves. */
  requestPictureRender = (): void => {
    const now = performance.now();
    if (now < this.movingUntil) this.picturesWaiting = true;
    else {
      this.picturesArrived = true;
      if (this.pictureBurst.arrived(now)) {
        if (this.burstTimer !== null) clearTimeout(this.burstTimer);
        this.burstTimer = setTimeout(() => {
          this.burstTimer = null;
          this.scheduler.requestViewFrame();
        }, PICTURE_BURST_MS + 10);
      }
    }
    this.scheduler.requestViewFrame();
  };

  /** A step of the view: frames draw at ratio 1 from the moved scene until 150 ms after the last one. */
  markMoving(zooming: boolean): void {
    const now = performance.now();
    if (zooming) this.zoomingUntil = now + MOVING_MS;
    this.movingUntil = now + MOVING_MS;
    this.settle(() => {
      // A frame that is not moving draws the whole scene; the scene itself changed only if pictures came meanwhile.
      if (this.picturesWaiting) {
        this.picturesWaiting = false;
        this.requestRender();
      } else this.requestViewFrame();
    });
  }

  /** A step of an element interaction (move, resize, rotation, rubber band), or a frame of what one shows over the scene. */
  interactionFrame(interacting: boolean): void {
    if (interacting) {
      this.interactingUntil = performance.now() + MOVING_MS;
      this.settle(() => this.requestRender());
    }
    // What an interaction changes in the scene reaches the stores, which ask for a new scene themselves;
    // the rest (the rubber band, the drop highlight, the snap target) is drawn over it.
    this.requestViewFrame();
  }

  private settle(then: () => void): void {
    if (this.settleTimer !== null) clearTimeout(this.settleTimer);
    this.settleTimer = setTimeout(() => {
      this.settleTimer = null;
      then();
    }, MOVING_MS + 10);
  }

  /**
   * Starts drawing into the canvas inside `container`: follows the stores, the
   * container's size, the fonts and the screen's density. Returns the stop.
   */
  start(container: HTMLElement): () => void {
    const scheduler = this.scheduler;
    // The pointer's part of a frame (a column's plus button) lies in its decorations, over the scene.
    const unsub = useBoardStore.subscribe((s, prev) => (onlyViewChanged(s, prev) ? scheduler.requestViewFrame() : scheduler.requestRender()));
    const unsubSettings = useSettingsStore.subscribe(() => scheduler.requestRender());
    const unsubEditing = useEditingStore.subscribe(() => scheduler.requestRender());
    const resize = () => {
      const r = container.getBoundingClientRect();
      const canvas = this.element;
      if (canvas) {
        canvas.style.width = `${r.width}px`;
        canvas.style.height = `${r.height}px`;
      }
      const s = board();
      if (s.viewport.canvasWidth !== r.width || s.viewport.canvasHeight !== r.height) s.setCanvasSize(r.width, r.height);
      scheduler.drawNow();
    };
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(resize) : null;
    observer?.observe(container);
    resize();
    const fontsDone = () => {
      bumpFontGeneration();
      scheduler.requestRender();
    };
    document.fonts?.addEventListener?.("loadingdone", fontsDone);
    void document.fonts?.ready?.then(fontsDone);
    // Moving to a screen of another density changes the pixel ratio the frame draws at.
    let dprQuery: MediaQueryList | null = null;
    const watchRatio = () => {
      dprQuery?.removeEventListener("change", onRatio);
      dprQuery = typeof matchMedia === "function" ? matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`) : null;
      dprQuery?.addEventListener("change", onRatio);
    };
    const onRatio = () => {
      watchRatio();
      scheduler.requestRender();
    };
    watchRatio();
    smallCopies.makeSlowlyWhile(() => performance.now() < this.zoomingUntil);
    // Uploaded link previews redraw the canvas when they arrive.
    setLinkPreviewListener(() => scheduler.requestRender());
    // A page that is unloaded (not kept for going back) gives up its canvases' pixels at once, not when the collector runs.
    const onPageHide = (event: PageTransitionEvent) => {
      if (!event.persisted) this.sceneLayer.release();
    };
    window.addEventListener("pagehide", onPageHide);
    return () => {
      unsub();
      unsubSettings();
      unsubEditing();
      observer?.disconnect();
      scheduler.cancel();
      document.fonts?.removeEventListener?.("loadingdone", fontsDone);
      dprQuery?.removeEventListener("change", onRatio);
      smallCopies.makeSlowlyWhile(() => false);
      setLinkPreviewListener(null);
      window.removeEventListener("pagehide", onPageHide);
      if (this.settleTimer !== null) clearTimeout(this.settleTimer);
      if (this.burstTimer !== null) clearTimeout(this.burstTimer);
      this.overviewWork.cancel();
      this.facesAhead.cancel();
      this.movingAhead.cancel();
    };
  }

  /** Whether the view or an element interaction is moving: idle work waits. */
  private busy(): boolean {
    const now = performance.now();
    return now < this.movingUntil || now < this.interactingUntil;
  }

  /** One frame, from the stores and the editor's interactions as they are now. */
  private draw(): void {
    const screen = this.screen;
    if (!screen) return;
    const { canvas, ctx } = screen;
    const host = this.host;
    const theme = host.theme();
    const seeThrough = host.seeThrough();
    const s = board();
    const settings = useSettingsStore.getState().settings;
    const background = canvasBackground(theme, s.currentBoard?.settings?.backgroundColor, settings.canvasBackground?.[theme]);
    // A frame that something must show through waits for the canvas made for it (it follows at once).
    if (screen.opaque && (seeThrough || !fillCovers(background))) return;
    const now = performance.now();
    const moving = now < this.movingUntil;
    const ratio = moving ? 1 : effectivePixelRatio(window.devicePixelRatio);
    const cssW = s.viewport.canvasWidth;
    const cssH = s.viewport.canvasHeight;
    const w = Math.round(cssW * ratio);
    const h = Math.round(cssH * ratio);
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const editor = host.editor();
    const r = editor?.router;
    const view = host.view();
    const version = this.scheduler.sceneVersion;
    // Which pictures changed since the scene on show was drawn, and the elements showing them.
    let repaint: Rect[] | undefined;
    let keepUnchanged = !moving;
    const showsArrivals = this.picturesArrived && !moving;
    if (showsArrivals) {
      this.picturesArrived = false;
      // Pictures the board overview drew missing (elements out of view) may be among them: it is drawn again.
      this.pictureEpoch++;
      const rects = this.drawnPictures.repaint(this.images, s.elements);
      if (rects === null) keepUnchanged = false;
      else repaint = rects;
    }
    const recording = this.drawnPictures.recorder(this.images);
    const input: FrameInput = {
      elements: editor?.connectors.elementsForFrame(s.elements) ?? s.elements,
      selectedIds: s.selection.selectedIds,
      viewport: { ...s.viewport, ...view },
      pixelRatio: ratio,
      theme,
      background,
      grid: { visible: s.grid.enabled, size: s.grid.size },
      liftedIds: r?.move.isDragging() ? new Set(r.move.movingIds()) : undefined,
      rubberBand: r?.band.getSelectionRect() ?? null,
      snapTarget: r?.move.getSnapTarget() ?? null,
      dropColumn: r?.dropTarget() ?? null,
      detachBadge: r?.detachBadgeHover() ?? null,
      uploads: [...s.uploadingImages.values()],
      shadows: !moving && now >= this.interactingUntil && this.pictureBurst.shadowsAt(now) && !(r && r.state !== "idle"),
      images: recording.images,
      now,
      pointer: s.mouse.isInViewport ? { x: s.mouse.canvasX, y: s.mouse.canvasY } : null,
      readOnly: s.currentBoard === null || s.sharedBoardAccess?.readOnly === true,
      seeThrough,
    };
    const pictures = this.pictureEpoch;
    recordSpan("frame input", now);
    const frame = this.sceneLayer.draw(ctx, input, { reuse: moving, version, keepUnchanged, repaint, pictures, look: settings });
    this.drawnPictures.remember(recording.seen, !frame.reused);
    if (moving && frame.reused && !frame.scaled) this.facesAhead.schedule();
    if (showsArrivals) this.pictureBurst.drawn(performance.now());
    if (!moving && !input.liftedIds && !this.sceneLayer.overviewReadyFor(input, { version, pictures })) {
      this.overviewWork.schedule({ input: { ...input, images: this.images }, version, pictures });
    }
    if (!moving && !input.liftedIds) {
      // As the frames of a move will draw this view: at ratio 1, without shadows.
      this.movingAhead.schedule({ input: { ...input, pixelRatio: 1, shadows: false, images: this.images }, version, pictures });
    }
    const overlaid = performance.now();
    const vp = input.viewport;
    const preview = editor?.pen.getPreview();
    if (preview) {
      ctx.save();
      ctx.setTransform(...renderTransform(vp, ratio, w, h));
      drawPenPreview(ctx, preview);
      ctx.restore();
    }
    const connectors = editor?.connectors;
    if (connectors) {
      ctx.save();
      ctx.setTransform(...renderTransform(vp, ratio, w, h));
      connectors.drawOverlay(ctx, vp.zoom, theme, visibleBoardRect(vp));
      ctx.restore();
    }
    recordSpan("overlays", overlaid);
    const onSeeThroughRects = host.onSeeThroughRects();
    if (seeThrough && onSeeThroughRects) {
      const box = canvas.getBoundingClientRect();
      onSeeThroughRects(seeThroughRects(s.elements, s.selection.selectedIds, view, box), box);
    }
    // The spinners turn every frame; they are drawn over the scene, which stays as it was.
    if (s.uploadingImages.size > 0) this.scheduler.requestViewFrame();
    recordFrame(now, s.elements.length, frame.reused, frame.fromOverview, input.viewport);
  }
}
