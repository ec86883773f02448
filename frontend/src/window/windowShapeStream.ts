import { createBridgedLogger } from "../logging/logger";
import { compactBarRect } from "./compactBarRect";
import { overlayRects } from "./overlayRects";
import { windowCommands, type PageRect, type WindowCommands } from "./windowCommands";

const logger = createBridgedLogger({ module: "WindowShape" });

export interface CanvasOffset {
  left: number;
  top: number;
}

export interface FrameScheduler {
  request(fn: () => void): number;
  cancel(id: number): void;
}

const animationFrames: FrameScheduler = {
  request: (fn) => requestAnimationFrame(fn),
  cancel: (id) => cancelAnimationFrame(id),
};

/**
 * The stream of window shapes in shape see-through mode. The canvas reports
 * after every frame; at most one shape goes out per animation frame, the
 * compact bar first, the overlays on show (notifications, tooltips, menus,
 * dialogs) last, and an unchanged shape is not sent again.
 *
 * One request is in flight at a time and the newest wanted shape follows it:
 * the shape carries no sequence number, so two requests racing each other
 * could leave the window cut after see-through has ended.
 */
export class WindowShapeStream {
  private latest: PageRect[] | null = null;
  private frame: number | null = null;
  /** The JSON text of the shape last sent (or being sent); null when unknown. */
  private lastText: string | null = null;
  private inFlight = false;
  private wanted: { rects: PageRect[] | null; text: string } | null = null;

  constructor(
    private readonly commands: Pick<WindowCommands, "setWindowShape"> = windowCommands,
    private readonly frames: FrameScheduler = animationFrames,
    private readonly barRect: () => PageRect | null = compactBarRect,
    private readonly overlays: () => PageRect[] = overlayRects,
  ) {}

  /** The canvas's rectangles (canvas pixels) after a frame, with the canvas's place on the page. */
  report(rects: readonly PageRect[], canvas: CanvasOffset): void {
    this.latest = rects.map((r) => ({ x: r.x + canvas.left, y: r.y + canvas.top, width: r.width, height: r.height }));
    this.schedule();
  }

  /** Something besides the canvas moved (the compact bar changed size, an overlay came or went): the shape is sent again if it changed. */
  refresh(): void {
    this.schedule();
  }

  /** See-through ended (or the page starts): the whole window again. */
  stop(): void {
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
    this.latest = null;
    this.send(null);
  }

  private schedule(): void {
    if (this.frame !== null || this.latest === null) return;
    this.frame = this.frames.request(() => {
      this.frame = null;
      if (this.latest === null) return;
      const bar = this.barRect();
      this.send([...(bar ? [bar] : []), ...this.latest, ...this.overlays()]);
    });
  }

  private send(rects: PageRect[] | null): void {
    this.wanted = { rects, text: JSON.stringify(rects) };
    this.pump();
  }

  private pump(): void {
    if (this.inFlight || this.wanted === null) return;
    const { rects, text } = this.wanted;
    this.wanted = null;
    if (text === this.lastText) return;
    this.lastText = text;
    this.inFlight = true;
    this.commands
      .setWindowShape(rects)
      .catch((error: unknown) => {
        // Forgotten, so the next update goes out even if it is the same.
        if (this.lastText === text) this.lastText = null;
        logger.warn("Could not cut the window to the board", error);
      })
      .finally(() => {
        this.inFlight = false;
        this.pump();
      });
  }
}
