import { sanitizeDrawing, type DrawingElement, type DrawingStroke } from "../../model/drawing";
import { fitStroke, type Sample } from "./fitStroke";

// The pen as a state machine: idle, or stroking with one pointer. The ink is
// fixed at the press, so changing the pen mid-stroke never alters that stroke.

export const SAMPLE_SPACING_PX = 2;
export const FIT_TOLERANCE_PX = 0.75;

export interface Ink {
  color: string;
  width: number;
  alpha: number;
}

export interface PenHost {
  zoom(): number;
  editable(): boolean;
  ink(): Ink;
  /** Adds the finished drawing (and closes the undo step). */
  commit(drawing: Record<string, unknown>): void;
  leaveMode(): void;
  requestRender(): void;
}

export type PenState = { kind: "idle" } | { kind: "stroking"; pointerId: number; samples: Sample[]; ink: Ink };

export interface PenPreview {
  samples: readonly Sample[];
  ink: Ink;
}

/** The drawing element for one fitted stroke, or null when the stroke cannot be kept. */
export function drawingFromStroke(ink: Ink, points: readonly number[], id: string, zIndex: number): Record<string, unknown> | null {
  if (points.length < 2) return null;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i + 1 < points.length; i += 2) {
    minX = Math.min(minX, points[i]);
    maxX = Math.max(maxX, points[i]);
    minY = Math.min(minY, points[i + 1]);
    maxY = Math.max(maxY, points[i + 1]);
  }
  const half = ink.width / 2;
  const x = minX - half;
  const y = minY - half;
  const width = maxX - minX + ink.width;
  const height = maxY - minY + ink.width;
  const local = points.map((v, i) => (i % 2 === 0 ? v - x : v - y));
  const stroke: DrawingStroke = { color: ink.color, width: ink.width, points: local, ...(ink.alpha < 1 ? { alpha: ink.alpha } : {}) };
  const raw = { id, type: "drawing", x, y, width, height, rotation: 0, zIndex, strokes: [stroke], viewWidth: width, viewHeight: height } as DrawingElement;
  const clean = sanitizeDrawing(raw);
  return clean.strokes.length > 0 ? (clean as unknown as Record<string, unknown>) : null;
}

export class PenTool {
  state: PenState = { kind: "idle" };

  constructor(
    private readonly host: PenHost,
    private readonly ids: { id(): string; zIndex(): number },
  ) {}

  isStroking(pointerId?: number): boolean {
    return this.state.kind === "stroking" && (pointerId === undefined || this.state.pointerId === pointerId);
  }

  getPreview(): PenPreview | null {
    return this.state.kind === "stroking" ? { samples: this.state.samples, ink: this.state.ink } : null;
  }

  pointerDown(x: number, y: number, pointerId: number, button = 0): void {
    if (!this.host.editable() || button !== 0) return;
    if (this.state.kind === "stroking") {
      // A second press while drawing means the stroke went wrong: drop it.
      this.abort();
      return;
    }
    this.state = { kind: "stroking", pointerId, samples: [{ x, y }], ink: { ...this.host.ink() } };
    this.host.requestRender();
  }

  /** `points` may hold the coalesced positions of one move, oldest first; `buttons` 0 means the button was released unseen. */
  pointerMove(points: readonly Sample[], pointerId: number, buttons = 1): void {
    const s = this.state;
    if (s.kind !== "stroking" || s.pointerId !== pointerId) return;
    if (buttons === 0) {
      this.abort();
      return;
    }
    const spacing = SAMPLE_SPACING_PX / this.host.zoom();
    let added = false;
    for (const p of points) {
      const last = s.samples[s.samples.length - 1];
      if (Math.hypot(p.x - last.x, p.y - last.y) >= spacing) {
        s.samples.push({ x: p.x, y: p.y });
        added = true;
      }
    }
    if (added) this.host.requestRender();
  }

  pointerUp(x: number, y: number, pointerId: number): void {
    const s = this.state;
    if (s.kind !== "stroking" || s.pointerId !== pointerId) return;
    // The board may have become view-only while the stroke ran (a share changed): nothing is made then.
    if (!this.host.editable()) {
      this.abort();
      return;
    }
    const last = s.samples[s.samples.length - 1];
    if (last.x !== x || last.y !== y) s.samples.push({ x, y });
    this.state = { kind: "idle" };
    const points = fitStroke(s.samples, FIT_TOLERANCE_PX / this.host.zoom());
    const drawing = drawingFromStroke(s.ink, points, this.ids.id(), this.ids.zIndex());
    if (drawing) this.host.commit(drawing);
    this.host.requestRender();
  }

  pointerCancel(pointerId: number): void {
    if (this.isStroking(pointerId)) this.abort();
  }

  /** Escape: drops the stroke in progress, or leaves the pen when there is none. */
  cancel(): void {
    if (this.state.kind === "stroking") this.abort();
    else this.host.leaveMode();
  }

  abort(): void {
    this.state = { kind: "idle" };
    this.host.requestRender();
  }
}
