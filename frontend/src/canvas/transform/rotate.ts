import type { Element, ElementPatch } from "../../model";
import { rotateAbout } from "../../geometry/geometry";
import type { Point } from "../../geometry/viewport";
import { findById, type TransformHost } from "./host";
import { traitsOf } from "../../model/traits";
import { kindOf } from "../../elements/registry";

export const ROTATION_HANDLE_DISTANCE_PX = 30;
export const ROTATION_HANDLE_RADIUS_PX = 10;
export const ROTATION_HANDLE_RADIUS_COARSE_PX = 20;
export const ROTATION_SNAP_DEGREES = 15;

export const canRotate = (el: Element): boolean => traitsOf(el).turns;

/** The handle sits 30 screen pixels above the middle of the top edge, turned with the element. */
export function rotationHandlePosition(el: Element, zoom: number): Point {
  const c = { x: el.x + el.width / 2, y: el.y + el.height / 2 };
  return rotateAbout({ x: c.x, y: el.y - ROTATION_HANDLE_DISTANCE_PX / zoom }, c, el.rotation || 0);
}

/** The handle's position when `p` is on it, else null. */
export function getRotationHandle(el: Element, p: Point, zoom: number, coarse = false): Point | null {
  const c = { x: el.x + el.width / 2, y: el.y + el.height / 2 };
  const q = rotateAbout(p, c, -(el.rotation || 0));
  const r = (coarse ? ROTATION_HANDLE_RADIUS_COARSE_PX : ROTATION_HANDLE_RADIUS_PX) / zoom;
  const hx = c.x;
  const hy = el.y - ROTATION_HANDLE_DISTANCE_PX / zoom;
  return Math.hypot(q.x - hx, q.y - hy) <= r ? rotationHandlePosition(el, zoom) : null;
}

export const normalizeDegrees = (deg: number) => ((deg % 360) + 360) % 360;

const angleAbout = (p: Point, c: Point) => (Math.atan2(p.y - c.y, p.x - c.x) * 180) / Math.PI;

/** Rotation by the handle: idle, then rotating until `endRotate`. */
export class RotateInteraction {
  private state: { id: string; centre: Point; startAngle: number; startRotation: number } | null = null;

  constructor(private readonly host: TransformHost) {}

  startRotate(el: Element, point: Point): void {
    if (el.locked === true) return;
    const centre = { x: el.x + el.width / 2, y: el.y + el.height / 2 };
    this.state = { id: el.id, centre, startAngle: angleAbout(point, centre), startRotation: el.rotation || 0 };
  }

  updateRotate(point: Point, snap: boolean): void {
    const s = this.state;
    if (!s || !findById(this.host, s.id)) return;
    let r = s.startRotation + (angleAbout(point, s.centre) - s.startAngle);
    if (snap) r = Math.round(r / ROTATION_SNAP_DEGREES) * ROTATION_SNAP_DEGREES;
    this.host.updateElements(new Map([[s.id, { rotation: normalizeDegrees(r) }]]));
  }

  endRotate(): void {
    this.state = null;
  }

  isRotating(): boolean {
    return this.state !== null;
  }
}

// Commands over the selection or one menu element. Each answers the patches to
// write; rotation commands apply to images, mirroring to images and composition grids.

function patchesFor(elements: readonly Element[], ids: Iterable<string>, accept: (e: Element) => boolean, patch: (e: Element) => ElementPatch) {
  const wanted = new Set(ids);
  const out = new Map<string, ElementPatch>();
  for (const e of elements) if (wanted.has(e.id) && accept(e)) out.set(e.id, patch(e));
  return out;
}

const isImage = (e: Element): boolean => kindOf(e).turnsByCommand === true;

export const rotateClockwise = (els: readonly Element[], ids: Iterable<string>, accept = isImage) =>
  patchesFor(els, ids, accept, (e) => ({ rotation: normalizeDegrees((e.rotation || 0) + 90) }));
export const rotateCounterClockwise = (els: readonly Element[], ids: Iterable<string>, accept = isImage) =>
  patchesFor(els, ids, accept, (e) => ({ rotation: normalizeDegrees((e.rotation || 0) - 90) }));
export const resetRotation = (els: readonly Element[], ids: Iterable<string>, accept = isImage) =>
  patchesFor(els, ids, accept, () => ({ rotation: 0 }));
export const mirrorHorizontal = (els: readonly Element[], ids: Iterable<string>) =>
  patchesFor(els, ids, canRotate, (e) => ({ mirroredX: e.mirroredX !== true }));
export const mirrorVertical = (els: readonly Element[], ids: Iterable<string>) =>
  patchesFor(els, ids, canRotate, (e) => ({ mirroredY: e.mirroredY !== true }));
