import type { Element } from "../../model";
import { toLocalFrame } from "../../geometry/geometry";
import { DragSelect } from "../selection/dragSelect";
import { getElementAtPosition, hitIndex } from "../selection/hitTest";
import { MoveInteraction } from "../transform/move";
import { getResizeCursor, getResizeHandle, ResizeInteraction, type ResizeHandle } from "../transform/resize";
import { canRotate, getRotationHandle, RotateInteraction } from "../transform/rotate";
import type { TransformHost } from "../transform/host";
import type { Point } from "../../geometry/viewport";
import { kindOf } from "../../elements/registry";
import { detachPatches, dropTargetFor, isOnDetachBadge } from "./columns";
import { buttonBit } from "./buttons";
import { traitsOf } from "../../model/traits";
import { StateNode } from "../editor/stateNode";

export const LONG_PRESS_MS = 500;
export const LONG_PRESS_SLOP_PX = 8;
export const SHIFT_CLICK_THRESHOLD_SQ = 16;
export const CLICK_TO_EDIT_MS = 300;
export const HANDLE_REACH_PX = 24;

export interface PointerInput {
  pointerId: number;
  clientX: number;
  clientY: number;
  button: number;
  buttons?: number;
  shiftKey: boolean;
  altKey: boolean;
  pointerType: string;
}

export interface RouterHost extends TransformHost {
  toBoard(clientX: number, clientY: number): Point;
  selectElements(ids: Iterable<string>): void;
  toggleSelection(id: string): void;
  deselectElement(id: string): void;
  deselectAll(): void;
  isReadOnly(): boolean;
  isSpaceHeld(): boolean;
  /** Pans the working viewport by a screen delta. */
  panBy(dx: number, dy: number): void;
  /** Writes the working viewport back to the store at once. */
  flushViewport(): void;
  setMousePosition(x: number, y: number, inViewport: boolean): void;
  requestRender(): void;
  setCursor(cursor: string): void;
  capture?(pointerId: number): void;
  release?(pointerId: number): void;
  openContextMenu?(target: Element | null, client: Point, board: Point): void;
  startEditing?(element: Element): void;
  /** Modes whose tools own the pointer (connector drawing, pen): the router leaves presses to them. */
  toolOwnsPointer?(): boolean;
  /** The connector tool and the endpoint editor of selected connectors. */
  connectors?: ConnectorRouting;
}

export interface ConnectorRouting {
  isDrawingMode(): boolean;
  press(p: Point): void;
  /** Offers a press to the handles of selected connectors; true when one was caught. */
  tryHandle(p: Point): boolean;
  move(p: Point): void;
  end(cancelled: boolean): void;
}

/**
 * One phase of the select tool. The press decides which phase runs; the
 * phase then takes the moves and the release.
 */
abstract class SelectState extends StateNode {
  constructor(
    id: string,
    protected readonly tool: PointerRouter,
  ) {
    super(id);
  }
  move(_ev: PointerInput, _p: Point): void {}
  release(_ev: PointerInput, _cancelled: boolean): void {}
}

class Idle extends SelectState {
  move(_ev: PointerInput, p: Point): void {
    const connectors = this.tool.host.connectors;
    if (connectors?.isDrawingMode()) connectors.move(p);
    this.tool.hover(p);
  }
}

class Panning extends SelectState {
  bySpace = false;
  last = { x: 0, y: 0 };
  onEnter(info?: unknown): void {
    const i = info as { bySpace: boolean; last: { x: number; y: number } };
    this.bySpace = i.bySpace;
    this.last = i.last;
  }
  move(ev: PointerInput): void {
    const host = this.tool.host;
    if (this.bySpace && !host.isSpaceHeld()) {
      this.tool.endPan();
      return;
    }
    host.panBy(ev.clientX - this.last.x, ev.clientY - this.last.y);
    this.last = { x: ev.clientX, y: ev.clientY };
  }
  release(): void {
    this.tool.host.flushViewport();
  }
}

