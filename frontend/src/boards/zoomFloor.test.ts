import { beforeEach, describe, expect, it } from "vitest";
import { useBoardStore } from "./boardStore";
import { note } from "../canvas/test/fixtures";

// 200 notes on a grid 40,000 units wide: the fit lies far under the minimum zoom of 0.1.
const wide = Array.from({ length: 200 }, (_, i) => note(`n${i}`, (i % 20) * 2000, Math.floor(i / 20) * 2000, 1600, 1200));

describe("zoom steps on a board fitted under the minimum zoom", () => {
  beforeEach(() => {
    useBoardStore.setState({ elements: wide, viewport: { zoom: 1, panX: 0, panY: 0, canvasWidth: 1360, canvasHeight: 904 } });
    useBoardStore.getState().resetViewport();
  });

  it("zooms in from the fit and back out to it, never jumping to the minimum", () => {
    const s = () => useBoardStore.getState();
    const fit = s().viewport.zoom;
    expect(fit).toBeLessThan(0.05);
    s().zoomOut();
    expect(s().viewport.zoom).toBeCloseTo(fit, 9);
    s().zoomIn();
    s().zoomIn();
    expect(s().viewport.zoom).toBeCloseTo(fit * 1.44, 9);
    s().zoomOut();
    s().zoomOut();
    s().zoomOut();
    expect(s().viewport.zoom).toBeCloseTo(fit, 9);
    // A wheel step writes its view back through setView.
    s().setView(fit * 1.1, 0, 0);
    expect(s().viewport.zoom).toBeCloseTo(fit * 1.1, 9);
    s().setView(fit * 0.5, 0, 0);
    expect(s().viewport.zoom).toBeCloseTo(fit, 9);
  });
});
