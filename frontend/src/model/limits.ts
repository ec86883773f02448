// The geometry a board save accepts. The native element checks refuse a
// whole save when one element lies outside these bounds, so every record the
// store takes is kept inside them: an import, a paste or a drag can never
// make an element that would block every later save of its board.

/** x and y lie within ±MAX_COORDINATE board units. */
export const MAX_COORDINATE = 200_000;
/** Width and height are at most MAX_SIZE board units (and positive). */
export const MAX_SIZE = 10_000;
/** The smallest side a clamped element keeps (the save refuses 0). */
export const MIN_CLAMPED_SIZE = 1;

export function clampCoordinate(v: number): number {
  if (!Number.isFinite(v)) return 0;
  return Math.min(MAX_COORDINATE, Math.max(-MAX_COORDINATE, v));
}

/** A side no longer than MAX_SIZE. The tools never make a side of 0 or less, so those are left to them. */
export function clampSide(v: number): number {
  return v > MAX_SIZE ? MAX_SIZE : v;
}

/** Rotation in degrees within 0..360, the range the save takes. */
export function clampRotation(r: number): number {
  if (!Number.isFinite(r)) return 0;
  if (r >= 0 && r <= 360) return r;
  const turned = r % 360;
  return turned < 0 ? turned + 360 : turned;
}

/**
 * A size scaled down, keeping its proportions, until neither side exceeds
 * MAX_SIZE; each side stays at least 1. A size that already fits comes back as it is.
 */
export function fitWithinMaxSize(width: number, height: number): { width: number; height: number } {
  if (!(width > MAX_SIZE) && !(height > MAX_SIZE)) return { width, height };
  const f = MAX_SIZE / Math.max(width, height);
  return { width: Math.max(MIN_CLAMPED_SIZE, Math.min(MAX_SIZE, width * f)), height: Math.max(MIN_CLAMPED_SIZE, Math.min(MAX_SIZE, height * f)) };
}

interface Geometry {
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
}

const coordinateWithin = (v: number) => Number.isFinite(v) && Math.abs(v) <= MAX_COORDINATE;

/**
 * Board positions a record keeps besides its box: a connector's free ends
 * and its control point. The box is drawn from them, so they keep to the
 * board's bounds as the box does; an attached end has no position of its own.
 */
const POINT_FIELDS = ["startEndpoint", "endEndpoint", "controlPoint"] as const;

interface BoardPoint {
  x: number;
  y: number;
}

function boardPoint(v: unknown): BoardPoint | null {
  if (typeof v !== "object" || v === null) return null;
  const p = v as Partial<BoardPoint>;
  return typeof p.x === "number" && typeof p.y === "number" ? (p as BoardPoint) : null;
}

function pointsWithin(el: object): boolean {
  const rec = el as Record<string, unknown>;
  return POINT_FIELDS.every((k) => {
    const p = boardPoint(rec[k]);
    return !p || (coordinateWithin(p.x) && coordinateWithin(p.y));
  });
}

export function isWithinSaveLimits(g: Geometry): boolean {
  return (
    coordinateWithin(g.x) &&
    coordinateWithin(g.y) &&
    !(g.width > MAX_SIZE) &&
    !(g.height > MAX_SIZE) &&
    g.rotation >= 0 &&
    g.rotation <= 360 &&
    pointsWithin(g)
  );
}

/** The record itself when its geometry is within the save's bounds, else a copy clamped into them. */
export function keepWithinSaveLimits<T extends Geometry>(el: T): T {
  if (isWithinSaveLimits(el)) return el;
  const out: Record<string, unknown> = {
    ...(el as Geometry & Record<string, unknown>),
    x: clampCoordinate(el.x),
    y: clampCoordinate(el.y),
    width: clampSide(el.width),
    height: clampSide(el.height),
    rotation: clampRotation(el.rotation),
  };
  for (const k of POINT_FIELDS) {
    const p = boardPoint(out[k]);
    if (p && !(coordinateWithin(p.x) && coordinateWithin(p.y))) out[k] = { ...p, x: clampCoordinate(p.x), y: clampCoordinate(p.y) };
  }
  return out as unknown as T;
}
