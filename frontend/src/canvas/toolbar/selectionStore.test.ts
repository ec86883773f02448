import { describe, expect, it, vi } from "vitest";
import { groupBySlot, selectionItems } from "./selectionStore";
import type { ElementMenuActions } from "../menu/items";
import { image, note } from "../test/fixtures";

const actions = new Proxy({}, { get: () => vi.fn() }) as ElementMenuActions;

describe("selection toolbar items", () => {
  it("is empty without a selection and groups one image's entries by slot", () => {
    expect(selectionItems([], actions)).toEqual([]);
    const g = groupBySlot(selectionItems([image("i", 0, 0, 10, 10)], actions, { arrangeableCount: 1 }));
    expect(g.more.map((i) => i.label)).toEqual(["Rotate 90° CW", "Rotate 90° CCW", "Reset Rotation", "Mirror Horizontal", "Mirror Vertical"]);
    expect(g.opacity.map((i) => i.label)).toEqual(["Opacity 100%"]);
    expect(g.arrange.map((i) => i.label)).toEqual(["Bring to Front", "Bring Forward", "Send Backward", "Send to Back"]);
    expect(g.lock?.label).toBe("Lock");
    expect(g.delete?.label).toBe("Delete");
    expect(g.color).toEqual([]);
  });

  it("drops the separator on a slot's first item", () => {
    const g = groupBySlot(selectionItems([note("a", 0, 0), note("b", 0, 0)], actions, { arrangeableCount: 2 }));
    expect(g.arrange[0].label).toBe("Align Left");
    expect(g.arrange[0].separator).toBe(false);
  });
});
