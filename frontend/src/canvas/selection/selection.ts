import type { Element } from "../../model";
import { unionRect } from "../../geometry/geometry";
import type { Rect } from "../../geometry/viewport";

// Selection as an ordered set: insertion order is the order in which ids
// entered it, which the stacking commands rely on. Each operation returns the
// same set when nothing changes, so subscribers see no change.

export type Selection = ReadonlySet<string>;

export function selectElement(sel: Selection, id: string): Selection {
  return sel.has(id) ? sel : new Set([...sel, id]);
}

export function selectElements(ids: Iterable<string>): Selection {
  return new Set(ids);
}

export function deselectElement(sel: Selection, id: string): Selection {
  if (!sel.has(id)) return sel;
  const next = new Set(sel);
  next.delete(id);
  return next;
}

export function deselectAll(sel: Selection): Selection {
  return sel.size === 0 ? sel : new Set();
}

export function toggleSelection(sel: Selection, id: string): Selection {
  return sel.has(id) ? deselectElement(sel, id) : selectElement(sel, id);
}

export function withoutIds(sel: Selection, ids: Iterable<string>): Selection {
  let next: Set<string> | null = null;
  for (const id of ids) {
    if (sel.has(id)) {
      next ??= new Set(sel);
      next.delete(id);
    }
  }
  return next ?? sel;
}

/** Union of the selected elements' unrotated boxes; zero size when nothing is selected. */
export function selectionBounds(elements: readonly Element[], sel: Selection): Rect {
  return (
    unionRect(elements.filter((e) => sel.has(e.id)).map((e) => ({ x: e.x, y: e.y, width: e.width, height: e.height }))) ?? {
      x: 0,
      y: 0,
      width: 0,
      height: 0,
    }
  );
}
