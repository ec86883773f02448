import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useAppStore } from "../boards/appStore";
import { saveBoardData } from "../boards/boardSave";
import { useBoardStore } from "../boards/boardStore";
import { useSettingsStore } from "../settings/settingsStore";
import type { Element } from "../model";
import { parseLayoutRequest, type LayoutRequest } from "./arrange/layout";
import {
  applyPatches,
  arrangeableSelection,
  arrangeSelection,
  createElement,
  deleteSelected,
  isEditable,
  selectAll,
  selectedElements,
  setLocked,
  stack,
  toggleLock,
} from "./editorActions";
import { createUndoHistory } from "../history/history";
import { startHistoryRecorder } from "../history/recorder";
import { ContextMenu } from "./menu/ContextMenu";
import { canvasMenuItems, elementMenuItems, multiSelectionItems, type ElementMenuActions, type MenuItem } from "./menu/items";
import { Editor } from "./editor/Editor";
import { SceneLayerRenderer } from "./render/sceneLayer";
import { recordFrame, recordSpan } from "./render/frameProbe";
import { RenderScheduler } from "./render/scheduler";
import { IdleWork } from "./render/idleWork";
import { DrawnPictures } from "./render/drawnPictures";
import { PICTURE_BURST_MS, PictureBurst } from "./render/pictureBurst";
import type { FrameInput } from "./render/frame";
import { canvasBackground, fillCovers, type ThemeName } from "../draw/theme";
import { bumpFontGeneration } from "../draw/text";
import { seeThroughRects } from "./render/windowShape";
import { buildShortcuts } from "./shortcuts/table";
import { useShortcuts } from "./shortcuts/useShortcuts";
import { canRotate, mirrorHorizontal, mirrorVertical, resetRotation, rotateClockwise, rotateCounterClockwise } from "./transform/rotate";
import {
  applyViewportStep,
  visibleBoardRect,
  effectivePixelRatio,
  readWheelMode,
  renderTransform,
  wheelStep,
  type Rect,
  type ViewState,
} from "../geometry/viewport";
import { GestureScale } from "./viewport/pinch";
import { arrangeableElements } from "./arrange/layout";
import { isToolbarMounted, Toolbar } from "./toolbar/Toolbar";
import { CanvasFooter } from "./CanvasFooter";
import { CompactHidden } from "../ui/CompactHidden";
import { useCompactLayout } from "../window";
import { TOOLS, triggerTool } from "./toolbar/tools";
import { selectionItems, useSelectionToolbarStore } from "./toolbar/selectionStore";
import { installElementRenderers } from "../elements/renderers";
import { copyToClipboard, cutToClipboard, duplicateSelection, hasClipboardContent, pasteFromClipboard } from "../elements/clipboard/clipboard";
import { CanvasImageFeed, CanvasImageMap } from "../images/CanvasImageFeed";
import { classifyImageSource } from "../images/imageSource";
import { smallCopies } from "../images/smallCopies";
import { IMAGE_UPLOAD_EVENT, ImageIntake } from "./ImageIntake";
import { drawPenPreview } from "../elements/drawing/draw";
import { setLinkPreviewListener } from "../elements/link/controller";
import { LinkEditorHost } from "../elements/link/LinkEditorModal";
import { GuideSettingsHost } from "../elements/guide/GuideSettingsModal";
import { EditingLayer } from "../elements/editing/EditingLayer";
import { hidesSelectionActions, useEditingStore } from "../elements/editing/editingStore";
import { kindOf } from "../elements/registry";
import { useRenameRequest } from "../boards/renameRequest";

installElementRenderers();

export const ARRANGE_EVENT = "quenza:arrange";
export { IMAGE_UPLOAD_EVENT };
const MOVING_MS = 150;
/** Milliseconds of idle drawing per slice of the board overview. */
const OVERVIEW_SLICE_MS = 8;

/** Whether a store change moved only the view or the mouse, leaving everything the scene draws as it was. */
function onlyViewChanged<T extends object>(s: T, prev: T): boolean {
  for (const key of Object.keys(s) as (keyof T)[]) {
    if (key !== "viewport" && key !== "mouse" && s[key] !== prev[key]) return false;
  }
  return true;
}

