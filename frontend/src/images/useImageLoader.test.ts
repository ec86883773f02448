import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flushPromises } from "../test/fakeBridge";
import { clampedPixelRatio, useImageLoader } from "./useImageLoader";

describe("useImageLoader", () => {
  it("loads the visible images, re-renders when they arrive, and stops with the canvas", async () => {
    vi.stubGlobal("requestAnimationFrame", (cb: () => void) => setTimeout(cb, 0) as unknown as number);
    vi.stubGlobal("cancelAnimationFrame", (id: number) => clearTimeout(id));
    const load = vi.fn(async (src: string) => ({ src, naturalWidth: 10, naturalHeight: 10 }) as unknown as HTMLImageElement);
    const render = vi.fn();
    const el = { id: "a", type: "image", x: 0, y: 0, width: 100, height: 100, src: "a.png" };
    const elements = [el];
    const selected = new Set<string>();
    const viewport = { zoom: 1, panX: 0, panY: 0, canvasWidth: 800, canvasHeight: 600 };
    const { result, unmount } = renderHook(() => useImageLoader(elements, render, 1, selected, viewport, "b1", { load }));
    await act(async () => {
      await flushPromises();
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(load).toHaveBeenCalledWith("a.png");
    expect(result.current.peekImageForElement(el)?.src).toBe("a.png");
    expect(render).toHaveBeenCalled();
    unmount();
  });

  it.each([
    [undefined, 1],
    [0, 1],
    [-2, 1],
    [0.5, 1],
    [1.5, 1.5],
    [3, 2],
  ])("takes a device pixel ratio of %s as %s", (ratio, expected) => {
    expect(clampedPixelRatio(ratio)).toBe(expected);
  });
});
