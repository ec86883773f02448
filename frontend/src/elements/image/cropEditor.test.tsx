import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Crop } from "./crop";
import { cropPixelRatio, dragCorner, moveCrop, percent } from "./cropDrag";
import { loadCustomRatio, saveCustomRatio, typedRatio } from "./customRatio";
import { ImageCropEditor, NOT_LOADED_MESSAGE } from "./ImageCropEditor";

const close = (a: Crop, b: Crop) => {
  for (const k of ["x", "y", "width", "height"] as const) expect(a[k]).toBeCloseTo(b[k], 9);
};
const full: Crop = { x: 0, y: 0, width: 1, height: 1 };
const mid: Crop = { x: 0.25, y: 0.25, width: 0.5, height: 0.5 };

describe("dragging the crop", () => {
  it.each<[string, Crop, number, number, Crop]>([
    ["moves inside the picture", mid, 0.1, -0.1, { x: 0.35, y: 0.15, width: 0.5, height: 0.5 }],
    ["stops at the right and bottom edges", mid, 0.6, 0.6, { x: 0.5, y: 0.5, width: 0.5, height: 0.5 }],
    ["stops at the left and top edges", mid, -1, -1, { x: 0, y: 0, width: 0.5, height: 0.5 }],
  ])("%s", (_, start, dx, dy, expected) => {
    close(moveCrop(start, dx, dy), expected);
  });

  it.each<[string, Parameters<typeof dragCorner>, Crop]>([
    ["a free bottom-right corner follows the pointer", [mid, "bottom-right", 0.1, 0.2, null], { x: 0.25, y: 0.25, width: 0.6, height: 0.7 }],
    ["a free top-left corner keeps the bottom-right fixed", [mid, "top-left", -0.1, 0.1, null], { x: 0.15, y: 0.35, width: 0.6, height: 0.4 }],
    ["a free corner stays inside the picture", [mid, "bottom-right", 1, 1, null], { x: 0.25, y: 0.25, width: 0.75, height: 0.75 }],
    ["a corner dragged past the fixed one leaves the least side", [mid, "top-right", -0.9, 0.9, null], { x: 0.25, y: 0.74, width: 0.01, height: 0.01 }],
    // 1:1 in pixels on a 2:1 picture is 0.5 in crop units.
    ["a square on a 2:1 picture: half as wide as high in crop units", [full, "bottom-right", -0.5, -0.2, 0.5], { x: 0, y: 0, width: 0.5, height: 1 }],
    ["a fixed ratio takes the larger of the dragged sides", [mid, "bottom-right", 0, 0.2, 1], { x: 0.25, y: 0.25, width: 0.7, height: 0.7 }],
    ["a fixed ratio is bounded by the room on both axes", [mid, "bottom-right", 0.5, 0, 2], { x: 0.25, y: 0.25, width: 0.75, height: 0.375 }],
    ["a fixed ratio never goes below the least side", [mid, "bottom-left", 0.8, -0.8, 2], { x: 0.73, y: 0.25, width: 0.02, height: 0.01 }],
  ])("%s", (_, args, expected) => {
    close(dragCorner(...args), expected);
  });

  it("keeps a square pixel ratio through a fixed corner drag", () => {
    const c = dragCorner(full, "top-left", 0.3, 0.05, 0.5);
    expect(cropPixelRatio(c, 2000, 1000)).toBeCloseTo(1, 9);
  });

  it.each([
    [0.125, "12.5%"],
    [1 / 3, "33.333%"],
    [0.0000004, "0%"],
  ])("frame position %f is %s", (f, text) => {
    expect(percent(f)).toBe(text);
  });
});

describe("the remembered custom ratio", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, { width: 5, height: 7 }],
    ["not json", { width: 5, height: 7 }],
    [JSON.stringify({ width: 0, height: 2 }), { width: 5, height: 7 }],
    [JSON.stringify({ width: 20000, height: 2 }), { width: 5, height: 7 }],
    [JSON.stringify({ width: 3, height: 2 }), { width: 3, height: 2 }],
  ])("%s reads as %o", (stored, expected) => {
    if (stored !== null) localStorage.setItem("quenza-crop-custom-ratio", stored);
    expect(loadCustomRatio("crop")).toEqual(expected);
  });

  it("keeps the crop and guide memories apart and refuses bad pairs", () => {
    saveCustomRatio("guide", { width: 2, height: 1 });
    saveCustomRatio("crop", { width: -1, height: 1 });
    expect([loadCustomRatio("guide"), loadCustomRatio("crop")]).toEqual([{ width: 2, height: 1 }, { width: 5, height: 7 }]);
    expect([typedRatio("2,5", "1"), typedRatio("abc", "1"), typedRatio(".5", "2")]).toEqual([{ width: 2.5, height: 1 }, null, { width: 0.5, height: 2 }]);
  });
});

