import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flushPromises } from "../test/fakeBridge";
import { ProgressiveImageLoader, type LoaderImageElement } from "./progressiveLoader";
import { clampedPixelRatio, fixedView, useImageLoader, VIEW_STEP_MS, ZOOM_DEBOUNCE_MS } from "./useImageLoader";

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
    const { result, unmount } = renderHook(() => useImageLoader(elements, render, selected, fixedView(viewport), "b1", { load }));
    await act(async () => {
      await flushPromises();
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(load).toHaveBeenCalledWith("a.png");
    expect(result.current.peekImageForElement(el)?.src).toBe("a.png");
    expect(render).toHaveBeenCalled();
    unmount();
  });

  it("follows the view without rendering: pictures coming into view load, and a zoom in reads full files only once it rests", async () => {
    vi.useFakeTimers();
    try {
      vi.stubGlobal("requestAnimationFrame", (cb: () => void) => setTimeout(cb, 0) as unknown as number);
      vi.stubGlobal("cancelAnimationFrame", (id: number) => clearTimeout(id));
      const load = vi.fn(async (src: string) => ({ src, naturalWidth: 10, naturalHeight: 10 }) as unknown as HTMLImageElement);
      // A photo with its thumbnail, right of an 800 x 600 view at zoom 1 (out of view).
      const photo = { id: "p", type: "image", x: 1000, y: -100, width: 400, height: 300, src: "p.jpg", thumbnailSrc: "p_thumb.webp" };
      let viewport = { zoom: 1, panX: 0, panY: 0, canvasWidth: 800, canvasHeight: 600 };
      const listeners = new Set<() => void>();
      const view = { get: () => viewport, subscribe: (l: () => void) => (listeners.add(l), () => listeners.delete(l)) };
      const move = (next: Partial<typeof viewport>) => act(() => {
        viewport = { ...viewport, ...next };
        for (const l of listeners) l();
      });
      const elements = [photo];
      const selected = new Set<string>();
      let renders = 0;
      const { unmount } = renderHook(() => {
        renders++;
        return useImageLoader(elements, () => {}, selected, view, "b1", { load });
      });
      const settle = () => act(async () => {
        await vi.advanceTimersByTimeAsync(0);
      });
      await settle();
      expect(load).not.toHaveBeenCalled();
      const rendered = renders;

      // Panned over it: its thumbnail loads (drawn 400 px wide, under the full-file size).
      move({ panX: 1100 });
      await settle();
      expect(load.mock.calls.map((c) => c[0])).toEqual(["p_thumb.webp"]);

      // Zoomed in to 2 (800 px wide): the full file waits until the zoom has rested.
      move({ zoom: 1.5 });
      move({ zoom: 2 });
      await settle();
      expect(load.mock.calls.map((c) => c[0])).toEqual(["p_thumb.webp"]);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(ZOOM_DEBOUNCE_MS + 10);
      });
      expect(load.mock.calls.map((c) => c[0])).toEqual(["p_thumb.webp", "p.jpg"]);
      expect(renders).toBe(rendered);
      unmount();
    } finally {
      vi.useRealTimers();
    }
  });

  it("steps over the pictures in view at a pace while the view moves, and a move that ends shows what a step at every frame shows", async () => {
    vi.useFakeTimers();
    const update = vi.spyOn(ProgressiveImageLoader.prototype, "update");
    try {
      vi.stubGlobal("requestAnimationFrame", (cb: () => void) => setTimeout(cb, 0) as unknown as number);
      vi.stubGlobal("cancelAnimationFrame", (id: number) => clearTimeout(id));
      const load = async (src: string) => ({ src, naturalWidth: 10, naturalHeight: 10 }) as unknown as HTMLImageElement;
      // 40 × 40 pictures of 100 × 100, 150 apart; the view (800 × 600) pans right and down, then zooms out and in.
      const elements: LoaderImageElement[] = [];
      for (let i = 0; i < 1600; i++) elements.push({ id: `p${i}`, type: "image", x: (i % 40) * 150, y: Math.floor(i / 40) * 150, width: 100, height: 100, src: `p${i}.png` });
      const selected = new Set<string>();
      const start = { zoom: 1, panX: 400, panY: 300, canvasWidth: 800, canvasHeight: 600 };
      let viewport = start;
      const listeners = new Set<() => void>();
      const view = { get: () => viewport, subscribe: (l: () => void) => (listeners.add(l), () => listeners.delete(l)) };
      const views: (typeof viewport)[] = [];
      for (let i = 1; i <= 60; i++) views.push({ ...start, panX: 400 + 37 * i, panY: 300 + 11 * i });
      for (let i = 1; i <= 40; i++) views.push({ ...views[59], zoom: i <= 20 ? 0.93 ** i : 0.93 ** (40 - i) });
      const { result, unmount } = renderHook(() => useImageLoader(elements, () => {}, selected, view, "b1", { load }));
      // What a loader stepped at every view holds once the loads are in.
      const reference = new ProgressiveImageLoader({ load, onRender: () => {}, notices: { warning: () => {}, error: () => {} } });
      const stepAll = (v: typeof viewport) => reference.update({ elements, zoom: v.zoom, selectedIds: selected, viewport: v, pixelRatio: 1, boardId: "b1" });
      const hookSteps = () => update.mock.contexts.filter((c) => c !== reference).length;
      stepAll(start);
      update.mockClear();
      for (const next of views) {
        const before = hookSteps();
        act(() => {
          viewport = next;
          for (const l of listeners) l();
        });
        // The write of the view itself leaves the step until after the frame.
        expect(hookSteps()).toBe(before);
        stepAll(next);
        await act(async () => {
          await vi.advanceTimersByTimeAsync(16);
        });
      }
      const steps = hookSteps();
      // 100 views over 1.6 s: a step at most every VIEW_STEP_MS, and one for the last view.
      expect(steps).toBeLessThanOrEqual(Math.ceil((100 * 16) / VIEW_STEP_MS) + 2);
      expect(steps).toBeGreaterThan(1);
      const own = update.mock.calls.filter((_, i) => update.mock.contexts[i] !== reference);
      expect(own[own.length - 1][0].viewport).toBe(viewport);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(ZOOM_DEBOUNCE_MS + 500);
      });
      stepAll(viewport);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(500);
      });
      const v = viewport;
      const inView = elements.filter((e) => Math.abs(e.x + 50 - v.panX) < 400 / v.zoom && Math.abs(e.y + 50 - v.panY) < 300 / v.zoom);
      expect(inView.length).toBeGreaterThan(10);
      const drawn = (peek: (e: LoaderImageElement) => unknown) => inView.filter((e) => peek(e) !== undefined).map((e) => e.id);
      expect(drawn((e) => result.current.peekImageForElement(e))).toEqual(inView.map((e) => e.id));
      expect(drawn((e) => reference.peekImageForElement(e))).toEqual(inView.map((e) => e.id));
      unmount();
      reference.dispose();
    } finally {
      update.mockRestore();
      vi.useRealTimers();
    }
  });

  it("lets go of every picture it holds when the page is unloaded, not when it is only hidden for going back", async () => {
    vi.stubGlobal("requestAnimationFrame", (cb: () => void) => setTimeout(cb, 0) as unknown as number);
    vi.stubGlobal("cancelAnimationFrame", (id: number) => clearTimeout(id));
    const load = vi.fn(async (src: string) => ({ src, naturalWidth: 10, naturalHeight: 10 }) as unknown as HTMLImageElement);
    const release = vi.fn();
    const photo = { id: "p", type: "image", x: 0, y: 0, width: 400, height: 300, src: "p.jpg", thumbnailSrc: "p_thumb.webp" };
    const plain = { id: "q", type: "image", x: 0, y: 0, width: 100, height: 100, src: "q.png" };
    const elements = [photo, plain];
    const selected = new Set(["p"]);
    const viewport = { zoom: 1, panX: 0, panY: 0, canvasWidth: 800, canvasHeight: 600 };
    const { result, unmount } = renderHook(() => useImageLoader(elements, () => {}, selected, fixedView(viewport), "b1", { load, release }));
    await act(async () => {
      await flushPromises(10);
    });
    expect(result.current.peekImageForElement(photo)?.src).toBe("p.jpg");
    const pageHide = (persisted: boolean) => {
      const event = new Event("pagehide") as PageTransitionEvent;
      Object.defineProperty(event, "persisted", { value: persisted });
      window.dispatchEvent(event);
    };
    pageHide(true);
    expect(release).not.toHaveBeenCalled();
    pageHide(false);
    expect(release.mock.calls.map(([image]) => image.src).sort()).toEqual(["p.jpg", "p_thumb.webp", "q.png"]);
    expect(result.current.peekImageForElement(photo)).toBeUndefined();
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
