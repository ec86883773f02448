import { describe, expect, it, vi } from "vitest";
import { snapshotForBatchFit, type FitStore } from "./batchFit";

function store(count: number) {
  const state = {
    elements: new Array(count).fill({}),
    currentBoard: { id: "b1" } as { id: string } | null,
    viewport: { zoom: 1, panX: 0, panY: 0 },
    getFitToContentViewport: () => ({ zoom: 0.5, panX: 10, panY: 20 }),
    setZoom: vi.fn(),
    setPan: vi.fn(),
  };
  return { state, store: { getState: () => state } satisfies FitStore };
}

describe("snapshotForBatchFit", () => {
  it.each([
    ["two images on an empty board are fitted", 0, 2, () => {}, true],
    ["a single image", 0, 1, () => {}, false],
    ["a board that had elements", 3, 2, () => {}, false],
    ["a board switched meanwhile", 0, 2, (s: ReturnType<typeof store>["state"]) => (s.currentBoard = { id: "b2" }), false],
    ["a view the user moved", 0, 2, (s: ReturnType<typeof store>["state"]) => (s.viewport = { zoom: 2, panX: 0, panY: 0 }), false],
  ])("%s", (_name, count, added, change, fits) => {
    const { state, store: s } = store(count);
    const done = snapshotForBatchFit(s);
    state.elements = new Array(count + added).fill({});
    change(state);
    done(added);
    expect(state.setZoom).toHaveBeenCalledTimes(fits ? 1 : 0);
    if (fits) expect(state.setPan).toHaveBeenCalledWith(10, 20);
  });
});
