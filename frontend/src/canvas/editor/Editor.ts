import { useBoardStore } from "../../boards/boardStore";
import { ConnectorController } from "../../elements/connector/controller";
import { PenTool } from "../../elements/drawing/penTool";
import { themePenColor, usePenStore } from "../../elements/drawing/penSettings";
import { contentHeightOf } from "../../elements/registry";
import { useEditingStore } from "../../elements/editing/editingStore";
import { kindOf } from "../../elements/registry";
import type { ThemeName } from "../../draw/theme";
import { screenToBoard, type Point, type ViewState } from "../../geometry/viewport";
import { HISTORY_FLUSH_EVENT } from "../../history/recorder";
import { newElementId, nextZIndex, type Element, type ElementPatch } from "../../model";
import { recordMiddlePress } from "../../ui/middleClick";
import type { MenuItem } from "../../draw/menuItems";
import { isEditable } from "../editorActions";
import { pickImagesAt } from "../ImageIntake";
import { editOnDoubleClick, editOnSecondPress, moveForEditing, pressForEditing, releaseForEditing } from "../pointer/canvasHooks";
import { PointerButtons, type PointerPhase } from "../pointer/buttons";
import { PointerRouter, type RouterHost } from "../pointer/router";
import { getElementAtPosition } from "../selection/hitTest";
import { PinchTracker } from "../viewport/pinch";
import { StateNode } from "./stateNode";
import { ConnectorTool, PenToolNode, routerInput, toolForMode, type CanvasTool, type ToolPointer } from "./tools";

/** What the editor needs of the canvas that mounts it. */
export interface EditorHost {
  canvas(): HTMLCanvasElement | null;
  /** The working view, which gestures change before the store hears of it. */
  view(): ViewState;
  /** Pans by a screen delta and zooms by a factor about a point of the canvas. */
  step(dx: number, dy: number, factor: number, pointer: Point): void;
  /** Writes the working view back to the store at once. */
  flushViewport(): void;
  /** Draws the scene again. */
  requestRender(): void;
  /** Draws what a running interaction shows over the scene; `interacting` while a gesture runs. */
  requestInteractionFrame(interacting: boolean): void;
  /** Opens the context menu of an element, or of the canvas for null. */
  openContextMenu(target: Element | null, client: Point, board: Point): void;
  /** Shows a menu of items at a client point. */
  showMenu(items: MenuItem[], at: Point): void;
  theme(): ThemeName;
}

/** A DOM pointer event, as far as the editor reads it. */
export type DomPointerEvent = Pick<PointerEvent, "pointerId" | "clientX" | "clientY" | "button" | "buttons" | "shiftKey" | "altKey" | "pointerType"> & {
  nativeEvent?: { getCoalescedEvents?(): { clientX: number; clientY: number }[] };
};

const board = () => useBoardStore.getState();

/** The select tool: element editing's own presses first (add buttons, item grips, checkboxes, colour picking), then the router. */
class SelectInput implements CanvasTool {
  constructor(
    private readonly router: PointerRouter,
    private readonly editing: (e: ToolPointer) => boolean,
  ) {}
  down(e: ToolPointer): void {
    if (e.button === 0 && this.editing(e)) return;
    this.router.pointerDown(routerInput(e));
  }
  move(e: ToolPointer): void {
    this.router.pointerMove(routerInput(e));
  }
  up(e: ToolPointer, cancelled: boolean): void {
    if (cancelled) this.router.pointerCancel(routerInput(e));
    else this.router.pointerUp(routerInput(e));
  }
}

/** The tools, one of which is on at a time, chosen by the canvas mode. */
class ToolTree extends StateNode {
  constructor(
    readonly select: PointerRouter,
    readonly connector: ConnectorTool,
    readonly pen: PenToolNode,
  ) {
    super("tools", [select, connector, pen]);
  }
}

/**
 * The board canvas's editor: it owns the tree of tools and routes the
 * canvas's pointer and keyboard input to the tool that is on. It lives
 * outside React; the canvas component creates it, hands it its DOM events
 * and draws what it shows.
 */
