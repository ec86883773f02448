import type { Element } from "../../model";
import { boundsFollowOthers, elementBounds, type ElementLookup } from "../elementGeometry";
import { rectsTouch } from "../../geometry/geometry";
import type { Rect } from "../../geometry/viewport";

/** Board units per side of one cell of the culling grid. */
export const CULL_CELL = 512;
// An element covering more cells than this is kept in a list tested every
// time, so a huge element does not register in thousands of cells.
const MAX_CELLS_PER_ELEMENT = 64;

interface CullIndex {
  cells: Map<number, number[]>;
  /** Positions (in draw order) of elements tested on every query: huge ones and connectors. */
  always: number[];
  order: readonly Element[];
  bounds: (Rect | null)[];
}

// Cell keys packed into one number: columns and rows of boards within ±100,000
// units (and far beyond) stay well inside 2^20.
const cellKey = (c: number, r: number) => (c + 0x80000) * 0x100000 + (r + 0x80000);

const indexes = new WeakMap<readonly Element[], CullIndex>();

function buildIndex(order: readonly Element[], lookup: ElementLookup): CullIndex {
  const cells = new Map<number, number[]>();
  const always: number[] = [];
  const bounds: (Rect | null)[] = new Array(order.length);
  for (let i = 0; i < order.length; i++) {
    const e = order[i];
    // Bounds that follow other elements (a connector's) are measured at each query.
    const b = boundsFollowOthers(e) ? null : elementBounds(e, lookup);
    bounds[i] = b;
    if (b === null || ![b.x, b.y, b.width, b.height].every(Number.isFinite)) {
      always.push(i);
      continue;
    }
    const c0 = Math.floor(b.x / CULL_CELL);
    const c1 = Math.floor((b.x + b.width) / CULL_CELL);
    const r0 = Math.floor(b.y / CULL_CELL);
    const r1 = Math.floor((b.y + b.height) / CULL_CELL);
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > MAX_CELLS_PER_ELEMENT) {
      always.push(i);
      continue;
    }
    for (let c = c0; c <= c1; c++) {
      for (let r = r0; r <= r1; r++) {
        const k = cellKey(c, r);
        const list = cells.get(k);
        if (list) list.push(i);
        else cells.set(k, [i]);
      }
    }
  }
  return { cells, always, order, bounds };
}

/**
 * The elements of `order` (already in draw order) whose bounds touch `area`,
 * still in draw order. The grid is built once per list: records are
 * immutable, so a list that is the same object holds the same boxes.
 */
export function elementsTouching(order: readonly Element[], area: Rect, lookup: ElementLookup): Element[] {
  let index = indexes.get(order);
  if (!index) {
    index = buildIndex(order, lookup);
    indexes.set(order, index);
  }
  const c0 = Math.floor(area.x / CULL_CELL);
  const c1 = Math.floor((area.x + area.width) / CULL_CELL);
  const r0 = Math.floor(area.y / CULL_CELL);
  const r1 = Math.floor((area.y + area.height) / CULL_CELL);
  const cellCount = (c1 - c0 + 1) * (r1 - r0 + 1);
  const hits: number[] = [];
  const touches = (i: number) => {
    const e = order[i];
    const b = boundsFollowOthers(e) ? elementBounds(e, lookup) : index!.bounds[i];
    return b === null || rectsTouch(b, area);
  };
  if (!(cellCount > 0) || cellCount > index.cells.size) {
    // The area spans more cells than are occupied: walking the list is cheaper.
    for (let i = 0; i < order.length; i++) if (touches(i)) hits.push(i);
    return hits.map((i) => order[i]);
  }
  const seen = new Uint8Array(order.length);
  for (let c = c0; c <= c1; c++) {
    for (let r = r0; r <= r1; r++) {
      const list = index.cells.get(cellKey(c, r));
      if (!list) continue;
      for (const i of list) {
        if (seen[i]) continue;
        seen[i] = 1;
        if (touches(i)) hits.push(i);
      }
    }
  }
  for (const i of index.always) {
    if (!seen[i] && touches(i)) hits.push(i);
  }
  hits.sort((a, b) => a - b);
  return hits.map((i) => order[i]);
}
