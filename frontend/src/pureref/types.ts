/** An affine map: (x, y) → (m11·x + m21·y + dx, m12·x + m22·y + dy). */
export interface Affine {
  m11: number;
  m12: number;
  m21: number;
  m22: number;
  dx: number;
  dy: number;
}

export interface Point {
  x: number;
  y: number;
}

/** Components and alpha 0..1. */
export interface PureRefColor {
  r: number;
  g: number;
  b: number;
  a: number;
}

export interface EmbeddedImage {
  bytes: Uint8Array;
  width: number;
  height: number;
  /** Absent in format 1.10 (always PNG); null when the bytes are SVG or of an unknown kind. */
  mimeType?: string | null;
}

interface ItemBase {
  id: number;
  z: number;
  /** Format 2: the z values from the outermost parent down to this item; null in format 1.10. */
  stack: number[] | null;
  transform: Affine;
  locked: boolean;
  opacity: number;
}

export interface PureRefTextItem extends ItemBase {
  kind: "text";
  text: string;
  textColor: PureRefColor;
  backgroundColor: PureRefColor;
  children: PureRefTextItem[];
}

export interface PureRefImageItem extends ItemBase {
  kind: "image";
  /** Image pixels → item coordinates. */
  pixmapTransform: Affine;
  /** Points in item coordinates; empty for an uncropped image. */
  cropPath: Point[];
  /** Index into `embeddedImages`, or null when the image is only linked to a file on disk. */
  embeddedImage: number | null;
  grayscale: boolean;
  children: PureRefTextItem[];
  source?: string | null;
  name?: string | null;
}

export interface DrawingStroke {
  color: PureRefColor;
  width: number;
  /** A start point, then three points per cubic segment. */
  points: Point[];
}

export interface PureRefDrawingItem extends ItemBase {
  kind: "drawing";
  strokes: DrawingStroke[];
}

export interface PureRefParse {
  version: string;
  images: PureRefImageItem[];
  texts: PureRefTextItem[];
  embeddedImages: EmbeddedImage[];
  drawings: PureRefDrawingItem[];
  unsupported: { drawings: number; comments: number };
}

export const IDENTITY: Affine = Object.freeze({ m11: 1, m12: 0, m21: 0, m22: 1, dx: 0, dy: 0 });

/** `inner` applied first, then `outer`. */
export function composeAffine(inner: Affine, outer: Affine): Affine {
  return {
    m11: outer.m11 * inner.m11 + outer.m21 * inner.m12,
    m12: outer.m12 * inner.m11 + outer.m22 * inner.m12,
    m21: outer.m11 * inner.m21 + outer.m21 * inner.m22,
    m22: outer.m12 * inner.m21 + outer.m22 * inner.m22,
    dx: outer.m11 * inner.dx + outer.m21 * inner.dy + outer.dx,
    dy: outer.m12 * inner.dx + outer.m22 * inner.dy + outer.dy,
  };
}

export function applyAffine(t: Affine, p: Point): Point {
  return { x: t.m11 * p.x + t.m21 * p.y + t.dx, y: t.m12 * p.x + t.m22 * p.y + t.dy };
}
