import type { Element } from "../../model";
import { normalizeRect } from "../../geometry/geometry";
import type { Point, Rect } from "../../geometry/viewport";
import { elementsInRect } from "./hitTest";

type State = { kind: "idle" } | { kind: "selecting"; start: Point; current: Point };

/** The rubber band: idle until started, selecting until ended or cancelled. */
export class DragSelect {
  private state: State = { kind: "idle" };

  start(p: Point): void {
    this.state = { kind: "selecting", start: p, current: p };
  }

  update(p: Point): void {
    if (this.state.kind === "selecting") this.state = { ...this.state, current: p };
  }

  isDragSelecting(): boolean {
    return this.state.kind === "selecting";
  }

  getSelectionRect(): Rect | null {
    return this.state.kind === "selecting" ? normalizeRect(this.state.start, this.state.current) : null;
  }

  /** The selection after release: caught ids added (Shift) or replacing it; null when no band ran. */
  end(elements: readonly Element[], selected: ReadonlySet<string>, shift: boolean): Set<string> | null {
    const r = this.getSelectionRect();
    this.state = { kind: "idle" };
    if (!r) return null;
    const caught = elementsInRect(elements, r);
    return shift ? new Set([...selected, ...caught]) : new Set(caught);
  }

  cancel(): void {
    this.state = { kind: "idle" };
  }
}
