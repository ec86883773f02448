import type { ColumnElement, Element, ElementPatch } from "../../model";
import { rotatedBounds } from "../../geometry/geometry";
import { compositionSnapPatch, snapToGrid, startCompositionSnap, type CompositionSnapState } from "../grid/snapping";
import type { Point } from "../../geometry/viewport";
import type { TransformHost } from "./host";
import { traitsOf } from "../../model/traits";
import { kindOf, releaseFromContainers } from "../../elements/registry";

interface Mover {
  id: string;
  start: Point;
  /** From (x, y) to the top-left of the turned outline's bounds; snapping uses that corner. */
  offset: Point;
}

type MoveState =
  | { kind: "idle" }
  | { kind: "dragging"; origin: Point; movers: Mover[]; followers: Mover[]; composition: CompositionSnapState | null };

const round10 = (v: number) => Math.round(v * 1e10) / 1e10;

function cornerOffset(el: Element): Point {
  if (!el.rotation) return { x: 0, y: 0 };
  const b = rotatedBounds(el);
  return { x: round10(b.x - el.x), y: round10(b.y - el.y) };
}

/** The unlocked column with the highest stacking value whose box holds the point. */
export function columnAtPosition(elements: readonly Element[], p: Point, except: ReadonlySet<string> = new Set()): ColumnElement | null {
  let best: ColumnElement | null = null;
  for (const e of elements) {
    if (!kindOf(e).children || e.locked === true || except.has(e.id)) continue;
    if (p.x < e.x || p.y < e.y || p.x > e.x + e.width || p.y > e.y + e.height) continue;
    if (!best || e.zIndex >= best.zIndex) best = e as ColumnElement;
  }
  return best;
}

/** Moving the selection by dragging: idle, then dragging until `endDrag`. */
export class MoveInteraction {
  private state: MoveState = { kind: "idle" };

  constructor(private readonly host: TransformHost) {}

  startDrag(point: Point, grabbedId: string, ids?: readonly string[]): void {
    const elements = this.host.getElements();
    const byId = new Map(elements.map((e) => [e.id, e]));
    const selected = this.host.getSelectedIds();
    const wanted = ids ? [...new Set(ids)] : selected.has(grabbedId) ? [...selected] : [grabbedId];
    // A connector follows its ends, not a drag: its free ends and control point stay put.
    const moving = wanted.map((id) => byId.get(id)).filter((e): e is Element => !!e && e.locked !== true && traitsOf(e).ownBox);
    const movingIds = new Set(moving.map((e) => e.id));
    const followers: Mover[] = [];
    for (const el of moving) {
      for (const childId of kindOf(el).children?.(el) ?? []) {
        const child = byId.get(childId);
        if (!child || child.locked === true || movingIds.has(childId)) continue;
        movingIds.add(childId);
        followers.push({ id: childId, start: { x: child.x, y: child.y }, offset: { x: 0, y: 0 } });
      }
    }
    this.state = {
      kind: "dragging",
      origin: point,
      movers: moving.map((e) => ({ id: e.id, start: { x: e.x, y: e.y }, offset: cornerOffset(e) })),
      followers,
      composition: moving.length === 1 && kindOf(moving[0]).snapsOntoTargets ? startCompositionSnap(moving[0], elements) : null,
    };
  }

  updateDrag(point: Point, noSnap: boolean): void {
    const s = this.state;
    if (s.kind !== "dragging" || s.movers.length === 0) return;
    const dx = point.x - s.origin.x;
    const dy = point.y - s.origin.y;
    const grid = this.host.getGrid();
    const snap = grid.enabled && !noSnap;
    const patches = new Map<string, ElementPatch>();
    let leadDelta: Point | null = null;
    for (const m of s.movers) {
      let x = m.start.x + dx;
      let y = m.start.y + dy;
      if (snap) {
        x = snapToGrid(m.start.x + m.offset.x + dx, grid.size) - m.offset.x;
        y = snapToGrid(m.start.y + m.offset.y + dy, grid.size) - m.offset.y;
      }
      leadDelta ??= { x: x - m.start.x, y: y - m.start.y };
      patches.set(m.id, s.composition ? compositionSnapPatch(s.composition, x, y, noSnap) : { x, y });
    }
    // Children keep their place inside a snapped column: they take its delta.
    for (const f of s.followers) patches.set(f.id, { x: f.start.x + leadDelta!.x, y: f.start.y + leadDelta!.y });
    this.host.updateElements(patches);
  }

  /** Ends the drag; a drag that moved drops its elements into the column under `point`, or out of theirs. */
  endDrag(point?: Point): void {
    const s = this.state;
    this.state = { kind: "idle" };
    if (s.kind !== "dragging" || !point || (point.x === s.origin.x && point.y === s.origin.y)) return;
    const ids = s.movers.map((m) => m.id);
    const elements = this.host.getElements();
    const byId = new Map(elements.map((e) => [e.id, e]));
    const anyColumn = ids.some((id) => { const e = byId.get(id); return e !== undefined && kindOf(e).children !== undefined; });
    const target = anyColumn || s.composition ? null : columnAtPosition(elements, point, new Set(ids));
    let patches;
    if (target) patches = kindOf(target).container?.planDrop(ids, target.id, elements) ?? new Map<string, ElementPatch>();
    else {
      const dragged = new Set(ids);
      const held = ids.filter((id) =>
        elements.some((c) => c.locked !== true && !dragged.has(c.id) && kindOf(c).children?.(c).includes(id)),
      );
      patches = held.length > 0 ? releaseFromContainers(held, elements) : new Map<string, ElementPatch>();
    }
    if (patches.size > 0) this.host.updateElements(patches);
  }

  isDragging(): boolean {
    return this.state.kind === "dragging";
  }

  /** Ids that move with the drag, columns' children included. */
  movingIds(): string[] {
    return this.state.kind === "dragging" ? [...this.state.movers, ...this.state.followers].map((m) => m.id) : [];
  }

  getSnapTarget(): Element | null {
    return this.state.kind === "dragging" ? (this.state.composition?.target ?? null) : null;
  }
}
