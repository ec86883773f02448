import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { editing } from "../editing/editingStore";
import { validateElement } from "../../model/element";
import { canvasColorAt, pickColorOnPress } from "./colorPicking";

// A canvas of 200 x 100 backing pixels shown at 100 x 50 CSS pixels from (10, 20).
function fakeCanvas(read: (x: number, y: number) => number[] | "refuse") {
  const asked: [number, number][] = [];
  const canvas = {
    width: 200,
    height: 100,
    getBoundingClientRect: () => new DOMRect(10, 20, 100, 50),
    getContext: () => ({
      getImageData: (x: number, y: number) => {
        asked.push([x, y]);
        const got = read(x, y);
        if (got === "refuse") throw new DOMException("tainted", "SecurityError");
        return { data: Uint8ClampedArray.from(got) };
      },
    }),
  };
  return { canvas: canvas as unknown as HTMLCanvasElement, asked };
}

describe("picking a colour from the canvas", () => {
  it.each<[string, number[] | "refuse", string]>([
    ["reads the pixel as lower-case six-digit hex, ignoring alpha", [255, 170, 1, 12], "#ffaa01"],
    ["gives black when the canvas can't be read", "refuse", "#000000"],
  ])("%s", (_, pixel, expected) => {
    const { canvas, asked } = fakeCanvas(() => pixel);
    expect(canvasColorAt(canvas, 60, 45)).toBe(expected);
    // CSS (50, 25) inside the canvas is backing pixel (100, 50).
    expect(asked).toEqual([[100, 50]]);
  });

  beforeEach(() => {
    useBoardStore.getState().setElements([validateElement({ id: "s", type: "swatch", x: 0, y: 0, width: 80, height: 80, rotation: 0, zIndex: 1, color: "#2c7a7b" })]);
    useBoardStore.getState().selectElements(["s"]);
  });
  afterEach(() => editing.dispatch({ type: "close-all" }));
  const color = () => (useBoardStore.getState().elements[0] as { color: string }).color;

  it("takes the press while a swatch waits: sets its colour, ends picking and clears the selection", () => {
    const { canvas } = fakeCanvas(() => [0, 0, 255, 255]);
    expect(pickColorOnPress(canvas, 60, 45, true)).toBe(false);
    editing.dispatch({ type: "pick-color", id: "s" });
    expect(pickColorOnPress(canvas, 60, 45, false)).toBe(false);
    expect(color()).toBe("#2c7a7b");
    expect(pickColorOnPress(canvas, 60, 45, true)).toBe(true);
    expect([color(), editing.state().colorPickingTarget, useBoardStore.getState().selection.selectedIds.size]).toEqual(["#0000ff", null, 0]);
  });
});
