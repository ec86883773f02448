// Where a dragged board lands: the drop band of a row and the move that a
// drop above or below a row means. Pure, so the sidebar and its tests agree.

import { boardOwner, isInSubtree, sortSiblings, type BoardMove, type Viewer } from "../boards/boardOrder";
import { isValidSortKey } from "../boards/sortKeys";
import type { Board } from "../storage/types";

export type DropZone = "above" | "below" | "center";

/** The band of a row the pointer is in, `distance` px below the row's top. */
export function dropZoneAt(distance: number, height: number): DropZone {
  const band = Math.max(0.25 * height, 8);
  if (distance < band) return "above";
  if (distance > height - band) return "below";
  return "center";
}

const parentOf = (board: Board) => (typeof board.parentId === "string" && board.parentId !== "" ? board.parentId : null);

/** The children of `parentId` (the top level for null) in the order the tree shows them. */
export function orderedChildren(boards: readonly Board[], parentId: string | null, viewer: Viewer): Board[] {
  const ids = new Set(boards.map((b) => b.id));
  const children = boards.filter((b) => {
    const parent = parentOf(b);
    return parentId === null ? parent === null || !ids.has(parent) : parent === parentId;
  });
  return children.length >= 2 && children.some((b) => isValidSortKey(b.sortKey)) ? sortSiblings(children, viewer) : children;
}

function scopeTest(dragged: Board, viewer: Viewer): (board: Board) => boolean {
  const owner = boardOwner(dragged) ?? viewer;
  const template = dragged.isTemplate === true;
  return (board) => {
    const o = boardOwner(board);
    return (board.isTemplate === true) === template && (o === null || o === owner);
  };
}

function neighboursAt(siblings: readonly Board[], position: number, inScope: (b: Board) => boolean) {
  const after = [...siblings.slice(0, position)].reverse().find(inScope) ?? null;
  const before = siblings.slice(position).find(inScope) ?? null;
  return { afterId: after?.id ?? null, beforeId: before?.id ?? null };
}

function isNoOp(boards: readonly Board[], dragged: Board, move: Required<Omit<BoardMove, "boardId">>, viewer: Viewer, inScope: (b: Board) => boolean): boolean {
  if (parentOf(dragged) !== move.parentId) return false;
  const siblings = orderedChildren(boards, move.parentId, viewer);
  const index = siblings.findIndex((b) => b.id === dragged.id);
  if (index < 0) return false;
  const current = neighboursAt(
    siblings.filter((b) => b.id !== dragged.id),
    index,
    inScope,
  );
  return current.afterId === move.afterId && current.beforeId === move.beforeId;
}

/** The move for dropping `draggedId` above or below the row of `targetId`, or null when nothing would change. */
export function moveForRowDrop(
  boards: readonly Board[],
  draggedId: string,
  targetId: string,
  zone: "above" | "below",
  viewer: Viewer,
): BoardMove | null {
  const dragged = boards.find((b) => b.id === draggedId);
  const target = boards.find((b) => b.id === targetId);
  if (!dragged || !target || dragged.id === target.id) return null;
  const inScope = scopeTest(dragged, viewer);

  let move: Required<Omit<BoardMove, "boardId">>;
  const targetChildren = orderedChildren(boards, target.id, viewer).filter((b) => b.id !== dragged.id);
  const hasChildren = boards.some((b) => parentOf(b) === target.id);
  if (zone === "below" && hasChildren && target.isCollapsed !== true) {
    if (isInSubtree(boards, target.id, dragged.id)) return null;
    move = { parentId: target.id, afterId: null, beforeId: targetChildren.find(inScope)?.id ?? null };
  } else {
    const parentId = parentOf(target) !== null && boards.some((b) => b.id === parentOf(target)) ? parentOf(target) : null;
    if (parentId !== null && isInSubtree(boards, parentId, dragged.id)) return null;
    const siblings = orderedChildren(boards, parentId, viewer).filter((b) => b.id !== dragged.id);
    const index = siblings.findIndex((b) => b.id === target.id);
    move = { parentId, ...neighboursAt(siblings, zone === "above" ? index : index + 1, inScope) };
  }
  if (isNoOp(boards, dragged, move, viewer, inScope)) return null;
  return { boardId: dragged.id, ...move };
}

/** The move for a drop on the bottom zone: the end of the top level. */
export function moveToEnd(boards: readonly Board[], draggedId: string, viewer: Viewer): BoardMove | null {
  const dragged = boards.find((b) => b.id === draggedId);
  if (!dragged) return null;
  const inScope = scopeTest(dragged, viewer);
  const topLevel = orderedChildren(boards, null, viewer).filter((b) => b.id !== dragged.id);
  const after = [...topLevel].reverse().find(inScope) ?? null;
  const move = { parentId: null, afterId: after?.id ?? null, beforeId: null };
  if (isNoOp(boards, dragged, move, viewer, inScope)) return null;
  return { boardId: dragged.id, ...move };
}
