// The order of boards among their siblings, the move planner and the visible
// tree. The native core orders boards.json by the same comparison.

import type { Board } from "../storage/types";
import { BoardOrderError, initialKeys, isValidSortKey, keyBetween, keysBetween } from "./sortKeys";

/** The signed-in user's id, or null on a device with no cloud account. */
export type Viewer = string | null;

export interface BoardMove {
  boardId: string;
  parentId?: string | null;
  afterId?: string | null;
  beforeId?: string | null;
}

export interface SortKeyWrite {
  id: string;
  sortKey: string;
  /** Only on the moved board's write, when its folder changes. */
  parentId?: string | null;
}

export interface BoardTreeNode {
  board: Board;
  children: BoardTreeNode[];
}

export interface FlatBoardRow {
  board: Board;
  depth: number;
  hasChildren: boolean;
}

// Beyond this a fresh run of keys is cheaper than ever longer ones.
const RENUMBER_ABOVE_LENGTH = 48;

export function boardOwner(board: Board): string | null {
  const owner = typeof board.ownerId === "string" && board.ownerId !== "" ? board.ownerId : board.userId;
  return typeof owner === "string" && owner !== "" ? owner : null;
}

export function isReorderableBy(board: Board, viewer: Viewer): boolean {
  const owner = boardOwner(board);
  return owner === null || owner === viewer;
}

const parentOf = (board: Board): string | null => (typeof board.parentId === "string" && board.parentId !== "" ? board.parentId : null);
const isTemplate = (board: Board): boolean => board.isTemplate === true;
const keyOf = (board: Board): string | null => (typeof board.sortKey === "string" && board.sortKey !== "" ? board.sortKey : null);