describe("the crop editor", () => {
  const picture = (w: number, h: number) => ({ src: "data:image/png;base64,AA", naturalWidth: w, naturalHeight: h });
  const rect = () => screen.getByTestId("crop-rect").style;
  const box = () => [rect().left, rect().top, rect().width, rect().height];
  let applied: Crop[];
  const open = (w: number, h: number, crop?: Crop, loaded = true) =>
    render(<ImageCropEditor image={{ originalWidth: w, originalHeight: h, crop }} picture={loaded ? picture(w, h) : null} onApply={(c) => applied.push(c)} onClose={() => {}} />);

  beforeEach(() => {
    applied = [];
    localStorage.clear();
  });
  afterEach(() => vi.restoreAllMocks());

  it("opens an uncropped image on the centred 75 % box and applies it", () => {
    open(1000, 500);
    expect(box()).toEqual(["12.5%", "12.5%", "75%", "75%"]);
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    close(applied[0], { x: 0.125, y: 0.125, width: 0.75, height: 0.75 });
  });

  it("fits the whole picture to 16:9 after a reset: full width, 75 % high, centred", () => {
    open(4000, 3000);
    fireEvent.click(screen.getByRole("button", { name: "Reset Crop" }));
    fireEvent.click(screen.getByRole("button", { name: "16:9" }));
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    close(applied[0], { x: 0, y: 0.125, width: 1, height: 0.75 });
  });

  it("turns Original to portrait with X on a 3:2 picture", () => {
    open(3000, 2000);
    fireEvent.click(screen.getByRole("button", { name: "Original" }));
    fireEvent.keyDown(window, { key: "x" });
    expect(screen.getByRole("button", { name: "Switch to landscape" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    expect(cropPixelRatio(applied[0], 3000, 2000)).toBeCloseTo(2 / 3, 9);
  });

  it("takes X pressed on its own buttons once, and lets no key through to the board", () => {
    const heard: string[] = [];
    const listen = (e: KeyboardEvent) => heard.push(e.key);
    window.addEventListener("keydown", listen);
    open(3000, 2000);
    fireEvent.keyDown(screen.getByRole("button", { name: "Apply" }), { key: "x" });
    fireEvent.keyDown(screen.getByRole("button", { name: "1:1" }), { key: "Delete" });
    expect(screen.getByRole("button", { name: "Switch to landscape" })).toBeTruthy();
    expect(heard).toEqual([]);
    window.removeEventListener("keydown", listen);
  });

  it("chooses and remembers a typed custom ratio, and marks a broken one without cropping", () => {
    open(1000, 1000);
    const width = screen.getByLabelText("Custom ratio width");
    const height = screen.getByLabelText("Custom ratio height");
    fireEvent.focus(width);
    fireEvent.change(width, { target: { value: "2,5" } });
    fireEvent.change(height, { target: { value: "1" } });
    expect(screen.getByRole("button", { name: "Custom" }).getAttribute("aria-pressed")).toBe("true");
    expect(JSON.parse(localStorage.getItem("quenza-crop-custom-ratio")!)).toEqual({ width: 2.5, height: 1 });
    const before = box();
    fireEvent.change(width, { target: { value: "abc" } });
    expect([width.getAttribute("aria-invalid"), height.getAttribute("aria-invalid")]).toEqual(["true", "true"]);
    expect(box()).toEqual(before);
    fireEvent.keyDown(width, { key: "Enter" });
    expect(applied).toEqual([]);
  });

  it("drags a corner as a fraction of the frame and labels the ratio while dragging", () => {
    open(1600, 900);
    const frame = screen.getByTestId("crop-frame");
    vi.spyOn(frame, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 400, 225));
    fireEvent.click(screen.getByRole("button", { name: "Reset Crop" }));
    const handle = screen.getByRole("button", { name: "Crop bottom right" });
    fireEvent.pointerDown(handle, { button: 0, pointerId: 1, clientX: 400, clientY: 225 });
    fireEvent.pointerMove(frame, { pointerId: 1, clientX: 200, clientY: 225 });
    expect(screen.getByText("1:1.13")).toBeTruthy();
    fireEvent.pointerUp(frame, { pointerId: 1 });
    expect(box()).toEqual(["0%", "0%", "50%", "100%"]);
  });

  it("explains that a picture not loaded yet can't be cropped", () => {
    open(100, 100, undefined, false);
    expect(screen.getByText(NOT_LOADED_MESSAGE)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Apply" }) as HTMLButtonElement).disabled).toBe(true);
    act(() => void fireEvent.keyDown(window, { key: "x" }));
  });
});
