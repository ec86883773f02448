import type { CanvasMode } from "../../host/boardHost";
import type { ConnectorController } from "../../elements/connector/controller";
import type { PenTool } from "../../elements/drawing/penTool";
import type { Point } from "../../geometry/viewport";
import type { PointerRouter } from "../pointer/router";
import { StateNode } from "./stateNode";

/** A pointer event as the tools take it: the DOM event's fields, the button the press or release is for. */
export interface ToolPointer {
  pointerId: number;
  clientX: number;
  clientY: number;
  button: number;
  buttons: number;
  shiftKey: boolean;
  altKey: boolean;
  pointerType: string;
  /** The board point under the pointer. */
  p: Point;
  /** The board points of the positions the browser coalesced into this move, oldest first. */
  coalesced(): Point[];
}

/** What every tool answers: presses, moves and releases on the canvas. */
export interface CanvasTool {
  down(e: ToolPointer): void;
  move(e: ToolPointer): void;
  up(e: ToolPointer, cancelled: boolean): void;
}

/** The router's form of a pointer event. */
export function routerInput(e: ToolPointer) {
  return { pointerId: e.pointerId, clientX: e.clientX, clientY: e.clientY, button: e.button, buttons: e.buttons, shiftKey: e.shiftKey, altKey: e.altKey, pointerType: e.pointerType };
}

/**
 * The connector tool: idle until the first press sets the start, pointing
 * until the second press adds the line. Panning, menus and long presses run
 * as in the select tool, whose router hands the primary press to the
 * connector machine while this tool is on.
 */
export class ConnectorTool extends StateNode implements CanvasTool {
  constructor(
    private readonly router: PointerRouter,
    private readonly connectors: ConnectorController,
  ) {
    super("connector", [new StateNode("idle"), new StateNode("pointing")]);
  }

  /** Follows the connector machine: pointing while a line is started. */
  sync(): void {
    const want = this.connectors.draw.drawing ? "pointing" : "idle";
    if (this.current?.id !== want) this.transition(want);
  }

  onEnter(): void {
    this.sync();
  }

  down(e: ToolPointer): void {
    this.router.pointerDown(routerInput(e));
    this.sync();
  }

  move(e: ToolPointer): void {
    this.router.pointerMove(routerInput(e));
  }

  up(e: ToolPointer, cancelled: boolean): void {
    if (cancelled) this.router.pointerCancel(routerInput(e));
    else this.router.pointerUp(routerInput(e));
    this.sync();
  }
}

/**
 * The pen: idle, or drawing one stroke with one pointer. Touch pans and
 * pinches as everywhere; other presses go to the select tool's gestures
 * (panning, menus), which leave the selection alone while the pen is on.
 */
export class PenToolNode extends StateNode implements CanvasTool {
  constructor(
    private readonly router: PointerRouter,
    private readonly pen: PenTool,
    private readonly capture: (pointerId: number) => void,
  ) {
    super("pen", [new StateNode("idle"), new StateNode("drawing")]);
  }

  sync(): void {
    const want = this.pen.isStroking() ? "drawing" : "idle";
    if (this.current?.id !== want) this.transition(want);
  }

  down(e: ToolPointer): void {
    if (e.pointerType !== "touch" && (e.button === 0 || this.pen.isStroking())) {
      this.pen.pointerDown(e.p.x, e.p.y, e.pointerId, e.button);
      if (this.pen.isStroking(e.pointerId)) this.capture(e.pointerId);
    } else this.router.pointerDown(routerInput(e));
    this.sync();
  }

  move(e: ToolPointer): void {
    if (this.pen.isStroking(e.pointerId)) {
      const points = e.coalesced();
      this.pen.pointerMove(points.length > 0 ? points : [e.p], e.pointerId, e.buttons);
    } else this.router.pointerMove(routerInput(e));
    this.sync();
  }

  up(e: ToolPointer, cancelled: boolean): void {
    if (this.pen.isStroking(e.pointerId)) {
      if (cancelled) this.pen.pointerCancel(e.pointerId);
      else this.pen.pointerUp(e.p.x, e.p.y, e.pointerId);
    } else if (cancelled) this.router.pointerCancel(routerInput(e));
    else this.router.pointerUp(routerInput(e));
    this.sync();
  }
}

/** The tool each canvas mode turns on. */
export function toolForMode(mode: CanvasMode): "select" | "connector" | "pen" {
  return mode === "connector-drawing" ? "connector" : mode === "pen-drawing" ? "pen" : "select";
}
