import { useEffect } from "react";
import { useBoardStore } from "../boards/boardStore";
import type { LoaderImageElement } from "./progressiveLoader";
import { answerImageReloads } from "./reloadImage";
import { useImageLoader, type HeldPictures, type ImageLoaderApi, type LoaderViewSource } from "./useImageLoader";

// The canvas draws images by source; the loader keeps them per element
// (thumbnail, full file, main copy). This map turns one into the other: the
// first image element of each source is indexed once per element list, and
// a source's picture is asked of the loader when a frame first draws it after
// an image arrived, a cache evicted something or the elements changed. A
// frame costs one lookup per image it draws, and a change costs nothing until
// then: a burst of arrivals or evictions on a board of thousands of elements
// no longer walks them all at the next frame.

type LoaderView = Pick<ImageLoaderApi, "peekImageForElement" | "evictions"> & Partial<Pick<ImageLoaderApi, "loadCounts" | "held">>;

/** What a source's lookup gave, undefined included, until the next change. */
const NONE = Symbol("none");

export class CanvasImageMap {
  private loader: LoaderView | null = null;
  private readonly bySource = new Map<string, LoaderImageElement>();
  private readonly found = new Map<string, CanvasImageSource | typeof NONE>();
  private indexedFor: readonly LoaderImageElement[] | null = null;
  private foundEvictions = -1;
  private stale = true;

  constructor(private readonly elements: () => readonly LoaderImageElement[]) {}

  attach(loader: LoaderView | null): void {
    this.loader = loader;
    this.stale = true;
  }

  /** Loads the attached loader started since the canvas came up. */
  loadCounts(): { thumbnails: number; full: number } {
    return this.loader?.loadCounts?.() ?? { thumbnails: 0, full: 0 };
  }

  /** What the attached loader's caches hold. */
  held(): HeldPictures | null {
    return this.loader?.held?.() ?? null;
  }

  /** An image arrived: the next lookups ask the loader again. */
  invalidate(): void {
    this.stale = true;
  }

  get(src: string): CanvasImageSource | undefined {
    const loader = this.loader;
    if (!loader) return undefined;
    const elements = this.elements();
    const evictions = loader.evictions();
    if (elements !== this.indexedFor) {
      this.bySource.clear();
      for (const el of elements) {
        if (el.type !== "image" || typeof el.src !== "string" || this.bySource.has(el.src)) continue;
        this.bySource.set(el.src, el);
      }
      this.indexedFor = elements;
      this.stale = true;
    }
    if (this.stale || evictions !== this.foundEvictions) {
      this.found.clear();
      this.foundEvictions = evictions;
      this.stale = false;
    }
    const hit = this.found.get(src);
    if (hit !== undefined) return hit === NONE ? undefined : hit;
    const el = this.bySource.get(src);
    const image = el ? loader.peekImageForElement(el) : undefined;
    this.found.set(src, image ?? NONE);
    return image;
  }
}

/**
 * In test runs only (the shell defines `__QUENZA_TEST__` under automation
 * with test hooks), the benchmarks read what the canvas would draw: the open
 * board, its upload placeholders and how many of its images have a picture.
 */
function installTestProbe(target: CanvasImageMap): (() => void) | undefined {
  const probe = (window as { __QUENZA_TEST__?: Record<string, unknown> }).__QUENZA_TEST__;
  if (!probe) return undefined;
  probe.canvasImages = () => {
    const s = useBoardStore.getState();
    const images = s.elements.filter((e) => e.type === "image") as readonly LoaderImageElement[];
    const v = s.viewport;
    const halfW = v.canvasWidth / 2 / v.zoom;
    const halfH = v.canvasHeight / 2 / v.zoom;
    const inView = images.filter((e) => e.x <= v.panX + halfW && e.x + e.width >= v.panX - halfW && e.y <= v.panY + halfH && e.y + e.height >= v.panY - halfH);
    const drawn = (e: LoaderImageElement) => typeof e.src === "string" && target.get(e.src) !== undefined;
    const loads = target.loadCounts();
    return {
      fullLoads: loads.full,
      thumbnailLoads: loads.thumbnails,
      board: s.currentBoard?.name ?? null,
      elements: s.elements.length,
      images: images.length,
      placeholders: s.uploadingImages.size,
      drawn: images.filter(drawn).length,
      inView: inView.length,
      inViewDrawn: inView.filter(drawn).length,
      held: target.held(),
    };
  };
  return () => {
    delete probe.canvasImages;
  };
}

/** The open board's view, as the image loader follows it. */
const boardView: LoaderViewSource = {
  get: () => useBoardStore.getState().viewport,
  subscribe: (listener) => useBoardStore.subscribe(listener),
};

/** Feeds the open board's images into `target` while the canvas is shown; draws nothing itself. */
export function CanvasImageFeed({ target, onRender }: { target: CanvasImageMap; onRender: () => void }) {
  const elements = useBoardStore((s) => s.elements) as readonly LoaderImageElement[];
  const selectedIds = useBoardStore((s) => s.selection.selectedIds);
  const boardId = useBoardStore((s) => s.currentBoard?.id ?? null);
  const loader = useImageLoader(
    elements,
    () => {
      target.invalidate();
      onRender();
    },
    selectedIds,
    boardView,
    boardId,
  );
  useEffect(() => installTestProbe(target), [target]);
  useEffect(() => answerImageReloads(() => useBoardStore.getState().elements as readonly LoaderImageElement[], (el) => loader.reloadImage(el)), [loader]);
  useEffect(() => {
    target.attach(loader);
    onRender();
    return () => target.attach(null);
  }, [loader, target, onRender]);
  return null;
}
