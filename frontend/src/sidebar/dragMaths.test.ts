import { describe, expect, it } from "vitest";
import type { Board } from "../storage/types";
import { dropZoneAt, moveForRowDrop, moveToEnd } from "./dragMaths";

const b = (id: string, fields: Partial<Board> = {}): Board => ({ id, name: id, createdAt: "", updatedAt: "", ...fields });

describe("drop band of a row", () => {
  it.each([
    // height 40: band 10
    [0, 40, "above"],
    [9.9, 40, "above"],
    [10, 40, "center"],
    [30, 40, "center"],
    [30.1, 40, "below"],
    // height 20: the band never goes under 8 px
    [7.9, 20, "above"],
    [8, 20, "center"],
    [12, 20, "center"],
    [12.1, 20, "below"],
  ])("%s px into a %s px row is %s", (distance, height, zone) => {
    expect(dropZoneAt(distance, height)).toBe(zone);
  });
});

describe("move for a drop above or below a row", () => {
  const boards = [
    b("A", { sortKey: "a0" }),
    b("F", { sortKey: "a1" }),
    b("F1", { parentId: "F", sortKey: "a0" }),
    b("F2", { parentId: "F", sortKey: "a1" }),
    b("G", { sortKey: "a2", isCollapsed: true }),
    b("G1", { parentId: "G" }),
    b("S", { sortKey: "a3", userId: "other" }),
    b("C", { sortKey: "a4" }),
  ];

  it.each<[string, string, string, "above" | "below", object | null]>([
    ["below an expanded folder: its first child", "C", "F", "below", { boardId: "C", parentId: "F", afterId: null, beforeId: "F1" }],
    ["below a collapsed folder: its next sibling", "A", "G", "below", { boardId: "A", parentId: null, afterId: "G", beforeId: "C" }],
    ["above the first board", "C", "A", "above", { boardId: "C", parentId: null, afterId: null, beforeId: "A" }],
    ["below a child, out of its own folder", "A", "F1", "below", { boardId: "A", parentId: "F", afterId: "F1", beforeId: "F2" }],
    ["above a board shared with the viewer, which sorts last: after the last own board", "A", "S", "above", { boardId: "A", parentId: null, afterId: "C", beforeId: null }],
    ["between its current neighbours: nothing", "F", "A", "below", null],
    ["onto itself: nothing", "F", "F", "above", null],
    ["into its own child: nothing", "F", "F1", "above", null],
  ])("%s", (_label, dragged, target, zone, move) => {
    expect(moveForRowDrop(boards, dragged, target, zone, null)).toEqual(move);
  });

  it("moves to the end of the top level from a folder, and not at all when already last", () => {
    expect(moveToEnd(boards, "F1", null)).toEqual({ boardId: "F1", parentId: null, afterId: "C", beforeId: null });
    expect(moveToEnd(boards, "C", null)).toBeNull();
  });
});
