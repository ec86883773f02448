import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Board } from "../storage/types";
import { resetStores } from "../test/resetStores";
import { useAppStore } from "./appStore";
import { buildBoardTree, compareBoardOrder, flattenBoardTree, planMove, sortSiblings, type BoardMove } from "./boardOrder";
import { BoardOrderError } from "./sortKeys";

// Short ids keep the tables readable; the planner does not check id form.
const b = (id: string, fields: Partial<Board> = {}): Board => ({ id, name: id, createdAt: "", updatedAt: "", ...fields });

function planError(boards: Board[], move: BoardMove, viewer: string | null | undefined): [string, string] {
  try {
    planMove(boards, move, viewer as string | null);
  } catch (error) {
    if (error instanceof BoardOrderError) return [error.code, error.message];
    throw error;
  }
  throw new Error("expected the plan to fail");
}

describe("sibling order", () => {
  it("puts keyed boards first, then unkeyed ones by cloud id or id, and the viewer's own before shared ones", () => {
    const list = [
      b("z-nokey"),
      b("shared", { sortKey: "a0", userId: "someone" }),
      b("a-nokey", { cloudId: "zzz" }),
      b("k2", { sortKey: "a2" }),
      b("k1", { sortKey: "a1", userId: "me" }),
      b("m-nokey"),
    ];
    expect(sortSiblings(list, "me").map((x) => x.id)).toEqual(["k1", "k2", "m-nokey", "z-nokey", "a-nokey", "shared"]);
    expect(sortSiblings(list).map((x) => x.id)).toEqual(["shared", "k1", "k2", "m-nokey", "z-nokey", "a-nokey"]);
  });

  it("refuses a blank viewer", () => {
    expect(() => compareBoardOrder(b("a"), b("b"), "")).toThrow(/must be a user id, or null/);
  });
});