class Resizing extends SelectState {
  move(ev: PointerInput, p: Point): void {
    this.tool.resize.updateResize(p, !ev.shiftKey, ev.shiftKey);
    this.tool.host.requestRender();
  }
  release(): void {
    this.tool.resize.endResize();
  }
}

class Rotating extends SelectState {
  move(ev: PointerInput, p: Point): void {
    this.tool.rotate.updateRotate(p, ev.shiftKey);
    this.tool.host.requestRender();
  }
  release(): void {
    this.tool.rotate.endRotate();
  }
}

class Dragging extends SelectState {
  moved = false;
  onEnter(): void {
    this.moved = false;
  }
  move(ev: PointerInput, p: Point): void {
    const t = this.tool;
    if (t.shiftClick) {
      const dx = ev.clientX - t.shiftClick.x;
      const dy = ev.clientY - t.shiftClick.y;
      if (dx * dx + dy * dy < SHIFT_CLICK_THRESHOLD_SQ) return;
      t.shiftClick = null;
    }
    t.cancelClickToEdit();
    t.move.updateDrag(p, ev.shiftKey);
    this.moved = true;
    // A composition grid snapping onto an image drops into no column.
    t.dropColumn = t.move.getSnapTarget() ? null : dropTargetFor(t.host.getElements(), t.move.movingIds(), p);
    t.host.requestRender();
  }
  release(ev: PointerInput, cancelled: boolean): void {
    const t = this.tool;
    t.move.endDrag(cancelled ? undefined : t.host.toBoard(ev.clientX, ev.clientY));
    t.dropColumn = null;
  }
}

class Brushing extends SelectState {
  move(_ev: PointerInput, p: Point): void {
    this.tool.band.update(p);
    this.tool.host.requestRender();
  }
  release(ev: PointerInput, cancelled: boolean): void {
    const t = this.tool;
    if (cancelled) t.band.cancel();
    else {
      const next = t.band.end(t.host.getElements(), t.host.getSelectedIds(), ev.shiftKey);
      if (next) t.host.selectElements(next);
    }
  }
}

class ConnectorHandle extends SelectState {
  move(_ev: PointerInput, p: Point): void {
    this.tool.host.connectors?.move(p);
  }
  release(_ev: PointerInput, cancelled: boolean): void {
    this.tool.host.connectors?.end(cancelled);
  }
}

export type SelectStateId = "idle" | "panning" | "rotating" | "resizing" | "dragging" | "rubber-band" | "connector-handle";

/**
 * The select tool: turns presses, moves and releases on the canvas into the
 * interaction that should run. Its phases (idle, panning, dragging, resizing,
 * rotating, the rubber band, a connector's handle) are the states below it;
 * the interactions do the work, the states only feed them.
 */
export class PointerRouter extends StateNode {
  readonly move: MoveInteraction;
  readonly resize: ResizeInteraction;
  readonly rotate: RotateInteraction;
  readonly band = new DragSelect();
  /** @internal */ shiftClick: { x: number; y: number; id: string } | null = null;
  private press: { x: number; y: number } | null = null;
  private longPress: ReturnType<typeof setTimeout> | null = null;
  private clickToEdit: ReturnType<typeof setTimeout> | null = null;
  private hoverHandle: ResizeHandle | null = null;
  private hoverRotation = false;
  private hoverBadge: Element | null = null;
  private hoverPlus = false;
  /** @internal */ dropColumn: Element | null = null;
  /** The button that started the running gesture; it ends when that button is no longer held. */
  private gestureButton = 0;