export class Editor {
  readonly router: PointerRouter;
  readonly pen: PenTool;
  readonly connectors: ConnectorController;
  readonly tools: ToolTree;
  private readonly inputs: Record<"select" | "connector" | "pen", CanvasTool>;
  private readonly buttons = new PointerButtons();
  // Touch pointers: two fingers make a pinch and cancel what one finger started.
  private readonly touches = new Map<number, Point>();
  private readonly pinch = new PinchTracker();
  private selectionAtFirstTouch: ReadonlySet<string> | null = null;
  private spaceHeld = false;

  constructor(private readonly host: EditorHost) {
    this.pen = new PenTool(
      {
        zoom: () => host.view().zoom,
        editable: () => isEditable(),
        ink: () => {
          const pen = usePenStore.getState();
          return { color: pen.color ?? themePenColor(host.theme()), width: pen.width, alpha: pen.alpha };
        },
        commit: (drawing) => {
          board().addElement(drawing);
          document.dispatchEvent(new Event(HISTORY_FLUSH_EVENT));
        },
        leaveMode: () => {
          if (board().canvasMode === "pen-drawing") board().togglePenMode();
        },
        requestRender: () => host.requestRender(),
      },
      { id: newElementId, zIndex: () => nextZIndex(board().elements) },
    );
    this.connectors = new ConnectorController({
      zoom: () => host.view().zoom,
      editable: () => isEditable(),
      requestRender: () => host.requestRender(),
    });
    this.router = new PointerRouter(this.routerHost());
    this.tools = new ToolTree(this.router, new ConnectorTool(this.router, this.connectors), new PenToolNode(this.router, this.pen, (id) => this.capture(id)));
    this.inputs = { select: new SelectInput(this.router, (e) => this.pressForEditing(e)), connector: this.tools.connector, pen: this.tools.pen };
    this.syncTool();
  }

  /** The active path of the tool tree, as "select.dragging" or "pen.drawing". */
  state(): string {
    this.syncTool();
    return this.tools.path();
  }

  private syncTool(): void {
    const want = toolForMode(board().canvasMode);
    if (this.tools.current?.id !== want) this.tools.transition(want);
  }

  private rect(): DOMRect {
    return this.host.canvas()?.getBoundingClientRect() ?? new DOMRect(0, 0, 0, 0);
  }

  private toBoard(x: number, y: number): Point {
    return screenToBoard(x, y, this.host.view(), this.rect());
  }

  private capture(id: number): void {
    try {
      this.host.canvas()?.setPointerCapture(id);
    } catch {
      // The pointer may already be gone.
    }
  }

  releaseCapture(id: number): void {
    const canvas = this.host.canvas();
    try {
      if (canvas?.hasPointerCapture?.(id) !== false) canvas?.releasePointerCapture(id);
    } catch {
      // Nothing to release.
    }
  }

  private routerHost(): RouterHost {
    const host = this.host;
    return {
      getElements: () => board().elements,
      getSelectedIds: () => board().selection.selectedIds,
      updateElements: (patches: ReadonlyMap<string, ElementPatch>) => board().updateElements(patches),
      getGrid: () => board().grid,
      getZoom: () => host.view().zoom,
      isCoarsePointer: () => typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches,
      // Notes and to-dos never get shorter than their text needs, measured with the canvas's own fonts.
      contentHeight: (el, width) => contentHeightOf(el, width, host.canvas()?.getContext("2d") ?? undefined),
      toBoard: (x, y) => this.toBoard(x, y),
      selectElements: (ids) => board().selectElements(ids),
      toggleSelection: (id) => board().toggleSelection(id),
      deselectElement: (id) => board().deselectElement(id),
      deselectAll: () => board().deselectAll(),
      isReadOnly: () => !isEditable(),
      startEditing: (el) => editOnSecondPress(el, !isEditable()),
      isSpaceHeld: () => this.spaceHeld,
      panBy: (dx, dy) => host.step(dx, dy, 1, { x: 0, y: 0 }),
      flushViewport: () => host.flushViewport(),
      setMousePosition: (x, y, inside) => board().setMousePosition(x, y, inside),
      requestRender: () => host.requestInteractionFrame(this.router.state !== "idle"),
      setCursor: (c) => {
        const canvas = host.canvas();
        if (canvas) canvas.style.cursor = c;
      },
      capture: (id) => this.capture(id),
      release: (id) => this.releaseCapture(id),
      openContextMenu: (target, client, at) => host.openContextMenu(target, client, at),
      connectors: this.connectors,
      toolOwnsPointer: () => board().canvasMode !== "default" || useEditingStore.getState().colorPickingTarget !== null,
    };
  }

