// Anchor names and the box fractions they denote. Unknown names mean the centre,
// so an endpoint with a damaged anchor still lands somewhere sensible.
import { rotateAbout } from "../geometry/geometry";

export const NAMED_ANCHORS: Readonly<Record<string, readonly [number, number]>> = {
  "top-left": [0.25, 0],
  "top-center": [0.5, 0],
  "top-right": [0.75, 0],
  "right-top": [1, 0.25],
  "right-center": [1, 0.5],
  "right-bottom": [1, 0.75],
  "bottom-left": [0.25, 1],
  "bottom-center": [0.5, 1],
  "bottom-right": [0.75, 1],
  "left-top": [0, 0.25],
  "left-center": [0, 0.5],
  "left-bottom": [0, 0.75],
};

export const SIDE_ANCHOR_PATTERN = /^(top|right|bottom|left)-([1-9]|1[0-5])$/;
export const FACE_ANCHOR_PATTERN = /^face-([1-9]|1[0-5])-([1-9]|1[0-5])$/;

export function isAnchorName(name: unknown): name is string {
  return (
    typeof name === "string" &&
    (Object.hasOwn(NAMED_ANCHORS, name) || SIDE_ANCHOR_PATTERN.test(name) || FACE_ANCHOR_PATTERN.test(name))
  );
}

export function anchorFraction(name: string): readonly [number, number] {
  if (Object.hasOwn(NAMED_ANCHORS, name)) return NAMED_ANCHORS[name];
  const side = SIDE_ANCHOR_PATTERN.exec(name);
  if (side) {
    const t = Number(side[2]) / 16;
    switch (side[1]) {
      case "top":
        return [t, 0];
      case "right":
        return [1, t];
      case "bottom":
        return [t, 1];
      default:
        return [0, t];
    }
  }
  const face = FACE_ANCHOR_PATTERN.exec(name);
  if (face) return [Number(face[1]) / 16, Number(face[2]) / 16];
  return [0.5, 0.5];
}

export interface AnchorBox {
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
}

/** The anchor's board point, turned with the element (mirroring is ignored). */
export function anchorPoint(box: AnchorBox, anchor: string): { x: number; y: number } | null {
  const [u, v] = anchorFraction(anchor);
  const px = box.x + u * box.width;
  const py = box.y + v * box.height;
  const rot = Number.isFinite(box.rotation) ? box.rotation : 0;
  const result = rotateAbout({ x: px, y: py }, { x: box.x + box.width / 2, y: box.y + box.height / 2 }, rot);
  return Number.isFinite(result.x) && Number.isFinite(result.y) ? result : null;
}
