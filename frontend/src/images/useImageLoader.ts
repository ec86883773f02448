import { useEffect, useMemo, useRef, useState } from "react";
import { sourceBlobOf } from "./loadImageSource";
import { computeImageBudgets, deviceMemoryGiB } from "./lruImageCache";
import { MipCache } from "./mipCache";
import { smallCopies } from "./smallCopies";
import { ProgressiveImageLoader, type LoaderImageElement, type LoaderViewport, type ProgressiveLoaderDeps } from "./progressiveLoader";

export const ZOOM_DEBOUNCE_MS = 150;
/**
 * While the view moves, the loader steps over the pictures in view at most
 * this often, always once more for the view the move ended on. A step over
 * thousands of pictures takes milliseconds; every frame of a pan or zoom
 * paid them, in the store's write of the view.
 */
export const VIEW_STEP_MS = 50;

/** The window's device pixel ratio clamped to 1..2 (1 when it is not a positive number). */
export function clampedPixelRatio(ratio: number | undefined): number {
  if (typeof ratio !== "number" || !Number.isFinite(ratio) || ratio <= 0) return 1;
  return Math.min(2, Math.max(1, ratio));
}

function usePixelRatio(): number {
  const [ratio, setRatio] = useState(() => clampedPixelRatio(typeof window === "undefined" ? 1 : window.devicePixelRatio));
  useEffect(() => {
    if (typeof window === "undefined" || typeof window.matchMedia !== "function") return;
    // A resolution query matches only the ratio it was made for, so a new one is made after each change.
    let query = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
    const onChange = () => {
      setRatio(clampedPixelRatio(window.devicePixelRatio));
      query.removeEventListener?.("change", onChange);
      query = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
      query.addEventListener?.("change", onChange);
    };
    query.addEventListener?.("change", onChange);
    return () => query.removeEventListener?.("change", onChange);
  }, []);
  return ratio;
}

/**
 * Where the loader reads the view from. The view changes on every step of a
 * pan or zoom; the loader follows it through this subscription rather than
 * through renders, so a wheel zoom re-renders nothing to feed it.
 */
export interface LoaderViewSource {
  get(): LoaderViewport;
  /** Calls `listener` after changes (it may also be called when the view stayed the same). */
  subscribe(listener: () => void): () => void;
}

/** A view that never changes. */
export function fixedView(viewport: LoaderViewport): LoaderViewSource {
  return { get: () => viewport, subscribe: () => () => {} };
}

export interface HeldPictures {
  full: { entries: number; bytes: number };
  thumbnails: { entries: number; bytes: number };
  main: { entries: number; bytes: number };
  mips: { entries: number; bytes: number };
  sheets: number;
}

export interface ImageLoaderApi {
  getImageForElement(el: LoaderImageElement): HTMLImageElement | undefined;
  peekImageForElement(el: LoaderImageElement): HTMLImageElement | undefined;
  isFullImageLoaded(el: LoaderImageElement): boolean;
  reloadImage(el: LoaderImageElement): void;
  /** The bitmap to draw an image with at a width in device pixels. */
  mipFor(src: string, image: HTMLImageElement, drawnWidth: number): HTMLImageElement | ImageBitmap;
  invalidateMips(src: string): void;
  /** Changes whenever a cache evicted something, so the drawing map is rebuilt. */
  evictions(): number;
  /** Loads started so far, of thumbnails and of full files. */
  loadCounts(): { thumbnails: number; full: number };
  /** What the caches hold now, in entries and decoded bytes (the benchmarks print it beside memory). */
  held(): HeldPictures;
  pixelRatio: number;
}

/**
 * The canvas's image loader: one per canvas, alive as long as it is. The
 * full-file rule follows the zoom once it has rested for `ZOOM_DEBOUNCE_MS`
 * (the loader itself applies a zoom out at once).
 */
