// Whether a decoded picture covers its whole box. A picture that does can
// have its shadow drawn apart from it, from a cached plate with a hole where
// the picture lies; one with see-through pixels needs the context's own
// shadow, which follows its shape and shows through it.
//
// The probe draws the picture once onto a tiny surface with the smoothest
// downscale the engine has (it averages every pixel in), and reads back
// whether every pixel there is fully opaque. The answer is kept for as long as
// the picture lives.

/** The probe's sides: a see-through patch of a hundredth of the picture still shows in it. */
export const OPACITY_PROBE_SIDE = 32;

type ProbeSurface = Pick<
  OffscreenCanvasRenderingContext2D,
  "drawImage" | "clearRect" | "getImageData" | "imageSmoothingEnabled" | "imageSmoothingQuality"
>;

function makeProbe(side: number): ProbeSurface | null {
  const canvas: OffscreenCanvas | HTMLCanvasElement | null =
    typeof OffscreenCanvas === "function"
      ? new OffscreenCanvas(side, side)
      : typeof document !== "undefined"
        ? Object.assign(document.createElement("canvas"), { width: side, height: side })
        : null;
  return (canvas?.getContext("2d", { willReadFrequently: true }) as ProbeSurface | null | undefined) ?? null;
}

const known = new WeakMap<object, boolean>();
let probe: ProbeSurface | null | undefined;

/**
 * True when every pixel of the picture is opaque. A picture that cannot be
 * read (no surface, a foreign one, an engine error) counts as see-through, so
 * it keeps the shadow that is right for any picture.
 */
export function pictureIsOpaque(picture: CanvasImageSource): boolean {
  if (typeof picture !== "object" || picture === null) return false;
  const hit = known.get(picture);
  if (hit !== undefined) return hit;
  // An image element still on its way has no pixels yet: asked again once it has.
  const img = picture as { complete?: boolean; naturalWidth?: number };
  if (img.complete === false || img.naturalWidth === 0) return false;
  const answer = readOpacity(picture);
  known.set(picture, answer);
  return answer;
}

function readOpacity(picture: CanvasImageSource): boolean {
  const side = OPACITY_PROBE_SIDE;
  try {
    if (probe === undefined) probe = makeProbe(side);
    const p = probe;
    if (!p) return false;
    p.clearRect(0, 0, side, side);
    p.imageSmoothingEnabled = true;
    p.imageSmoothingQuality = "high";
    p.drawImage(picture, 0, 0, side, side);
    const { data } = p.getImageData(0, 0, side, side);
    if (data.length < side * side * 4) return false;
    for (let i = 3; i < data.length; i += 4) if (data[i] !== 255) return false;
    return true;
  } catch {
    return false;
  }
}