  private measure(): (t: string) => number {
    const ctx = this.host.canvas()?.getContext("2d");
    return (t: string) => {
      if (!ctx) return t.length * 16 * 0.6;
      ctx.font = "normal 400 16px Inter, sans-serif";
      return ctx.measureText(t).width;
    };
  }

  private pressForEditing(e: ToolPointer): boolean {
    const taken = pressForEditing({
      canvas: this.host.canvas(),
      clientX: e.clientX,
      clientY: e.clientY,
      pointerId: e.pointerId,
      p: e.p,
      zoom: this.host.view().zoom,
      editable: isEditable(),
      measure: this.measure(),
      openMenu: (items, at) => {
        // The menu takes the clicks from here on: the canvas keeps no capture.
        this.releaseCapture(e.pointerId);
        this.host.showMenu(items, at);
      },
    });
    if (taken) this.host.requestRender();
    return taken;
  }

  private toolPointer(e: DomPointerEvent, button: number): ToolPointer {
    const r = this.rect();
    const view = this.host.view();
    return {
      pointerId: e.pointerId,
      clientX: e.clientX,
      clientY: e.clientY,
      button,
      buttons: e.buttons,
      shiftKey: e.shiftKey,
      altKey: e.altKey,
      pointerType: e.pointerType,
      p: screenToBoard(e.clientX, e.clientY, view, r),
      coalesced: () => {
        const native = e.nativeEvent;
        const events = typeof native?.getCoalescedEvents === "function" ? native.getCoalescedEvents() : [];
        return events.map((ev) => screenToBoard(ev.clientX, ev.clientY, view, r));
      },
    };
  }

  private input(): CanvasTool {
    this.syncTool();
    return this.inputs[this.tools.current!.id as keyof Editor["inputs"]];
  }

  /**
   * A pointer event on the canvas. Presses and releases are read from the
   * buttons a pointer holds: a press while another button is held arrives as
   * a move (see PointerButtons).
   */
  pointer(phase: PointerPhase, e: DomPointerEvent): void {
    for (const st of this.buttons.next(phase, e)) {
      if (st.phase === "down") this.pressAt(e, st.button);
      else if (st.phase === "move") this.moveAt(e);
      else this.endAt(e, st.phase === "cancel", st.button);
    }
  }

  pointerLeave(pointerId: number): void {
    this.buttons.forget(pointerId);
    this.router.pointerLeave();
  }

  private pressAt(e: DomPointerEvent, button: number): void {
    this.host.canvas()?.focus();
    if (button === 1) recordMiddlePress();
    if (e.pointerType === "touch") {
      if (this.touches.size === 0) this.selectionAtFirstTouch = board().selection.selectedIds;
      this.touches.set(e.pointerId, { x: e.clientX, y: e.clientY });
      if (this.touches.size === 2) {
        this.router.abort();
        if (this.selectionAtFirstTouch) board().selectElements(this.selectionAtFirstTouch);
        const [a, b] = [...this.touches.values()];
        this.pinch.begin(a, b);
        return;
      }
      if (this.touches.size > 2) {
        this.pinch.end();
        return;
      }
    }
    this.input().down(this.toolPointer(e, button));
  }

