// A version's layout as boxes, for the preview: no pictures, no text, only
// where things were and how many of each kind.

import { ELEMENT_KINDS, isElementKind, MODEL_KINDS, type ElementKind } from "../model/kinds";

/** Every element kind, then "other" for a type this version does not know. */
export const KINDS: readonly LayoutKind[] = [...ELEMENT_KINDS, "other"];
export type LayoutKind = ElementKind | "other";

export const MAX_BOXES = 500;

export interface LayoutBox {
  kind: LayoutKind;
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
  z: number;
}

export interface Bounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export interface LayoutSummary {
  boxes: LayoutBox[];
  bounds: Bounds | null;
  countsByType: Partial<Record<LayoutKind, number>>;
  total: number;
  /** Elements that could be drawn, before the box limit. */
  drawableCount: number;
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function kindOf(type: unknown): LayoutKind {
  return isElementKind(type) ? type : "other";
}

function percentile(sorted: number[], p: number): number {
  return sorted[Math.round(p * (sorted.length - 1))];
}

/** The layout of a snapshot's payload, or null when the payload is not one this version reads. */
export function summariseLayout(payload: unknown): LayoutSummary | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as { version?: unknown; elements?: unknown };
  if ((p.version !== 1 && p.version !== 2) || !Array.isArray(p.elements)) return null;
  const counts: Partial<Record<LayoutKind, number>> = {};
  let boxes: LayoutBox[] = [];
  for (const raw of p.elements) {
    const e = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
    const kind = kindOf(e.element_type);
    counts[kind] = (counts[kind] ?? 0) + 1;
    if (kind === "connector") continue;
    const { x, y, width, height } = e;
    if (!finite(x) || !finite(y) || !finite(width) || !finite(height) || width < 0 || height < 0) continue;
    boxes.push({ kind, x, y, width, height, rotation: finite(e.rotation) ? e.rotation : 0, z: finite(e.z_index) ? e.z_index : 0 });
  }
  const drawableCount = boxes.length;
  boxes.sort((a, b) => a.z - b.z);
  if (boxes.length > MAX_BOXES) boxes = boxes.slice(-MAX_BOXES);
  let bounds: Bounds | null = null;
  if (boxes.length >= 50) {
    const left = boxes.map((b) => b.x).sort((a, b) => a - b);
    const top = boxes.map((b) => b.y).sort((a, b) => a - b);
    const right = boxes.map((b) => b.x + b.width).sort((a, b) => a - b);
    const bottom = boxes.map((b) => b.y + b.height).sort((a, b) => a - b);
    bounds = { minX: percentile(left, 0.02), minY: percentile(top, 0.02), maxX: percentile(right, 0.98), maxY: percentile(bottom, 0.98) };
  } else if (boxes.length > 0) {
    bounds = {
      minX: Math.min(...boxes.map((b) => b.x)),
      minY: Math.min(...boxes.map((b) => b.y)),
      maxX: Math.max(...boxes.map((b) => b.x + b.width)),
      maxY: Math.max(...boxes.map((b) => b.y + b.height)),
    };
  }
  return { boxes, bounds, countsByType: counts, total: p.elements.length, drawableCount };
}

/** The drawing's view box: the bounds with a margin, never empty. */
export function viewBox(bounds: Bounds): [number, number, number, number] {
  const width = Math.max(1, bounds.maxX - bounds.minX);
  const height = Math.max(1, bounds.maxY - bounds.minY);
  const padding = Math.max(10, 0.04 * Math.max(width, height));
  return [bounds.minX - padding, bounds.minY - padding, width + 2 * padding, height + 2 * padding];
}

const nameOf = (kind: LayoutKind): readonly [string, string] => (kind === "other" ? ["other item", "other items"] : MODEL_KINDS[kind].names);

/** "3 images · 1 note", in the kinds' fixed order. */
export function countsLine(counts: Partial<Record<LayoutKind, number>>): string {
  return KINDS.filter((k) => (counts[k] ?? 0) > 0)
    .map((k) => `${counts[k]} ${nameOf(k)[counts[k] === 1 ? 0 : 1]}`)
    .join(" · ");
}

export function layoutCaption(summary: LayoutSummary): string {
  const n = summary.total;
  let text = `Layout of this version: ${n} ${n === 1 ? "item" : "items"}`;
  if (summary.boxes.length < summary.drawableCount) text += `, showing ${summary.boxes.length}`;
  return text;
}
