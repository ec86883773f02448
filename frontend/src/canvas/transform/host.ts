import type { Element, ElementPatch } from "../../model";
import type { GridState } from "../grid/snapping";

/** What the move, resize and rotate interactions need from the board store. */
export interface TransformHost {
  getElements(): readonly Element[];
  getSelectedIds(): ReadonlySet<string>;
  /** One batched write; the store validates it (geometry takes its fast path). */
  updateElements(patches: ReadonlyMap<string, ElementPatch>): void;
  getGrid(): GridState;
  getZoom(): number;
  /** Height the element's content needs at a width (notes and to-dos); 0 when none. */
  contentHeight?(element: Element, width: number): number;
  isCoarsePointer?(): boolean;
}

export function findById(host: TransformHost, id: string): Element | undefined {
  return host.getElements().find((e) => e.id === id);
}
