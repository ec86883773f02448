import { describe, expect, it } from "vitest";
import { column, image, note } from "../canvas/test/fixtures";
import { pointerSceneKey, type PointerScene } from "./pointerScene";

describe("the part of the scene that follows the pointer", () => {
  // A 200 x 400 column at the origin: its plus button sits at (100, 400 - 10 - 12); a child image whose
  // detach handle is 12 units in from its top-right corner, at (288, 62).
  const elements = [
    column("col", 0, 0, 200, 400, ["pic"]),
    image("pic", 100, 50, 200, 150, { parentColumn: "col" }),
    image("loose", 600, 50, 200, 150),
    note("n", 900, 0),
  ];
  const at = (x: number, y: number, over: Partial<PointerScene> = {}): PointerScene => ({
    mouse: { canvasX: x, canvasY: y, isInViewport: true },
    currentBoard: { id: "b" } as PointerScene["currentBoard"],
    sharedBoardAccess: null,
    ...over,
  });

  it.each([
    ["far from everything", at(2000, 2000), ""],
    ["over the column", at(50, 100), "col:inside;"],
    ["on the plus button", at(100, 378), "col:button;"],
    ["over the child, inside the column, away from the handle", at(190, 60), "col:inside;"],
    ["on the child's detach handle", at(288, 62), "pic;"],
    ["on a loose image's corner, which has no badge", at(788, 62), ""],
    ["outside the canvas", at(50, 100, { mouse: { canvasX: 50, canvasY: 100, isInViewport: false } }), ""],
    ["over the column of a read-only board", at(50, 100, { sharedBoardAccess: { readOnly: true } as PointerScene["sharedBoardAccess"] }), ""],
    ["over the column with no board open", at(50, 100, { currentBoard: null }), ""],
  ])("%s", (_name, s, key) => expect(pointerSceneKey(elements, s, 1)).toBe(key));

  it("counts reach in screen pixels: zoomed out, the handle reaches further on the board", () => {
    // 20 units from the handle: out of its 14-pixel reach at zoom 1, within it at zoom 0.5.
    expect(pointerSceneKey(elements, at(308, 62), 1)).toBe("");
    expect(pointerSceneKey(elements, at(308, 62), 0.5)).toBe("pic;");
  });
});
