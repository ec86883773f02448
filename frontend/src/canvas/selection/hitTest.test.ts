import { describe, expect, it } from "vitest";
import { getElementAtPosition, hitIndex, isPointInElement } from "./hitTest";
import { DragSelect } from "./dragSelect";
import { selectElement, deselectAll, toggleSelection, withoutIds, selectionBounds } from "./selection";
import { attachedConnector, freeConnector, guide, image, note } from "../test/fixtures";

const at = (els: Parameters<typeof getElementAtPosition>[0], x: number, y: number, zoom = 1) =>
  getElementAtPosition(els, { x, y }, zoom)?.id ?? null;

describe("hit order", () => {
  it("among equal zIndex the element later in the list is on top", () => {
    const els = [note("a", 0, 0), note("b", 50, 50), note("c", 60, 60, 100, 100, { zIndex: -1 })];
    expect(at(els, 70, 70)).toBe("b");
    expect(hitIndex(els).ordered.map((e) => e.id)).toEqual(["b", "a", "c"]);
    expect(hitIndex(els)).toBe(hitIndex(els));
  });

  it("a higher zIndex wins regardless of list order", () => {
    expect(at([note("a", 0, 0, 100, 100, { zIndex: 3 }), note("b", 0, 0)], 10, 10)).toBe("a");
  });

  it.each([
    ["on the line", 50, 52, 1, "c"],
    ["5 screen px away", 50, 55, 1, "c"],
    ["6 screen px away", 50, 56, 1, "img"],
    ["3 board units away at zoom 2 (6 px)", 50, 53, 2, "img"],
    ["beyond the image, near the line", 150, 51, null, "c"],
    ["nowhere", 500, 500, 1, null],
  ])("a connector above an image: %s", (_n, x, y, zoom, expected) => {
    const els = [image("img", 0, 0, 100, 100), freeConnector("c", [-50, 50], [200, 50], { zIndex: 1 })];
    expect(at(els, x, y, zoom ?? 1)).toBe(expected);
  });

  it("a box above a line hides the line", () => {
    const els = [freeConnector("c", [-50, 50], [200, 50]), image("img", 0, 0, 100, 100, { zIndex: 1 })];
    expect(at(els, 50, 50)).toBe("img");
  });

  it("of two lines the nearer wins, the upper one among equals", () => {
    const els = [freeConnector("low", [0, 0], [100, 0]), freeConnector("high", [0, 4], [100, 4], { zIndex: 1 })];
    expect(at(els, 50, 1)).toBe("low");
    expect(at(els, 50, 2)).toBe("high");
  });

  it("a connector whose endpoint cannot be resolved is never hit", () => {
    const els = [note("a", 0, 0), attachedConnector("c", "a", "missing", { zIndex: 2 })];
    expect(at(els, 100, 50)).toBe("a");
  });

  it("a curved connector is hit along its curve, not its chord", () => {
    const curve = { lineType: "quadratic", controlPoint: { x: 50, y: 100 } };
    const els = [freeConnector("c", [0, 0], [100, 0], curve)];
    expect(at(els, 50, 50)).toBe("c"); // the curve's apex
    expect(at(els, 50, 0)).toBeNull();
  });

  it("a rotated image is hit at its turned corners, not its box corners", () => {
    const els = [image("r", 0, 0, 100, 100, { rotation: 45 })];
    expect(at(els, 2, 2)).toBeNull();
    expect(at(els, 50, -20)).toBe("r");
    expect(isPointInElement({ x: 50, y: 120 }, els[0])).toBe(true);
  });

  it("a guide with lines is hit near its lines only; one without lines like a box", () => {
    const diag = guide("g", 0, 0, 100, 100, ["diag-tl-br"], { zIndex: 1 });
    const els = [image("img", 0, 0, 100, 100), diag];
    expect(at(els, 50, 55)).toBe("g");
    expect(at(els, 80, 20)).toBe("img");
    const plain = guide("p", 0, 0, 100, 100, ["unknown-line"]);
    expect(at([plain], 80, 20)).toBe("p");
  });

  it("a mirrored guide is hit on its mirrored line", () => {
    const g = guide("g", 0, 0, 100, 100, ["half-tl-right"], { mirroredY: true });
    // Unmirrored the line runs (0,0)-(100,50); mirrored vertically (0,100)-(100,50).
    expect(at([g], 50, 75)).toBe("g");
    expect(at([g], 50, 25)).toBeNull();
  });
});

