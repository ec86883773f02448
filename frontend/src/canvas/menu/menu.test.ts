import { describe, expect, it, vi } from "vitest";
import { canvasMenuItems, elementMenuItems, multiSelectionItems, type ElementMenuActions } from "./items";
import { image, note } from "../test/fixtures";

const actions = (): ElementMenuActions => ({
  rotateClockwise: vi.fn(),
  rotateCounterClockwise: vi.fn(),
  resetRotation: vi.fn(),
  mirrorHorizontal: vi.fn(),
  mirrorVertical: vi.fn(),
  setOpacity: vi.fn(),
  setLocked: vi.fn(),
  stack: vi.fn(),
  delete: vi.fn(),
  arrange: vi.fn(),
});

describe("menu items", () => {
  it("an image offers the turn and mirror entries, a note does not; both end with the generic entries", () => {
    const labels = (items: { label: string }[]) => items.map((i) => i.label);
    expect(labels(elementMenuItems(image("i", 0, 0, 10, 10), actions(), false))).toEqual([
      "Rotate 90° CW",
      "Rotate 90° CCW",
      "Reset Rotation",
      "Mirror Horizontal",
      "Mirror Vertical",
      "Opacity 100%",
      "Lock",
      "Bring to Front",
      "Bring Forward",
      "Send Backward",
      "Send to Back",
      "Delete",
    ]);
    expect(labels(elementMenuItems(note("n", 0, 0, 10, 10, { locked: true, opacity: 0.456 }), actions(), false))).toEqual([
      "Opacity 46%",
      "Unlock",
      "Bring to Front",
      "Bring Forward",
      "Send Backward",
      "Send to Back",
    ]);
    expect(elementMenuItems(note("n", 0, 0), actions(), true)).toEqual([]);
  });

  it("arrange entries follow the minimum counts", () => {
    const two = elementMenuItems(note("n", 0, 0), actions(), false, { arrangeableCount: 2 }).map((i) => i.label);
    expect(two).toContain("Align Left");
    expect(two).not.toContain("Distribute Horizontally");
    expect(two).toContain("Shuffle layout");
  });

  it("a selection of locked elements offers Unlock and no Delete; a mixed one deletes only the unlocked", () => {
    const a = actions();
    const locked = multiSelectionItems([note("a", 0, 0, 1, 1, { locked: true }), note("b", 0, 0, 1, 1, { locked: true })], a);
    expect(locked.map((i) => i.label)).toContain("Unlock");
    expect(locked.map((i) => i.label)).not.toContain("Delete");
    const mixed = multiSelectionItems([note("a", 0, 0, 1, 1, { locked: true }), note("b", 0, 0)], a);
    mixed.find((i) => i.label === "Delete")!.action();
    expect(a.delete).toHaveBeenCalledWith(["b"]);
    expect(mixed.find((i) => i.label.startsWith("Lock"))).toBeDefined();
  });

  it("the empty-canvas menu on a view-only board offers only Export", () => {
    const base = { hasElements: true, anythingSelected: false, toggleActive: false, arrangeableCount: 3, tools: [{ label: "Note", toggle: false, run: () => {} }], arrangeBoard: () => {}, exportBoard: () => {} };
    expect(canvasMenuItems({ ...base, editable: false }).map((i) => i.label)).toEqual(["Export"]);
    expect(canvasMenuItems({ ...base, editable: true }).map((i) => i.label)).toEqual(["Add Note", "Auto-arrange board", "Spread out board", "Shuffle layout", "Export"]);
    expect(canvasMenuItems({ ...base, editable: false, hasElements: false })).toEqual([]);
  });
});