/** Asks the mounted board canvas to run a layout. */
export function requestArrange(request: LayoutRequest | string): void {
  document.dispatchEvent(new CustomEvent(ARRANGE_EVENT, { detail: request }));
}

const board = () => useBoardStore.getState();

/** Images that can be drawn straight from their source; storage paths arrive through the image cache. */
class DirectImages {
  private readonly map = new Map<string, HTMLImageElement | null>();
  constructor(private readonly onLoad: () => void) {}
  get(src: string): CanvasImageSource | undefined {
    if (!src || !/^(data:|blob:|https?:|\/)/.test(src)) return undefined;
    let img = this.map.get(src);
    if (img === undefined) {
      img = new Image();
      img.onload = this.onLoad;
      img.onerror = () => this.map.set(src, null);
      img.src = src;
      this.map.set(src, img);
    }
    return img && img.complete && img.naturalWidth > 0 ? img : undefined;
  }
}

export interface BoardCanvasProps {
  /** See-through mode: no background and no grid; the visible parts go to `onSeeThroughRects` after each frame. */
  seeThrough?: boolean;
  onSeeThroughRects?: (rects: Rect[], canvasRect: DOMRect) => void;
}

/** The board canvas on show and its context, made once with or without an alpha channel. */
interface ScreenCanvas {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
  opaque: boolean;
}