describe("rubber band", () => {
  const band = (els: Parameters<DragSelect["end"]>[0], a: [number, number], b: [number, number], selected: string[] = [], shift = false) => {
    const d = new DragSelect();
    d.start({ x: a[0], y: a[1] });
    d.update({ x: b[0], y: b[1] });
    return [...d.end(els, new Set(selected), shift)!].sort();
  };

  it("catches an element whose edge it merely touches, drawn from any corner", () => {
    const els = [note("a", 100, 100), note("b", 300, 300)];
    expect(band(els, [250, 250], [100, 50])).toEqual(["a"]);
  });

  it.each([
    ["a guide without lines by its box", ["nothing"], [40, 40], [60, 60], ["g"]],
    ["a diagonal guide only where a diagonal crosses", ["diag-tl-br"], [60, 10], [90, 30], []],
    ["a diagonal guide whose diagonal crosses", ["diag-tl-br"], [40, 40], [60, 60], ["g"]],
  ])("catches %s", (_n, lines, a, b, expected) => {
    expect(band([guide("g", 0, 0, 100, 100, lines as string[])], a as [number, number], b as [number, number])).toEqual(expected);
  });

  it.each([
    ["around the line between the notes where they stand now", [140, 240], [170, 260], ["c"]],
    ["where the line ran before the note moved, though its stored box is there", [150, 40], [180, 60], []],
    ["beside a diagonal line inside its bounding box", [110, 280], [130, 300], []],
  ])("catches a connector %s", (_n, a, b, expected) => {
    // The stored box still covers the line as it was made, from (100, 50) to (200, 50).
    const els = [
      note("a", 0, 0, 100, 100),
      note("b", 200, 400, 100, 100),
      attachedConnector("c", "a", "b", { x: 96, y: 46, width: 108, height: 8 }),
    ];
    expect(band(els, a as [number, number], b as [number, number]).filter((id) => id === "c")).toEqual(expected);
  });

  it("adds with Shift and replaces without, also with an empty result", () => {
    const els = [note("a", 0, 0), note("b", 300, 0)];
    expect(band(els, [0, 0], [10, 10], ["b"], true)).toEqual(["a", "b"]);
    expect(band(els, [1000, 1000], [1010, 1010], ["b"], false)).toEqual([]);
  });

  it("shows its normalised rectangle while it runs and nothing after cancel", () => {
    const d = new DragSelect();
    d.start({ x: 10, y: 10 });
    d.update({ x: 0, y: 5 });
    expect(d.getSelectionRect()).toEqual({ x: 0, y: 5, width: 10, height: 5 });
    d.cancel();
    expect(d.isDragSelecting()).toBe(false);
    expect(d.end([], new Set(), false)).toBeNull();
  });
});

describe("selection operations", () => {
  it("keep the same set when nothing changes and keep insertion order", () => {
    const s = new Set(["a"]);
    expect(selectElement(s, "a")).toBe(s);
    expect(withoutIds(s, ["x"])).toBe(s);
    const e = new Set<string>();
    expect(deselectAll(e)).toBe(e);
    expect([...toggleSelection(toggleSelection(new Set(["b", "a"]), "c"), "b")]).toEqual(["a", "c"]);
  });

  it("bounds are the union of unrotated boxes, zero when empty", () => {
    const els = [note("a", 0, 0), note("b", 200, 50, 10, 10, { rotation: 45 })];
    expect(selectionBounds(els, new Set(["a", "b"]))).toEqual({ x: 0, y: 0, width: 210, height: 100 });
    expect(selectionBounds(els, new Set())).toEqual({ x: 0, y: 0, width: 0, height: 0 });
  });
});
