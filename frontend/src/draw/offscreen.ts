// Canvases drawn into off screen: the scene layers, the board overview, the
// sheets of reduced picture copies.

export type OffscreenSurface = HTMLCanvasElement | OffscreenCanvas;
export type MakeSurface = (width: number, height: number) => OffscreenSurface | null;

/** An OffscreenCanvas where the engine has one, else a detached canvas element; null with neither. */
export function makeOffscreenCanvas(width: number, height: number): OffscreenSurface | null {
  if (typeof OffscreenCanvas === "function") return new OffscreenCanvas(width, height);
  if (typeof document === "undefined") return null;
  const c = document.createElement("canvas");
  c.width = width;
  c.height = height;
  return c;
}
