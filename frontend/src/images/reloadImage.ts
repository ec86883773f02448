import type { LoaderImageElement } from "./progressiveLoader";

// "Reload Image" comes from the context menu, far from the canvas's image
// loader; the request travels as a document event that the mounted loader
// answers, so nothing outside this folder holds on to the loader.

export const RELOAD_IMAGE_EVENT = "quenza:reload-image";

/** Drops the cached pictures of image element `id` and loads its file again. */
export function reloadImageElement(id: string): void {
  document.dispatchEvent(new CustomEvent(RELOAD_IMAGE_EVENT, { detail: { id } }));
}

/** Answers reload requests with `reload` for image elements of `elements()`; returns the unsubscribe. */
export function answerImageReloads(elements: () => readonly LoaderImageElement[], reload: (el: LoaderImageElement) => void): () => void {
  const onReload = (e: Event) => {
    const id = (e as CustomEvent<{ id?: unknown } | null>).detail?.id;
    if (typeof id !== "string") return;
    const el = elements().find((x) => x.id === id);
    if (el && el.type === "image" && el.isPlaceholder !== true) reload(el);
  };
  document.addEventListener(RELOAD_IMAGE_EVENT, onReload);
  return () => document.removeEventListener(RELOAD_IMAGE_EVENT, onReload);
}