  private moveAt(e: DomPointerEvent): void {
    if (e.pointerType === "touch" && this.touches.has(e.pointerId)) {
      this.touches.set(e.pointerId, { x: e.clientX, y: e.clientY });
      if (this.pinch.active) {
        if (this.touches.size !== 2) return;
        const [a, b] = [...this.touches.values()];
        const st = this.pinch.move(a, b);
        if (st) {
          const r = this.rect();
          this.host.step(st.dx, st.dy, st.factor, { x: st.centre.x - r.left, y: st.centre.y - r.top });
        }
        return;
      }
    }
    if (moveForEditing(e.clientY, this.host.view().zoom)) {
      this.host.requestRender();
      return;
    }
    // A stroke keeps its pointer whatever the mode became meanwhile.
    const pointer = this.toolPointer(e, e.button);
    if (this.pen.isStroking(e.pointerId)) this.tools.pen.move(pointer);
    else this.input().move(pointer);
  }

  private endAt(e: DomPointerEvent, cancelled: boolean, button: number): void {
    if (e.pointerType === "touch") {
      this.touches.delete(e.pointerId);
      if (this.pinch.active) {
        if (this.touches.size < 2) {
          this.pinch.end();
          this.host.flushViewport();
        }
        return;
      }
    }
    if (releaseForEditing(cancelled, { x: e.clientX, y: e.clientY })) {
      this.host.requestRender();
      return;
    }
    const pointer = this.toolPointer(e, button);
    if (this.pen.isStroking(e.pointerId)) {
      this.tools.pen.up(pointer, cancelled);
      return;
    }
    this.input().up(pointer, cancelled);
    this.host.flushViewport();
  }

  /** A double-click: the kind's own answer (a link is followed), else its editor; on empty canvas, images there. */
  doubleClick(e: Pick<MouseEvent, "clientX" | "clientY">): void {
    this.router.cancelClickToEdit();
    const s = board();
    if (!s.currentBoard) return;
    const view = this.host.view();
    const p = screenToBoard(e.clientX, e.clientY, view, this.rect());
    const el = getElementAtPosition(s.elements, p, view.zoom);
    if (!el) {
      // An empty spot: the chosen images go where the user double-clicked.
      if (isEditable() && s.canvasMode === "default") pickImagesAt(p);
      return;
    }
    if (el.locked === true) return;
    if (kindOf(el).doubleClick?.(el, { elements: s.elements, p, zoom: view.zoom, editable: isEditable(), clientY: e.clientY, capture: () => {} })) return;
    editOnDoubleClick(el, p, !isEditable());
  }

  /** Follows the keyboard (Space for panning) and the board (the connector tool's state) while mounted; answers the detach. */
  attach(canvas: HTMLCanvasElement): () => void {
    // The connector machine hears Escape first (it drops a started line); the tree then follows it.
    const detachConnectors = this.connectors.attach();
    const typing = (t: EventTarget | null) =>
      t instanceof HTMLElement && (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || t.isContentEditable);
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.code === "Space" && !typing(e.target)) {
        if (!this.spaceHeld) {
          this.spaceHeld = true;
          this.router.updateCursor();
        }
        // Keep the page from scrolling, but let a focused button still be pressed with Space.
        if (e.target === document.body || e.target === canvas) e.preventDefault();
      }
      this.tools.connector.sync();
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.code === "Space") {
        this.spaceHeld = false;
        this.router.updateCursor();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("keyup", onKeyUp);
    // The tree follows the mode however it changes (toolbar, shortcut, a finished line).
    const unsubscribe = useBoardStore.subscribe((s, prev) => {
      if (s.canvasMode !== prev.canvasMode) this.syncTool();
      this.tools.connector.sync();
    });
    return () => {
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("keyup", onKeyUp);
      detachConnectors();
      unsubscribe();
    };
  }

  /** Whether two fingers are on the canvas, so that a pinch, not WebKit's gesture, zooms. */
  hasPinch(): boolean {
    return this.touches.size >= 2;
  }

  /** Whether a pan runs, for the image drop's own gesture check. */
  isPanning(): boolean {
    return this.router.state === "panning";
  }

  dispose(): void {
    this.router.dispose();
  }
}