export function BoardCanvas({ seeThrough = false, onSeeThroughRects }: BoardCanvasProps = {}) {
  const seeThroughRef = useRef({ seeThrough, onSeeThroughRects });
  seeThroughRef.current = { seeThrough, onSeeThroughRects };
  const containerRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const theme: ThemeName = useAppStore((s) => s.theme) === "light" ? "light" : "dark";
  // WebKit paints a canvas without an alpha channel over the page without
  // blending it, a good part of each frame's painting while the view moves.
  // The canvas has one only when something must show through it: see-through
  // mode, or a background colour that is not opaque. The first context a
  // canvas gives is the one it keeps, so the canvas is made anew (its key)
  // whenever that changes.
  const boardBackground = useBoardStore((s) => s.currentBoard?.settings?.backgroundColor);
  const appBackground = useSettingsStore((s) => s.settings.canvasBackground?.[theme]);
  const opaque = !seeThrough && fillCovers(canvasBackground(theme, boardBackground, appBackground));
  const screenRef = useRef<ScreenCanvas | null>(null);
  // What the canvas made anew takes over from the one it replaces.
  const carried = useRef<{ width: string; height: string; cursor: string; focused: boolean } | null>(null);
  const attachCanvas = useCallback(
    (canvas: HTMLCanvasElement | null) => {
      const old = canvasRef.current;
      if (canvas === null) {
        if (old) carried.current = { width: old.style.width, height: old.style.height, cursor: old.style.cursor, focused: document.activeElement === old };
        canvasRef.current = null;
        screenRef.current = null;
        return;
      }
      // Before anything else asks this canvas for its context (the editor measures text with it).
      const ctx = canvas.getContext("2d", { alpha: !opaque });
      const c = carried.current;
      carried.current = null;
      if (c) {
        canvas.style.width = c.width;
        canvas.style.height = c.height;
        canvas.style.cursor = c.cursor;
      }
      canvasRef.current = canvas;
      screenRef.current = ctx ? { canvas, ctx, opaque } : null;
      if (c?.focused) canvas.focus();
    },
    [opaque],
  );
  const hasBoard = useBoardStore((s) => s.currentBoard !== null);
  const compactLayout = useCompactLayout();
  const [menu, setMenu] = useState<{ items: MenuItem[]; at: { x: number; y: number } } | null>(null);

  // The working copy of the view: gestures write here and draw at once; one
  // write-back per frame copies it into the store.
  const view = useRef<ViewState>({ ...board().viewport });
  const writeBack = useRef<number | null>(null);
  const selfWrite = useRef(false);
  const movingUntil = useRef(0);
  // Element moves, resizes, rotations and rubber bands draw without shadows until 150 ms after their last step.
  const interactingUntil = useRef(0);
  // While the view zooms, reduced picture copies are made more slowly (each step wants other sizes again).
  const zoomingUntil = useRef(0);
  const settleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const themeRef = useRef<ThemeName>(theme);
  themeRef.current = theme;
  const history = useMemo(() => createUndoHistory(), []);

  const schedulerRef = useRef<RenderScheduler | null>(null);
  // The scene is moved rather than drawn again while only the view moves.
  const sceneLayer = useMemo(() => new SceneLayerRenderer(), []);
  const requestRender = useCallback(() => schedulerRef.current?.requestRender(), []);
  // A picture that arrives while the view moves waits for the frame that
  // settles the view (the settle timer asks for the whole scene): drawing the
  // scene again for each arrival would turn every cheap moved or scaled frame
  // of a zoom over a board still loading its thumbnails into a full one.
  // Such a picture makes the board overview out of date once the view settles.
  const picturesWaiting = useRef(false);
  // While the view rests, a picture that arrives is drawn into the scene on show, over its element alone.
  const picturesArrived = useRef(false);
  // A burst of them is drawn without shadows; the frame after it draws them again.
  const pictureBurst = useMemo(() => new PictureBurst(), []);
  const burstTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const requestPictureRender = useCallback(() => {
    const now = performance.now();
    if (now < movingUntil.current) picturesWaiting.current = true;
    else {
      picturesArrived.current = true;
      if (pictureBurst.arrived(now)) {
        if (burstTimer.current !== null) clearTimeout(burstTimer.current);
        burstTimer.current = setTimeout(() => {
          burstTimer.current = null;
          schedulerRef.current?.requestViewFrame();
        }, PICTURE_BURST_MS + 10);
      }
    }
    schedulerRef.current?.requestViewFrame();
  }, [pictureBurst]);
  // The pictures the scene on show was drawn with, and how often pictures changed since the board opened.
  const drawnPictures = useMemo(() => new DrawnPictures(), []);
  const pictureEpoch = useRef(0);
  // The board overview that zooming out paints from is drawn in idle slices after a settled frame.
  const overviewFor = useRef<{ input: FrameInput; version: number; pictures: number } | null>(null);
  const overviewLast = useRef<{ elements: FrameInput["elements"]; selectedIds: FrameInput["selectedIds"]; theme: string; version: number; pictures: number } | null>(null);
  const overviewWork = useMemo(
    () =>
      new IdleWork(
        () => {
          const target = overviewFor.current;
          if (target === null) return "done";
          // What changed since the last slice (someone typing or dragging, pictures arriving) is drawn only once it rests.
          const next = { elements: target.input.elements, selectedIds: target.input.selectedIds, theme: target.input.theme, version: target.version, pictures: target.pictures };
          const last = overviewLast.current;
          overviewLast.current = next;
          if (last !== null && (Object.keys(next) as (keyof typeof next)[]).some((k) => last[k] !== next[k])) return "later";
          if (!sceneLayer.buildOverview(target.input, target, OVERVIEW_SLICE_MS)) return "more";
          overviewLast.current = null;
          return "done";
        },
        () => {
          const now = performance.now();
          return now < movingUntil.current || now < interactingUntil.current;
        },
      ),
    [sceneLayer],
  );
  const direct = useMemo(() => new DirectImages(requestPictureRender), [requestPictureRender]);
  // Stored images (file names, cloud paths) come through the image loader's caches.
  const stored = useMemo(() => new CanvasImageMap(() => board().elements), []);
  // The desktop loads no remote pictures: a web address is never fetched.
  const images = useMemo(() => ({ get: (src: string) => stored.get(src) ?? (classifyImageSource(src) === "external" ? undefined : direct.get(src)) }), [direct, stored]);

  const draw = useCallback(() => {
    const screen = screenRef.current;
    if (!screen) return;
    const { canvas, ctx } = screen;
    const s = board();
    const settings = useSettingsStore.getState().settings;
    const background = canvasBackground(themeRef.current, s.currentBoard?.settings?.backgroundColor, settings.canvasBackground?.[themeRef.current]);
    // A frame that something must show through waits for the canvas made for it (it follows at once).
    if (screen.opaque && (seeThroughRef.current.seeThrough || !fillCovers(background))) return;
    const now = performance.now();
    const moving = now < movingUntil.current;
    const ratio = moving ? 1 : effectivePixelRatio(window.devicePixelRatio);
    const cssW = s.viewport.canvasWidth;
    const cssH = s.viewport.canvasHeight;
    const w = Math.round(cssW * ratio);
    const h = Math.round(cssH * ratio);
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const r = editorRef.current?.router;
    const version = schedulerRef.current?.sceneVersion ?? 0;
    // Which pictures changed since the scene on show was drawn, and the elements showing them.
    let repaint: Rect[] | undefined;
    let keepUnchanged = !moving;
    const showsArrivals = picturesArrived.current && !moving;
    if (showsArrivals) {
      picturesArrived.current = false;
      // Pictures the board overview drew missing (elements out of view) may be among them: it is drawn again.
      pictureEpoch.current++;
      const rects = drawnPictures.repaint(images, s.elements);
      if (rects === null) keepUnchanged = false;
      else repaint = rects;
    }
    const recording = drawnPictures.recorder(images);
    const input: FrameInput = {
      elements: editorRef.current?.connectors.elementsForFrame(s.elements) ?? s.elements,
      selectedIds: s.selection.selectedIds,
      viewport: { ...s.viewport, ...view.current },
      pixelRatio: ratio,
      theme: themeRef.current,
      background,
      grid: { visible: s.grid.enabled, size: s.grid.size },
      liftedIds: r?.move.isDragging() ? new Set(r.move.movingIds()) : undefined,
      rubberBand: r?.band.getSelectionRect() ?? null,
      snapTarget: r?.move.getSnapTarget() ?? null,
      dropColumn: r?.dropTarget() ?? null,
      detachBadge: r?.detachBadgeHover() ?? null,
      uploads: [...s.uploadingImages.values()],
      shadows: !moving && now >= interactingUntil.current && pictureBurst.shadowsAt(now) && !(r && r.state !== "idle"),
      images: recording.images,
      now,
      pointer: s.mouse.isInViewport ? { x: s.mouse.canvasX, y: s.mouse.canvasY } : null,
      readOnly: s.currentBoard === null || s.sharedBoardAccess?.readOnly === true,
      seeThrough: seeThroughRef.current.seeThrough,
    };
    const pictures = pictureEpoch.current;
    const frame = sceneLayer.draw(ctx, input, { reuse: moving, version, keepUnchanged, repaint, pictures });
    drawnPictures.remember(recording.seen, !frame.reused);
    if (showsArrivals) pictureBurst.drawn(performance.now());
    if (!moving && !input.liftedIds && !sceneLayer.overviewReadyFor(input, { version, pictures })) {
      overviewFor.current = { input: { ...input, images }, version, pictures };
      overviewWork.schedule();
    }
    const preview = editorRef.current?.pen.getPreview();
    if (preview) {
      ctx.save();
      ctx.setTransform(...renderTransform({ ...s.viewport, ...view.current }, ratio, w, h));
      drawPenPreview(ctx, preview);
      ctx.restore();
    }
    const connectors = editorRef.current?.connectors;
    if (connectors) {
      const vp = { ...s.viewport, ...view.current };
      ctx.save();
      ctx.setTransform(...renderTransform(vp, ratio, w, h));
      connectors.drawOverlay(ctx, vp.zoom, themeRef.current, visibleBoardRect(vp));
      ctx.restore();
    }
    const st = seeThroughRef.current;
    if (st.seeThrough && st.onSeeThroughRects) {
      const box = canvas.getBoundingClientRect();
      st.onSeeThroughRects(seeThroughRects(s.elements, s.selection.selectedIds, view.current, box), box);
    }
    // The spinners turn every frame; they are drawn over the scene, which stays as it was.
    if (s.uploadingImages.size > 0) schedulerRef.current?.requestViewFrame();
    recordFrame(now, s.elements.length, frame.reused, frame.fromOverview, input.viewport);
  }, [images, sceneLayer, overviewWork, drawnPictures, pictureBurst]);

  const markMoving = useCallback(() => {
    movingUntil.current = performance.now() + MOVING_MS;
    if (settleTimer.current !== null) clearTimeout(settleTimer.current);
    settleTimer.current = setTimeout(() => {
      settleTimer.current = null;
      // A frame that is not moving draws the whole scene; the scene itself changed only if pictures came meanwhile.
      if (picturesWaiting.current) {
        picturesWaiting.current = false;
        requestRender();
      } else schedulerRef.current?.requestViewFrame();
    }, MOVING_MS + 10);
  }, [requestRender]);

  const flushViewport = useCallback(() => {
    if (writeBack.current !== null) cancelAnimationFrame(writeBack.current);
    writeBack.current = null;
    const s = board();
    const v = view.current;
    selfWrite.current = true;
    const at = performance.now();
    try {
      if (v.zoom !== s.viewport.zoom || v.panX !== s.viewport.panX || v.panY !== s.viewport.panY) s.setView(v.zoom, v.panX, v.panY);
    } finally {
      selfWrite.current = false;
      recordSpan("setView", at);
    }
  }, []);

  const step = useCallback(
    (dx: number, dy: number, factor: number, pointer: { x: number; y: number }) => {
      const s = board();
      const next = applyViewportStep(view.current, { width: s.viewport.canvasWidth, height: s.viewport.canvasHeight }, dx, dy, factor, pointer, s.zoomFloor());
      if (!next) return;
      if (next.zoom !== view.current.zoom) zoomingUntil.current = performance.now() + MOVING_MS;
      view.current = next;
      markMoving();
      schedulerRef.current?.requestViewFrame();
      if (writeBack.current === null) {
        writeBack.current = requestAnimationFrame(() => {
          writeBack.current = null;
          flushViewport();
        });
      }
    },
    [flushViewport, markMoving, requestRender],
  );

  const rect = () => canvasRef.current?.getBoundingClientRect() ?? new DOMRect(0, 0, 0, 0);
  const editorRef = useRef<Editor | null>(null);
  if (editorRef.current === null) {
    editorRef.current = new Editor({
      canvas: () => canvasRef.current,
      view: () => view.current,
      step: (dx, dy, factor, pointer) => step(dx, dy, factor, pointer),
      flushViewport: () => flushViewport(),
      requestRender: () => schedulerRef.current?.requestRender(),
      requestInteractionFrame: (interacting) => {
        if (interacting) {
          interactingUntil.current = performance.now() + MOVING_MS;
          if (settleTimer.current !== null) clearTimeout(settleTimer.current);
          settleTimer.current = setTimeout(() => {
            settleTimer.current = null;
            requestRender();
          }, MOVING_MS + 10);
        }
        // What an interaction changes in the scene reaches the stores, which ask for a new scene themselves;
        // the rest (the rubber band, the drop highlight, the snap target) is drawn over it.
        schedulerRef.current?.requestViewFrame();
      },
      openContextMenu: (target, client, boardPoint) => openMenu(target, client, boardPoint),
      showMenu: (items, at) => setMenu({ items, at }),
      theme: () => themeRef.current,
    });
  }
  const editor = editorRef.current;

  const menuActions: ElementMenuActions = useMemo(
    () => ({
      rotateClockwise: (id) => applyPatches(rotateClockwise(board().elements, [id], canRotate)),
      rotateCounterClockwise: (id) => applyPatches(rotateCounterClockwise(board().elements, [id], canRotate)),
      resetRotation: (id) => applyPatches(resetRotation(board().elements, [id], canRotate)),
      mirrorHorizontal: (id) => applyPatches(mirrorHorizontal(board().elements, [id])),
      mirrorVertical: (id) => applyPatches(mirrorVertical(board().elements, [id])),
      setOpacity: (ids, v) => applyPatches(new Map(ids.map((id) => [id, { opacity: v }]))),
      setLocked: (ids, locked) => setLocked(ids, locked),
      stack: (c) => stack(c),
      delete: (ids) => board().deleteElements(ids),
      arrange: (req) => requestArrange(req),
    }),
    [],
  );

  function openMenu(target: Element | null, client: { x: number; y: number }, at: { x: number; y: number }) {
    const s = board();
    if (!s.currentBoard) return;
    let items: MenuItem[];
    if (target) {
      const sel = s.elements.filter((e) => s.selection.selectedIds.has(e.id));
      const arrange = { arrangeableCount: arrangeableElements(s.elements, s.selection.selectedIds).length };
      items = sel.length > 1 ? (isEditable() ? multiSelectionItems(sel, menuActions, arrange) : []) : elementMenuItems(target, menuActions, !isEditable(), arrange);
    } else {
      if (!isToolbarMounted() || (!isEditable() && s.elements.length === 0)) return;
      items = canvasMenuItems({
        editable: isEditable(),
        hasElements: s.elements.length > 0,
        anythingSelected: s.selection.selectedIds.size > 0,
        toggleActive: s.canvasMode !== "default",
        arrangeableCount: arrangeableElements(s.elements, null).length,
        tools: TOOLS.filter((t) => t.id !== "image").map((t) => ({
          label: t.label,
          toggle: t.toggle,
          active: (t.id === "connector" && s.canvasMode === "connector-drawing") || (t.id === "pen" && s.canvasMode === "pen-drawing"),
          run: () => (t.toggle ? triggerTool(t.id) : triggerTool(t.id, at)),
        })),
        arrangeBoard: (req) => requestArrange(req),
        exportBoard: () => triggerTool("export"),
      });
    }
    if (items.length > 0) setMenu({ items, at: client });
  }

  // Drawing, sizing and store subscription.
  useEffect(() => {
    const scheduler = new RenderScheduler(draw);
    schedulerRef.current = scheduler;
    const container = containerRef.current!;
    let lastViewport = board().viewport;
    let lastBoard = board().currentBoard;
    const unsub = useBoardStore.subscribe((s, prev) => {
      if (s.viewport !== lastViewport || s.currentBoard !== lastBoard) {
        const boardChanged = s.currentBoard !== lastBoard;
        lastViewport = s.viewport;
        lastBoard = s.currentBoard;
        if (!selfWrite.current || boardChanged) {
          if (writeBack.current !== null) cancelAnimationFrame(writeBack.current);
          writeBack.current = null;
          view.current = { zoom: s.viewport.zoom, panX: s.viewport.panX, panY: s.viewport.panY };
        }
      }
      // The pointer's part of a frame (a column's plus button) lies in its decorations, over the scene.
      if (onlyViewChanged(s, prev)) scheduler.requestViewFrame();
      else scheduler.requestRender();
    });
    const unsubSettings = useSettingsStore.subscribe(() => scheduler.requestRender());
    const unsubEditing = useEditingStore.subscribe(() => scheduler.requestRender());
    const resize = () => {
      const r = container.getBoundingClientRect();
      const canvas = canvasRef.current;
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
    return () => {
      unsub();
      unsubSettings();
      unsubEditing();
      observer?.disconnect();
      scheduler.cancel();
      document.fonts?.removeEventListener?.("loadingdone", fontsDone);
      dprQuery?.removeEventListener("change", onRatio);
      editor.dispose();
      if (settleTimer.current !== null) clearTimeout(settleTimer.current);
      if (burstTimer.current !== null) clearTimeout(burstTimer.current);
      overviewWork.cancel();
    };
  }, [draw]);

  useEffect(() => requestRender(), [theme, seeThrough, opaque, requestRender]);

  useEffect(() => {
    smallCopies.makeSlowlyWhile(() => performance.now() < zoomingUntil.current);
    return () => smallCopies.makeSlowlyWhile(() => false);
  }, []);

  // A page that is unloaded (not kept for going back) gives up its canvases' pixels at once, not when the collector runs.
  useEffect(() => {
    const onPageHide = (event: PageTransitionEvent) => {
      if (event.persisted) return;
      sceneLayer.release();
    };
    window.addEventListener("pagehide", onPageHide);
    return () => window.removeEventListener("pagehide", onPageHide);
  }, [sceneLayer]);

  // Connector tool state follows the board; uploaded link previews redraw the canvas when they arrive.
  useEffect(() => {
    setLinkPreviewListener(() => schedulerRef.current?.requestRender());
    return () => setLinkPreviewListener(null);
  }, []);

  // Undo history for the open board.
  useEffect(() => {
    const source = {
      getState: () => {
        const s = board();
        return { boardId: s.currentBoard?.id ?? null, loadCounter: s.boardLoadGeneration, elements: s.elements };
      },
      subscribe: (l: () => void) => useBoardStore.subscribe(l),
    };
    return startHistoryRecorder(source, history);
  }, [history]);

  // The selection toolbar follows the selection; nothing while read-only.
  useEffect(() => {
    const fill = () => {
      const s = board();
      const sel = s.elements.filter((e) => s.selection.selectedIds.has(e.id));
      const items =
        !isEditable() || sel.length === 0 || hidesSelectionActions(useEditingStore.getState())
          ? []
          : selectionItems(sel, menuActions, { arrangeableCount: arrangeableElements(s.elements, s.selection.selectedIds).length });
      useSelectionToolbarStore.getState().setItems(items);
    };
    fill();
    let last = { elements: board().elements, selected: board().selection.selectedIds, access: board().sharedBoardAccess };
    const unsub = useBoardStore.subscribe((s) => {
      if (s.elements === last.elements && s.selection.selectedIds === last.selected && s.sharedBoardAccess === last.access) return;
      last = { elements: s.elements, selected: s.selection.selectedIds, access: s.sharedBoardAccess };
      fill();
    });
    // An editor or the crop editor opening or closing changes what the toolbar may offer.
    let hidden = hidesSelectionActions(useEditingStore.getState());
    const unsubEditing = useEditingStore.subscribe((e) => {
      if (hidesSelectionActions(e) === hidden) return;
      hidden = !hidden;
      fill();
    });
    return () => {
      unsub();
      unsubEditing();
      useSelectionToolbarStore.getState().setItems([]);
    };
  }, [menuActions]);

  // Layout requests from menus, toolbar and shortcuts.
  useEffect(() => {
    const onArrange = (e: Event) => {
      const req = parseLayoutRequest((e as CustomEvent).detail);
      if (!req || !isEditable() || board().canvasMode !== "default") return;
      arrangeSelection(req);
    };
    document.addEventListener(ARRANGE_EVENT, onArrange);
    return () => document.removeEventListener(ARRANGE_EVENT, onArrange);
  }, []);

  // Wheel (non-passive, so the page never scrolls) and Space for panning.
  useEffect(() => {
    const canvas = canvasRef.current!;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const mode = readWheelMode(useSettingsStore.getState().settings.wheelMode);
      const st = wheelStep(e, mode);
      if (!st) return;
      const r = rect();
      step(st.dx, st.dy, st.factor, { x: e.clientX - r.left, y: e.clientY - r.top });
    };
    // WebKit's own pinch gestures report a running scale; each change applies its ratio.
    const gesture = new GestureScale();
    const onGestureStart = (e: Event) => {
      e.preventDefault();
      gesture.start();
    };
    const onGestureChange = (e: Event) => {
      e.preventDefault();
      if (editor.hasPinch()) return;
      const g = e as Event & { scale?: number; clientX?: number; clientY?: number };
      const f = gesture.change(Number(g.scale));
      if (f === null) return;
      const r = rect();
      const at = Number.isFinite(g.clientX) && Number.isFinite(g.clientY) ? { x: g.clientX! - r.left, y: g.clientY! - r.top } : { x: r.width / 2, y: r.height / 2 };
      step(0, 0, f, at);
    };
    canvas.addEventListener("gesturestart", onGestureStart, { passive: false });
    canvas.addEventListener("gesturechange", onGestureChange, { passive: false });
    canvas.addEventListener("gestureend", onGestureStart, { passive: false });
    canvas.addEventListener("wheel", onWheel, { passive: false });
    const detachEditor = editor.attach(canvas);
    return () => {
      detachEditor();
      canvas.removeEventListener("wheel", onWheel);
      canvas.removeEventListener("gesturestart", onGestureStart);
      canvas.removeEventListener("gesturechange", onGestureChange);
      canvas.removeEventListener("gestureend", onGestureStart);
    };
    // A canvas made anew (see `opaque`) hears the same.
  }, [step, opaque]);

  const shortcuts = useMemo(() => {
    const ids = () => board().selection.selectedIds;
    return buildShortcuts(
      {
        context: () => {
          const sel = selectedElements();
          return {
            editable: isEditable(),
            selectedCount: sel.length,
            selectedKinds: sel.map((e) => e.type),
            canUndo: history.canUndo(),
            canRedo: history.canRedo(),
            hasElementClipboard: hasClipboardContent(),
            dialogOpen: menu !== null,
            arrangeableSelection: arrangeableSelection(),
          };
        },
        deleteSelected,
        copy: copyToClipboard,
        cut: cutToClipboard,
        paste: () => pasteFromClipboard(),
        duplicate: () => duplicateSelection(),
        deselectAll: () => board().deselectAll(),
        selectAll,
        createNote: () => void createElement("note"),
        createTodo: () => void createElement("todo"),
        createSwatch: () => void createElement("swatch"),
        createColumn: () => void createElement("column"),
        createLink: () => void createElement("link"),
        createGuide: () => void createElement("guide"),
        toggleConnectorMode: () => board().toggleCanvasMode(),
        togglePenMode: () => board().togglePenMode(),
        uploadImage: () => void document.dispatchEvent(new Event(IMAGE_UPLOAD_EVENT)),
        saveBoard: () =>
          saveBoardData().then(
            () => console.info("Board saved"),
            (err) => console.error("Failed to save board", err),
          ),
        resetViewportOrImage: () => {
          // Selected images go back to their own size; without any, the view fits the content.
          const pictures = selectedElements().filter((e) => kindOf(e).resetSize);
          if (pictures.length > 0) for (const p of pictures) kindOf(p).resetSize!(p);
          else board().resetViewport();
        },
        renameBoard: () => {
          const open = board().currentBoard;
          if (open) useRenameRequest.getState().request(open.id);
        },
        undo: () => void history.undo((els) => board().setElements([...els])),
        redo: () => void history.redo((els) => board().setElements([...els])),
        rotateClockwise: () => applyPatches(rotateClockwise(board().elements, ids())),
        rotateCounterClockwise: () => applyPatches(rotateCounterClockwise(board().elements, ids())),
        resetRotation: () => applyPatches(resetRotation(board().elements, ids())),
        mirrorHorizontal: () => applyPatches(mirrorHorizontal(board().elements, ids())),
        mirrorVertical: () => applyPatches(mirrorVertical(board().elements, ids())),
        bringToFront: () => stack("front"),
        sendToBack: () => stack("back"),
        bringForward: () => stack("forward"),
        sendBackward: () => stack("backward"),
        toggleLock: () => toggleLock(),
        toggleGrid: () => {
          const st = useSettingsStore.getState();
          st.setShowGrid(!st.settings.showGrid);
        },
        toggleSidebar: () => useAppStore.getState().toggleSidebar(),
        autoArrange: () => requestArrange({ mode: "auto-arrange", scope: "selection" }),
        spreadOut: () => requestArrange({ mode: "spread", scope: "selection" }),
        shuffleLayout: () => requestArrange({ mode: "auto-arrange", scope: "selection", shuffle: true }),
      },
      { desktop: false },
    );
  }, [history, menu]);
  useShortcuts(hasBoard ? shortcuts : []);


  return (
    <div
      ref={containerRef}
      className="canvas-container"
      data-testid="board-canvas-area"
      // In see-through mode the area has no colour of its own: it would hide the desktop behind the board.
      style={{ position: "absolute", inset: 0, overflow: "hidden", background: seeThrough ? undefined : "var(--canvas)" }}
    >
      <canvas
        key={opaque ? "opaque" : "alpha"}
        ref={attachCanvas}
        data-testid="board-canvas"
        role="application"
        aria-roledescription="canvas workspace"
        aria-label="Mood board canvas for visual organization"
        tabIndex={0}
        style={{ display: "block", touchAction: "none", outline: "none" }}
        onPointerDown={(e) => editor.pointer("down", e)}
        onPointerMove={(e) => editor.pointer("move", e)}
        onPointerUp={(e) => editor.pointer("up", e)}
        onPointerCancel={(e) => editor.pointer("cancel", e)}
        onPointerLeave={(e) => editor.pointerLeave(e.pointerId)}
        onDoubleClick={(e) => editor.doubleClick(e)}
        onContextMenu={(e) => e.preventDefault()}
      />
      <EditingLayer />
      <CompactHidden hidden={compactLayout}>
        <Toolbar onImageTool={() => document.dispatchEvent(new Event(IMAGE_UPLOAD_EVENT))} />
      </CompactHidden>
      {!compactLayout && <CanvasFooter />}
      <CanvasImageFeed target={stored} onRender={requestPictureRender} />
      <ImageIntake isPanning={() => editor.isPanning()} />
      <LinkEditorHost />
      <GuideSettingsHost />
      {menu && <ContextMenu items={menu.items} at={menu.at} onClose={() => setMenu(null)} />}
    </div>
  );
}