  constructor(readonly host: RouterHost) {
    super("select", []);
    // Leaving the tool mid-gesture (a shortcut changed the mode) lets the gesture end at its own release.
    this.restartsOnEnter = false;
    for (const c of [
      new Idle("idle", this),
      new Panning("panning", this),
      new Rotating("rotating", this),
      new Resizing("resizing", this),
      new Dragging("dragging", this),
      new Brushing("rubber-band", this),
      new ConnectorHandle("connector-handle", this),
    ])
      this.adopt(c);
    this.move = new MoveInteraction(host);
    this.resize = new ResizeInteraction(host);
    this.rotate = new RotateInteraction(host);
  }

  /** The phase that runs now. */
  get state(): SelectStateId {
    return (this.current?.id ?? "idle") as SelectStateId;
  }

  private phase(): SelectState {
    return this.current as SelectState;
  }

  /** The column a running drag would drop into, for the drop highlight. */
  dropTarget(): Element | null {
    return this.dropColumn;
  }

  /** The column child whose detach badge is under the pointer, for the badge's drawing. */
  detachBadgeHover(): Element | null {
    return this.hoverBadge;
  }

  private zoom(): number {
    return this.host.getZoom();
  }

  private selected(): Element[] {
    const ids = this.host.getSelectedIds();
    return this.host.getElements().filter((e) => ids.has(e.id));
  }

  /** A handle of a selected, unlocked element within reach of p, walking the hit order from the top. */
  findResizeHandle(p: Point, under: Element | null): { element: Element; handle: ResizeHandle } | null {
    if (this.host.isReadOnly()) return null;
    const ids = this.host.getSelectedIds();
    if (ids.size === 0) return null;
    const reach = HANDLE_REACH_PX / this.zoom();
    const coarse = this.host.isCoarsePointer?.() ?? false;
    for (const el of hitIndex(this.host.getElements()).ordered) {
      if (ids.has(el.id) && el.locked !== true && traitsOf(el).ownBox) {
        const q = toLocalFrame(p, { ...el, mirroredX: false, mirroredY: false });
        const near = q.x >= el.x - reach && q.x <= el.x + el.width + reach && q.y >= el.y - reach && q.y <= el.y + el.height + reach;
        if (near) {
          const handle = getResizeHandle(el, p, coarse);
          if (handle) return { element: el, handle };
        }
      }
      if (under && el.id === under.id && ids.has(el.id)) break;
    }
    return null;
  }

  private rotationTarget(p: Point): Element | null {
    if (this.host.isReadOnly()) return null;
    const sel = this.selected();
    if (sel.length !== 1 || !canRotate(sel[0])) return null;
    return getRotationHandle(sel[0], p, this.zoom(), this.host.isCoarsePointer?.() ?? false) ? sel[0] : null;
  }

  private cancelTimers(): void {
    if (this.longPress !== null) clearTimeout(this.longPress);
    this.longPress = null;
    this.cancelClickToEdit();
  }

  cancelClickToEdit(): void {
    if (this.clickToEdit !== null) clearTimeout(this.clickToEdit);
    this.clickToEdit = null;
  }

