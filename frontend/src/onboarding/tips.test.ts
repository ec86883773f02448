import { describe, expect, it } from "vitest";
import { freshRecord } from "../milestones/onboardingRecord";
import { chooseTip, countOverlappingImages, type TipSignals } from "./tips";

const none: TipSignals = { itemAdded: false, canvasScrolled: false, elementCount: 0, coarsePointer: false, overlappingImages: 0 };

describe("choosing a tip", () => {
  const unseen = freshRecord().hintsSeen;
  it.each<[string, Partial<TipSignals>, Partial<typeof unseen>, string | null]>([
    ["nothing happened yet", {}, {}, null],
    ["one item added", { itemAdded: true, elementCount: 1 }, {}, "add-search"],
    ["a second item added", { itemAdded: true, elementCount: 2 }, {}, "arrange"],
    ["three overlapping images, arrange seen", { itemAdded: true, elementCount: 3, overlappingImages: 3 }, { arrange: true }, "tidy"],
    ["overlaps with a coarse pointer skip tidy", { itemAdded: true, elementCount: 3, overlappingImages: 3, coarsePointer: true }, { arrange: true }, "add-search"],
    ["the canvas was scrolled", { canvasScrolled: true }, {}, "navigate"],
    ["more than ten elements, the first two seen", { itemAdded: true, elementCount: 11 }, { arrange: true, tidy: true }, "navigate"],
    ["every tip seen", { itemAdded: true, elementCount: 11, canvasScrolled: true }, { arrange: true, tidy: true, navigate: true, "add-search": true }, null],
  ])("%s", (_label, signals, seen, tip) => {
    expect(chooseTip({ ...unseen, ...seen }, { ...none, ...signals })).toBe(tip);
  });
});

describe("overlapping images", () => {
  const img = (id: string, x: number, y: number, rotation = 0) => ({ id, x, y, width: 100, height: 100, rotation });
  it.each([
    ["apart", [img("a", 0, 0), img("b", 200, 0), img("c", 400, 0)], 0],
    ["touching edges only", [img("a", 0, 0), img("b", 100, 0)], 0],
    ["two overlapping", [img("a", 0, 0), img("b", 50, 50), img("c", 400, 0)], 2],
    ["a rotated image reaching over", [img("a", 0, 0), img("b", 110, 0, 45)], 2],
    ["stops counting at three", [img("a", 0, 0), img("b", 10, 0), img("c", 20, 0), img("d", 30, 0)], 3],
    ["boxes without size never count", [img("a", 0, 0), { id: "z", x: 10, y: 10, width: 0, height: 50 }], 0],
  ])("%s", (_label, images, count) => {
    expect(countOverlappingImages(images)).toBe(count);
  });
});