export function useImageLoader(
  elements: readonly LoaderImageElement[],
  onRender: () => void,
  selectedIds: ReadonlySet<string>,
  view: LoaderViewSource,
  boardId: string | null = null,
  deps: Partial<Omit<ProgressiveLoaderDeps, "onRender" | "mips">> = {},
): ImageLoaderApi {
  const renderRef = useRef(onRender);
  renderRef.current = onRender;
  const pixelRatio = usePixelRatio();

  const [{ loader, mips }] = useState(() => {
    const budgets = deps.budgets ?? computeImageBudgets(deviceMemoryGiB());
    const mipCache = new MipCache({
      byteBudget: budgets.mip,
      blobOf: (image) => sourceBlobOf(image),
      onMipReady: () => renderRef.current(),
    });
    const progressive = new ProgressiveImageLoader({ ...deps, budgets, mips: mipCache, onRender: () => renderRef.current() });
    return { loader: progressive, mips: mipCache };
  });

  useEffect(() => {
    // A page that is unloaded (not kept for going back) frees its pictures at once.
    const onPageHide = (event: PageTransitionEvent) => {
      if (event.persisted) return;
      loader.releaseAll();
      mips.clear();
      smallCopies.releaseAll();
    };
    window.addEventListener("pagehide", onPageHide);
    return () => {
      window.removeEventListener("pagehide", onPageHide);
      loader.dispose();
      mips.clear();
    };
  }, [loader, mips]);

  const inputs = useRef({ elements, selectedIds, pixelRatio, boardId });
  inputs.current = { elements, selectedIds, pixelRatio, boardId };
  const [feed] = useState(() => ({ update: () => {} }));

  // The view, followed outside React: a change steps the loader once the
  // frame that shows it is drawn (a task after the store's write), at most
  // every VIEW_STEP_MS while it keeps moving and always for the last view;
  // the zoom it takes for the full-file rule follows once the zoom rests.
  useEffect(() => {
    let shown = view.get();
    let settledZoom = shown.zoom;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let stepTimer: ReturnType<typeof setTimeout> | null = null;
    let steppedAt = -Infinity;
    const update = () => {
      const i = inputs.current;
      loader.update({ elements: i.elements, zoom: settledZoom, selectedIds: i.selectedIds, viewport: shown, pixelRatio: i.pixelRatio, boardId: i.boardId });
    };
    // Only the view's own steps count towards the pace: a change after a
    // rest is followed at once.
    const step = () => {
      stepTimer = null;
      steppedAt = performance.now();
      update();
    };
    feed.update = update;
    const unsubscribe = view.subscribe(() => {
      const next = view.get();
      if (next === shown) return;
      const zoomChanged = next.zoom !== shown.zoom;
      shown = next;
      if (zoomChanged) {
        if (timer !== null) clearTimeout(timer);
        timer = setTimeout(() => {
          timer = null;
          settledZoom = shown.zoom;
          update();
        }, ZOOM_DEBOUNCE_MS);
      }
      // The step waiting reads the view as it is when it runs.
      if (stepTimer === null) stepTimer = setTimeout(step, Math.max(0, steppedAt + VIEW_STEP_MS - performance.now()));
    });
    update();
    return () => {
      unsubscribe();
      if (timer !== null) clearTimeout(timer);
      if (stepTimer !== null) clearTimeout(stepTimer);
      feed.update = () => {};
    };
  }, [loader, view, feed]);

  useEffect(() => feed.update(), [feed, elements, selectedIds, pixelRatio, boardId]);

  return useMemo<ImageLoaderApi>(
    () => ({
      getImageForElement: (el) => loader.getImageForElement(el),
      peekImageForElement: (el) => loader.peekImageForElement(el),
      isFullImageLoaded: (el) => loader.isFullImageLoaded(el),
      reloadImage: (el) => loader.reloadImage(el),
      mipFor: (src, image, drawnWidth) => mips.mipFor(src, image, drawnWidth) as HTMLImageElement | ImageBitmap,
      invalidateMips: (src) => mips.invalidateMips(src),
      evictions: () => loader.evictions,
      loadCounts: () => loader.loadCounts,
      held: () => ({
        full: { entries: loader.full.size, bytes: loader.full.bytes },
        thumbnails: { entries: loader.thumbnails.size, bytes: loader.thumbnails.bytes },
        main: { entries: loader.main.size, bytes: loader.main.bytes },
        mips: { entries: mips.size, bytes: mips.bytes },
        sheets: smallCopies.sheetCount,
      }),
      pixelRatio,
    }),
    [loader, mips, pixelRatio],
  );
}