  pointerDown(ev: PointerInput): void {
    this.host.capture?.(ev.pointerId);
    this.cancelClickToEdit();
    this.hoverHandle = null;
    this.hoverRotation = false;
    this.press = { x: ev.clientX, y: ev.clientY };
    // Only the left and middle buttons start gestures; another button pressed meanwhile leaves a running one alone.
    if (ev.button === 0 || ev.button === 1) this.gestureButton = ev.button;
    const p = this.host.toBoard(ev.clientX, ev.clientY);
    if (ev.pointerType === "touch" || ev.pointerType === "pen") {
      this.longPress = setTimeout(() => this.onLongPress(ev, p), LONG_PRESS_MS);
    }
    if (ev.button === 1 || (ev.button === 0 && ((ev.shiftKey && ev.altKey) || this.host.isSpaceHeld()))) {
      this.transition("panning", { bySpace: ev.button === 0 && this.host.isSpaceHeld(), last: { x: ev.clientX, y: ev.clientY } });
      this.updateCursor();
      return;
    }
    if (ev.button === 2) {
      this.openMenuAt(ev, p);
      return;
    }
    if (ev.button !== 0) return;
    const readOnly = this.host.isReadOnly();
    if (!readOnly && this.host.connectors?.isDrawingMode()) {
      this.host.connectors.press(p);
      return;
    }
    if (!readOnly && this.host.toolOwnsPointer?.()) return;

    const rotating = this.rotationTarget(p);
    if (rotating) {
      this.rotate.startRotate(rotating, p);
      if (this.rotate.isRotating()) this.transition("rotating");
      this.updateCursor();
      return;
    }

    if (!readOnly && this.host.connectors?.tryHandle(p)) {
      this.transition("connector-handle");
      this.host.requestRender();
      return;
    }

    const under = getElementAtPosition(this.host.getElements(), p, this.zoom());
    const handle = this.findResizeHandle(p, under);
    if (handle) {
      this.resize.startResize(handle.element.id, p, handle.handle);
      if (this.resize.isResizing()) {
        this.transition("resizing");
        this.hoverHandle = handle.handle;
        this.updateCursor();
        return;
      }
    }

    if (under) {
      if (!readOnly && isOnDetachBadge(under, p, this.zoom())) {
        const patches = detachPatches(this.host.getElements(), under.id);
        if (patches.size > 0) this.host.updateElements(patches);
        this.hoverBadge = null;
        this.host.requestRender();
        this.updateCursor();
        return;
      }
      const selected = this.host.getSelectedIds();
      const movable = !readOnly && traitsOf(under).ownBox;
      if (ev.shiftKey) {
        if (selected.has(under.id) && movable) {
          this.move.startDrag(p, under.id);
          this.shiftClick = { x: ev.clientX, y: ev.clientY, id: under.id };
          this.enterDragging();
        } else {
          const wasSelected = selected.has(under.id);
          this.host.toggleSelection(under.id);
          if (movable && !wasSelected) {
            this.move.startDrag(p, under.id, [...this.host.getSelectedIds()]);
            this.enterDragging();
          }
        }
      } else {
        if (selected.has(under.id)) {
          if (!readOnly && selected.size === 1) this.armClickToEdit(under);
        } else {
          this.host.selectElements([under.id]);
        }
        if (movable) {
          this.move.startDrag(p, under.id);
          this.enterDragging();
        }
      }
      this.host.requestRender();
      this.updateCursor();
      return;
    }

    if (!ev.shiftKey) this.host.deselectAll();
    this.band.start(p);
    this.transition("rubber-band");
    this.host.requestRender();
  }

  private enterDragging(): void {
    this.transition("dragging");
  }

  private armClickToEdit(el: Element): void {
    if (!this.host.startEditing) return;
    this.clickToEdit = setTimeout(() => {
      this.clickToEdit = null;
      const current = this.host.getElements().find((e) => e.id === el.id);
      if (current && current.locked !== true && kindOf(current).editsOnSecondPress) {
        this.host.startEditing?.(current);
      }
    }, CLICK_TO_EDIT_MS);
  }

  private openMenuAt(ev: PointerInput, p: Point): void {
    // The webview may send no release for the press that opened a context
    // menu, so a capture kept here would never end and every later click
    // would land on the canvas instead of the menu.
    this.host.release?.(ev.pointerId);
    const under = getElementAtPosition(this.host.getElements(), p, this.zoom());
    if (under && !this.host.getSelectedIds().has(under.id)) this.host.selectElements([...this.host.getSelectedIds(), under.id]);
    this.host.openContextMenu?.(under, { x: ev.clientX, y: ev.clientY }, p);
  }

  private onLongPress(ev: PointerInput, p: Point): void {
    this.longPress = null;
    const under = getElementAtPosition(this.host.getElements(), p, this.zoom());
    if (!under) return;
    if (this.move.isDragging()) this.move.endDrag();
    this.cancelClickToEdit();
    this.transition("idle");
    this.host.release?.(ev.pointerId);
    this.host.openContextMenu?.(under, { x: ev.clientX, y: ev.clientY }, p);
  }

