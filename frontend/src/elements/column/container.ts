import type { KindContainer } from "../../draw/elementKind";
import type { ColumnElement } from "../../model/column";
import { isClickOnDetachHandle } from "./detach";
import { planColumnDrop } from "./layout";
import { columnChildResizePatches, columnMinWidth, columnOfChild, columnResizePatches, columnResizeStart, type ColumnResizeStart } from "./resize";

/** A column's rules for what stands in it: rows that share its width, and a badge that lets an image out. */
export const columnContainer: KindContainer<ColumnElement, ColumnResizeStart> = {
  holderOf: columnOfChild,
  planDrop: (ids, targetId, elements) => planColumnDrop(ids, targetId, elements),
  resizeStart: columnResizeStart,
  minWidth: (start, elements, kindMinimum) => columnMinWidth(start.column, elements, kindMinimum),
  resizePatches: columnResizePatches,
  childResizePatches: columnChildResizePatches,
  onReleaseBadge: (child, p, zoom) => isClickOnDetachHandle(child, p.x, p.y, zoom),
};
