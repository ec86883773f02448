import { itemBoxes, reorderTarget, TODO_PADDING, type ItemBox } from "./geometry";
import type { TodoElement } from "../../model/todo";
import type { Measure } from "../note/markup";

// Reordering a to-do's items by their grips: idle, then dragging one item.
// The items stay where they are while dragging; the canvas shows where the
// item would land, and the move is written once, on release.

type State =
  | { kind: "idle" }
  | { kind: "dragging"; todoId: string; from: number; boxes: ItemBox[]; startY: number; travel: number; x: number; width: number };

export interface ItemDragFeedback {
  todoId: string;
  /** The dragged item's band, for the tint. */
  band: { x: number; y: number; width: number; height: number };
  /** The landing line, when the item would move: y and its ends. */
  line: { y: number; x1: number; x2: number } | null;
}

export class TodoItemDrag {
  private state: State = { kind: "idle" };

  isDragging(): boolean {
    return this.state.kind === "dragging";
  }

  /** Starts with the item geometry at the press, kept for the whole drag. */
  start(todo: TodoElement, index: number, clientY: number, measure?: Measure): void {
    if (todo.items.length < 2 || index < 0 || index >= todo.items.length) return;
    this.state = { kind: "dragging", todoId: todo.id, from: index, boxes: itemBoxes(todo, measure), startY: clientY, travel: 0, x: todo.x, width: todo.width };
  }

  /** Screen travel is turned into board units, so the landing item follows the pointer at every zoom. */
  move(clientY: number, zoom: number): void {
    if (this.state.kind !== "dragging") return;
    this.state.travel = (clientY - this.state.startY) / (zoom > 0 ? zoom : 1);
  }

  target(): number | null {
    return this.state.kind === "dragging" ? reorderTarget(this.state.boxes, this.state.from, this.state.travel) : null;
  }

  /** Ends the drag: the move to make, or null when the item stays. */
  end(): { todoId: string; from: number; to: number } | null {
    const s = this.state;
    this.state = { kind: "idle" };
    if (s.kind !== "dragging") return null;
    const to = reorderTarget(s.boxes, s.from, s.travel);
    return to === s.from ? null : { todoId: s.todoId, from: s.from, to };
  }

  cancel(): void {
    this.state = { kind: "idle" };
  }

  feedback(): ItemDragFeedback | null {
    const s = this.state;
    if (s.kind !== "dragging") return null;
    const from = s.boxes[s.from];
    const to = reorderTarget(s.boxes, s.from, s.travel);
    const band = { x: s.x + 6, y: from.top, width: s.width - 12, height: from.height };
    if (to === s.from) return { todoId: s.todoId, band, line: null };
    const target = s.boxes[to];
    const y = to > s.from ? target.top + target.height + 4 : target.top - 4;
    return { todoId: s.todoId, band, line: { y, x1: s.x + TODO_PADDING, x2: s.x + s.width - TODO_PADDING } };
  }
}

/** The canvas's one item drag; its renderer draws the feedback. */
export const todoItemDrag = new TodoItemDrag();

export function drawItemDragFeedback(ctx: CanvasRenderingContext2D, f: ItemDragFeedback, primary: string, zoom: number): void {
  const px = 1 / zoom;
  ctx.save();
  ctx.globalAlpha = 0x20 / 255;
  ctx.fillStyle = primary;
  ctx.fillRect(f.band.x, f.band.y, f.band.width, f.band.height);
  ctx.restore();
  if (!f.line) return;
  ctx.save();
  ctx.strokeStyle = primary;
  ctx.fillStyle = primary;
  ctx.lineWidth = 2 * px;
  ctx.beginPath();
  ctx.moveTo(f.line.x1, f.line.y);
  ctx.lineTo(f.line.x2, f.line.y);
  ctx.stroke();
  for (const x of [f.line.x1, f.line.x2]) {
    ctx.beginPath();
    ctx.arc(x, f.line.y, 4 * px, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.restore();
}