function checkViewer(viewer: Viewer | undefined, name: string): asserts viewer is Viewer {
  if (viewer === undefined) {
    throw new BoardOrderError(
      "viewer_missing",
      `${name} is required: pass a user id, or null for a device with no cloud account. Reaching here means a cast or a plain-JS caller, because the signature does not allow undefined.`,
    );
  }
  if (viewer === "") {
    throw new BoardOrderError(
      "viewer_blank",
      `${name} must be a user id, or null for a device with no cloud account: a blank string says neither. Pass \`user?.id ?? null\`.`,
    );
  }
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function compareBoardOrder(a: Board, b: Board, viewer?: Viewer): number {
  if (viewer !== undefined) {
    checkViewer(viewer, "viewer");
    const ra = isReorderableBy(a, viewer);
    const rb = isReorderableBy(b, viewer);
    if (ra !== rb) return ra ? -1 : 1;
  }
  const ka = keyOf(a);
  const kb = keyOf(b);
  if (ka !== null && kb === null) return -1;
  if (ka === null && kb !== null) return 1;
  if (ka !== null && kb !== null && ka !== kb) return compareText(ka, kb);
  const ia = typeof a.cloudId === "string" && a.cloudId !== "" ? a.cloudId : a.id;
  const ib = typeof b.cloudId === "string" && b.cloudId !== "" ? b.cloudId : b.id;
  return compareText(ia, ib);
}

export function sortSiblings(boards: readonly Board[], viewer?: Viewer): Board[] {
  return [...boards].sort((a, b) => compareBoardOrder(a, b, viewer));
}

function hasAnyValidKey(boards: readonly Board[]): boolean {
  return boards.some((board) => isValidSortKey(board.sortKey));
}

/** The key writes that put `move.boardId` between its neighbours in `move.parentId`. */
export function planMove(boards: readonly Board[], move: BoardMove, viewer: Viewer): SortKeyWrite[] {
  checkViewer(viewer, "viewer");
  const moved = boards.find((board) => board.id === move.boardId);
  if (!moved) throw new BoardOrderError("board_unknown", `cannot move a board that is not in the list: ${move.boardId}`);
  const scopeParent = move.parentId ?? null;
  const scopeTemplate = isTemplate(moved);
  const scopeOwner = boardOwner(moved) ?? viewer;
  const inScope = (board: Board) => {
    const owner = boardOwner(board);
    return parentOf(board) === scopeParent && isTemplate(board) === scopeTemplate && (owner === null || owner === scopeOwner);
  };

  const resolve = (side: "after" | "before", id: string | null | undefined): Board | null => {
    if (id == null) return null;
    if (id === moved.id) throw new BoardOrderError("neighbour_self", `a board cannot be its own ${side} neighbour: ${id}`);
    const neighbour = boards.find((board) => board.id === id);
    if (!neighbour) throw new BoardOrderError("neighbour_unknown", `${side} neighbour is not in the list: ${id}`);
    if (inScope(neighbour)) return neighbour;
    const owner = boardOwner(neighbour);
    if (owner !== null && owner !== scopeOwner) {
      throw new BoardOrderError(
        "neighbour_foreign_owner",
        `${side} neighbour ${id} is owned by another user (${owner}), so it cannot be a sibling of ${moved.id} (owner ${scopeOwner}): boards shared with you sort after your own and are not reorderable`,
      );
    }
    if (isTemplate(neighbour) !== scopeTemplate) {
      throw new BoardOrderError(
        "neighbour_other_template_group",
        `${side} neighbour ${id} is ${isTemplate(neighbour) ? "a template" : "a regular board"} and ${moved.id} is not: templates are an ordered scope of their own`,
      );
    }
    throw new BoardOrderError(
      "neighbour_other_folder",
      `${side} neighbour ${id} is in a different folder (parentId=${parentOf(neighbour)}) than the move's target (parentId=${scopeParent}): derive the move's parentId from the drop target`,
    );
  };
  const after = resolve("after", move.afterId);
  const before = resolve("before", move.beforeId);

  let siblings = boards.filter((board) => board.id !== moved.id && inScope(board));
  const group = boards.filter((board) => parentOf(board) === scopeParent && isTemplate(board) === scopeTemplate);
  if (hasAnyValidKey(group)) siblings = sortSiblings(siblings);

  if (after && before && siblings.indexOf(after) > siblings.indexOf(before)) {
    throw new BoardOrderError(
      "neighbour_swapped",
      `the after neighbour (${after.id}) does not sort before the before neighbour (${before.id}) in their folder: the two are swapped`,
    );
  }

  const folderChanges = parentOf(moved) !== scopeParent;
  const movedWrite = (sortKey: string): SortKeyWrite =>
    folderChanges ? { id: moved.id, sortKey, parentId: scopeParent } : { id: moved.id, sortKey };

  const renumber = (): SortKeyWrite[] => {
    const order: Board[] = [];
    let placed = false;
    for (const sibling of siblings) {
      if (!placed && sibling === before) {
        order.push(moved);
        placed = true;
      }
      order.push(sibling);
      if (!placed && sibling === after) {
        order.push(moved);
        placed = true;
      }
    }
    if (!placed) order.push(moved);
    const keys = initialKeys(order.length);
    return order.map((board, i) => (board === moved ? movedWrite(keys[i]) : { id: board.id, sortKey: keys[i] }));
  };

  const validKeys = siblings.map((board) => (isValidSortKey(board.sortKey) ? board.sortKey : null));
  const seen = new Set<string>();
  for (const key of validKeys) {
    if (key === null) continue;
    if (seen.has(key)) return renumber();
    seen.add(key);
  }

  const writes: SortKeyWrite[] = [];
  const keys = new Map<Board, string>();
  let lastKey: string | null = null;
  siblings.forEach((board, i) => {
    const key = validKeys[i];
    if (key !== null) {
      keys.set(board, key);
      if (lastKey === null || key > lastKey) lastKey = key;
    }
  });
  const unkeyed = siblings.filter((_board, i) => validKeys[i] === null);
  if (unkeyed.length > 0) {
    const fresh = keysBetween(lastKey, null, unkeyed.length);
    unkeyed.forEach((board, i) => {
      keys.set(board, fresh[i]);
      writes.push({ id: board.id, sortKey: fresh[i] });
    });
  }

  const lower = after ? keys.get(after)! : before === null && siblings.length > 0 ? keys.get(siblings[siblings.length - 1])! : null;
  const upper = before ? keys.get(before)! : null;
  const key = keyBetween(lower, upper);
  if (key.length > RENUMBER_ABOVE_LENGTH) return renumber();
  writes.push(movedWrite(key));
  return writes;
}

export function buildBoardTree(boards: readonly Board[], viewer?: Viewer): BoardTreeNode[] {
  const nodes = new Map<string, BoardTreeNode>();
  for (const board of boards) nodes.set(board.id, { board, children: [] });
  const roots: BoardTreeNode[] = [];
  for (const board of boards) {
    const node = nodes.get(board.id)!;
    const parentId = parentOf(board);
    const parent = parentId !== null && parentId !== board.id ? nodes.get(parentId) : undefined;
    if (parent) parent.children.push(node);
    else roots.push(node);
  }
  const order = (list: BoardTreeNode[]): BoardTreeNode[] => {
    if (list.length < 2 || !list.some((node) => isValidSortKey(node.board.sortKey))) return list;
    return [...list].sort((a, b) => compareBoardOrder(a.board, b.board, viewer));
  };
  for (const node of nodes.values()) node.children = order(node.children);
  return order(roots);
}

export function flattenBoardTree(tree: readonly BoardTreeNode[], collapsedIds?: ReadonlySet<string>): FlatBoardRow[] {
  const rows: FlatBoardRow[] = [];
  // A parent cycle in a damaged list would otherwise never end.
  const visited = new Set<string>();
  const visit = (node: BoardTreeNode, depth: number) => {
    if (visited.has(node.board.id)) return;
    visited.add(node.board.id);
    rows.push({ board: node.board, depth, hasChildren: node.children.length > 0 });
    const collapsed = collapsedIds?.has(node.board.id) === true || node.board.isCollapsed === true;
    if (!collapsed) for (const child of node.children) visit(child, depth + 1);
  };
  for (const node of tree) visit(node, 0);
  return rows;
}

/** True when `candidateId` is `ancestorId` itself or lies in its subtree. */
export function isInSubtree(boards: readonly Board[], candidateId: string | null, ancestorId: string): boolean {
  const byId = new Map(boards.map((board) => [board.id, board]));
  const seen = new Set<string>();
  let current = candidateId;
  while (current !== null && !seen.has(current)) {
    if (current === ancestorId) return true;
    seen.add(current);
    const board = byId.get(current);
    current = board ? parentOf(board) : null;
  }
  return false;
}
