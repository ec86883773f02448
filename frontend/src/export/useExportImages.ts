import { useEffect, useMemo, useState } from "react";
import type { Element } from "../model";
import { loadImageSource } from "../images/loadImageSource";
import type { ExportImageSet } from "./renderBoard";

export const EXPORT_IMAGE_CONCURRENCY = 6;

type LoadOne = (src: string) => Promise<CanvasImageSource | null>;

/** Every distinct picture the board's real images show (placeholders have none), in board order. */
export function exportImageSources(elements: readonly Element[]): string[] {
  const seen = new Set<string>();
  for (const e of elements) {
    if (e.type !== "image" || e.isPlaceholder === true || !e.src) continue;
    seen.add(e.src);
  }
  return [...seen];
}

/** Loads the sources a few at a time; a picture that cannot be loaded is simply missing from the set. */
export async function loadExportImages(
  sources: readonly string[],
  load: LoadOne = loadImageSource,
  concurrency = EXPORT_IMAGE_CONCURRENCY,
): Promise<Map<string, CanvasImageSource>> {
  const out = new Map<string, CanvasImageSource>();
  let next = 0;
  const worker = async () => {
    while (next < sources.length) {
      const src = sources[next++];
      try {
        const image = await load(src);
        if (image) out.set(src, image);
      } catch {
        // The loader logs its own failures; the element draws as its placeholder.
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(concurrency, sources.length) }, worker));
  return out;
}

/** Decoded pictures made from object URLs hold their bytes until the URL is revoked. */
export function releaseExportImages(images: ExportImageSet): void {
  for (const image of images.values()) {
    const src = (image as { src?: unknown }).src;
    if (typeof src === "string" && src.startsWith("blob:")) URL.revokeObjectURL(src);
  }
}

const EMPTY: ExportImageSet = new Map();

/**
 * The export's pictures, loaded while the dialog is open. A change of the
 * board's sources loads a fresh set that replaces the old one only when it
 * is complete, so an export never sees half a set.
 */
export function useExportImages(elements: readonly Element[], enabled: boolean, load: LoadOne = loadImageSource): { images: ExportImageSet; loading: boolean } {
  const sources = exportImageSources(elements);
  const key = sources.join("\n");
  const stableSources = useMemo(() => sources, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  const [state, setState] = useState<{ key: string | null; images: ExportImageSet }>({ key: null, images: EMPTY });

  useEffect(() => {
    if (!enabled) return;
    let live = true;
    void loadExportImages(stableSources, load).then((images) => {
      if (!live) {
        releaseExportImages(images);
        return;
      }
      setState((previous) => {
        releaseExportImages(previous.images);
        return { key, images };
      });
    });
    return () => {
      live = false;
    };
  }, [enabled, key, stableSources, load]);

  // Closing the dialog lets the pictures go.
  useEffect(() => {
    if (enabled) return;
    setState((previous) => {
      if (previous.images === EMPTY) return previous;
      releaseExportImages(previous.images);
      return { key: null, images: EMPTY };
    });
  }, [enabled]);

  return { images: state.images, loading: enabled && state.key !== key };
}