  pointerMove(ev: PointerInput): void {
    const p = this.host.toBoard(ev.clientX, ev.clientY);
    this.host.setMousePosition(p.x, p.y, true);
    if (this.press && this.longPress !== null) {
      if (Math.hypot(ev.clientX - this.press.x, ev.clientY - this.press.y) > LONG_PRESS_SLOP_PX) {
        clearTimeout(this.longPress);
        this.longPress = null;
      }
    }
    // A gesture whose button is up has lost its release: it ends here, as the release would have ended it.
    if (this.state !== "idle" && ev.buttons !== undefined && (ev.buttons & buttonBit(this.gestureButton)) === 0) {
      this.pointerUp({ ...ev, button: this.gestureButton });
      return;
    }
    this.phase().move(ev, p);
  }

  /** @internal */ hover(p: Point): void {
    const before = this.hoverBadge;
    if (this.host.isReadOnly()) {
      this.hoverHandle = null;
      this.hoverRotation = false;
      this.hoverBadge = null;
      this.hoverPlus = false;
    } else {
      this.hoverRotation = this.rotationTarget(p) !== null;
      const elements = this.host.getElements();
      const under = this.hoverRotation ? null : getElementAtPosition(elements, p, this.zoom());
      this.hoverHandle = this.hoverRotation ? null : (this.findResizeHandle(p, under)?.handle ?? null);
      this.hoverBadge = under && isOnDetachBadge(under, p, this.zoom()) ? under : null;
      this.hoverPlus = elements.some((e) => e.locked !== true && kindOf(e).onAddButton?.(e, p, this.zoom()) === true);
    }
    if (this.hoverBadge?.id !== before?.id) this.host.requestRender();
    this.updateCursor();
  }

  pointerUp(ev: PointerInput, cancelled = false): void {
    this.host.release?.(ev.pointerId);
    if (this.longPress !== null) clearTimeout(this.longPress);
    this.longPress = null;
    const shiftClick = this.shiftClick;
    this.shiftClick = null;
    const phase = this.phase();
    this.transition("idle");
    phase.release(ev, cancelled);
    if (!cancelled && shiftClick) this.host.deselectElement(shiftClick.id);
    this.press = null;
    this.host.requestRender();
    this.updateCursor();
  }

  pointerCancel(ev: PointerInput): void {
    this.pointerUp(ev, true);
  }

  pointerLeave(): void {
    this.host.setMousePosition(0, 0, false);
  }

  /** A second finger took over: drop whatever ran, without its side effects. */
  abort(): void {
    this.cancelTimers();
    if (this.move.isDragging()) this.move.endDrag();
    this.resize.endResize();
    this.rotate.endRotate();
    this.band.cancel();
    this.host.connectors?.end(true);
    this.shiftClick = null;
    this.dropColumn = null;
    this.transition("idle");
  }

  /** @internal */ endPan(): void {
    this.transition("idle");
    this.host.flushViewport();
    this.updateCursor();
  }

  dispose(): void {
    this.cancelTimers();
  }

  cursor(): string {
    const mode = this.state;
    if (this.host.toolOwnsPointer?.()) return "crosshair";
    if (mode === "panning") return "grabbing";
    if (this.host.isSpaceHeld()) return "grab";
    if (mode === "rotating" || this.hoverRotation) return "alias";
    const handle = mode === "resizing" ? this.resize.activeHandle() : this.hoverHandle;
    if (handle) return getResizeCursor(handle);
    if (mode === "dragging") return "move";
    if (mode === "idle" && (this.hoverBadge || this.hoverPlus)) return "pointer";
    return "default";
  }

  updateCursor(): void {
    this.host.setCursor(this.cursor());
  }
}