describe("planMove", () => {
  const folder = [b("A", { sortKey: "a0" }), b("B", { sortKey: "a1" }), b("C", { sortKey: "a2" }), b("F", { sortKey: "a3" }), b("F1", { parentId: "F", sortKey: "a0" })];

  it.each<[string, Board[], BoardMove, Array<{ id: string; sortKey: string; parentId?: string | null }>]>([
    ["between two keyed neighbours", folder, { boardId: "C", afterId: "A", beforeId: "B" }, [{ id: "C", sortKey: "a0V" }]],
    ["to the front", folder, { boardId: "C", beforeId: "A" }, [{ id: "C", sortKey: "Zz" }]],
    ["to the end with no neighbour given", folder, { boardId: "A" }, [{ id: "A", sortKey: "a4" }]],
    ["into a folder, carrying the new parent", folder, { boardId: "A", parentId: "F", afterId: "F1" }, [{ id: "A", sortKey: "a1", parentId: "F" }]],
    ["out of a folder to the top level", folder, { boardId: "F1", parentId: null, afterId: "C", beforeId: "F" }, [{ id: "F1", sortKey: "a2V", parentId: null }]],
    [
      "a folder without keys gets keys after the last keyed sibling first",
      [b("A", { sortKey: "a0" }), b("B", { sortKey: "a1" }), b("C"), b("D")],
      { boardId: "A", afterId: "D" },
      [{ id: "C", sortKey: "a2" }, { id: "D", sortKey: "a3" }, { id: "A", sortKey: "a4" }],
    ],
    [
      "a folder where every key collides is renumbered from a0",
      [b("A", { sortKey: "a5" }), b("B", { sortKey: "a5" }), b("C", { sortKey: "a5" })],
      { boardId: "C", afterId: "A", beforeId: "B" },
      [{ id: "A", sortKey: "a0" }, { id: "C", sortKey: "a1" }, { id: "B", sortKey: "a2" }],
    ],
    [
      "keys longer than 48 characters renumber the folder",
      [b("A", { sortKey: "a0" + "0".repeat(46) + "1" }), b("B", { sortKey: "a0" + "0".repeat(46) + "2" }), b("C", { sortKey: "a1" })],
      { boardId: "C", afterId: "A", beforeId: "B" },
      [{ id: "A", sortKey: "a0" }, { id: "C", sortKey: "a1" }, { id: "B", sortKey: "a2" }],
    ],
    [
      "boards of another owner are not siblings",
      [b("A", { sortKey: "a0" }), b("X", { sortKey: "a1", userId: "other" }), b("B", { sortKey: "a2" })],
      { boardId: "A", afterId: "B" },
      [{ id: "A", sortKey: "a3" }],
    ],
  ])("%s", (_label, boards, move, writes) => {
    expect(planMove(boards, move, null)).toEqual(writes);
  });

  it.each<[string, Board[], BoardMove, string | null | undefined, string, RegExp]>([
    ["viewer left out", folder, { boardId: "A" }, undefined, "viewer_missing", /^viewer is required/],
    ["blank viewer", folder, { boardId: "A" }, "", "viewer_blank", /^viewer must be a user id/],
    ["unknown board", folder, { boardId: "Q" }, null, "board_unknown", /^cannot move a board that is not in the list: Q$/],
    ["own neighbour", folder, { boardId: "A", afterId: "A" }, null, "neighbour_self", /^a board cannot be its own after neighbour: A$/],
    ["unknown neighbour", folder, { boardId: "A", beforeId: "Q" }, null, "neighbour_unknown", /^before neighbour is not in the list: Q$/],
    [
      "neighbour of another owner",
      [...folder, b("X", { userId: "other" })],
      { boardId: "A", afterId: "X" },
      "me",
      "neighbour_foreign_owner",
      /^after neighbour X is owned by another user \(other\), so it cannot be a sibling of A \(owner me\)/,
    ],
    ["template neighbour", [...folder, b("T", { isTemplate: true })], { boardId: "A", afterId: "T" }, null, "neighbour_other_template_group", /^after neighbour T is a template and A is not/],
    ["neighbour in another folder", folder, { boardId: "A", afterId: "F1" }, null, "neighbour_other_folder", /^after neighbour F1 is in a different folder \(parentId=F\) than the move's target \(parentId=null\)/],
    ["swapped neighbours", folder, { boardId: "C", afterId: "B", beforeId: "A" }, null, "neighbour_swapped", /^the after neighbour \(B\) does not sort before the before neighbour \(A\)/],
  ])("fails for %s", (_label, boards, move, viewer, code, message) => {
    const [gotCode, gotMessage] = planError(boards, move, viewer);
    expect(gotCode).toBe(code);
    expect(gotMessage).toMatch(message);
  });
});

describe("tree", () => {
  const boards = [
    b("C", { sortKey: "a2" }),
    b("A", { sortKey: "a0", isCollapsed: true }),
    b("A1", { parentId: "A" }),
    b("B", { sortKey: "a1" }),
    b("B2", { parentId: "B", sortKey: "a1" }),
    b("B1", { parentId: "B", sortKey: "a0" }),
    b("lost", { parentId: "missing" }),
  ];

  it("nests, orders and flattens, leaving out children of collapsed boards", () => {
    const rows = flattenBoardTree(buildBoardTree(boards, null));
    expect(rows.map((r) => [r.board.id, r.depth, r.hasChildren])).toEqual([
      ["A", 0, true],
      ["B", 0, true],
      ["B1", 1, false],
      ["B2", 1, false],
      ["C", 0, false],
      ["lost", 0, false],
    ]);
    expect(flattenBoardTree(buildBoardTree(boards, null), new Set(["B"])).map((r) => r.board.id)).toEqual(["A", "B", "C", "lost"]);
  });
});

describe("AppStore moves", () => {
  beforeEach(() => {
    resetStores();
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  it("applies a plan and moves the board into its folder", () => {
    useAppStore.getState().setBoards([b("A", { sortKey: "a0" }), b("F", { sortKey: "a1" }), b("T", { isTemplate: true })]);
    const writes = useAppStore.getState().moveBoard({ boardId: "A", parentId: "F" });
    expect(writes).toEqual([{ id: "A", sortKey: "a0", parentId: "F" }]);
    expect(useAppStore.getState().boards.find((x) => x.id === "A")).toMatchObject({ parentId: "F", sortKey: "a0" });
    expect(useAppStore.getState().templates.map((t) => t.id)).toEqual(["T"]);
  });

  it.each<[string, Board[], BoardMove, string]>([
    ["a board shared with the viewer", [b("S", { userId: "other" }), b("A")], { boardId: "S", afterId: "A" }, "Boards shared with you keep their owner’s order; not moving"],
    ["into its own child", [b("P"), b("K", { parentId: "P" })], { boardId: "P", parentId: "K" }, "Cannot move a board inside its own descendant"],
    ["a plan that fails", [b("A"), b("B")], { boardId: "A", afterId: "Q" }, "Could not plan the board move; leaving the list as it was"],
  ])("refuses %s and leaves the list unchanged", (_label, boards, move, warning) => {
    useAppStore.getState().setBoards(boards);
    const before = useAppStore.getState().boards;
    expect(useAppStore.getState().moveBoard(move, "me")).toBeNull();
    expect(useAppStore.getState().boards).toBe(before);
    expect(console.warn).toHaveBeenCalledWith(expect.anything(), warning, ...(warning.startsWith("Could") ? [expect.any(String)] : []));
  });

  it("refuses to nest a board in its own descendant and moves children up when a parent is deleted", () => {
    useAppStore.getState().setBoards([b("P"), b("K", { parentId: "P" }), b("G", { parentId: "K" })]);
    expect(useAppStore.getState().setBoardParent("P", "G")).toBe(false);
    expect(useAppStore.getState().setBoardParent("G", "G")).toBe(false);
    expect(useAppStore.getState().setBoardParent("G", "P")).toBe(true);
    useAppStore.getState().deleteBoard("P");
    expect(useAppStore.getState().boards.map((x) => [x.id, x.parentId ?? null])).toEqual([["K", null], ["G", null]]);
  });

  it("lists ancestors from the top down and stops at a cycle", () => {
    useAppStore.getState().setBoards([b("R"), b("M", { parentId: "R" }), b("L", { parentId: "M" }), b("X", { parentId: "Y" }), b("Y", { parentId: "X" })]);
    expect(useAppStore.getState().getBoardAncestors("L").map((x) => x.id)).toEqual(["R", "M"]);
    expect(useAppStore.getState().getBoardAncestors("X").map((x) => x.id)).toEqual(["Y"]);
  });
});
