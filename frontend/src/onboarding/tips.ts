// One-at-a-time tips: which tip (if any) the user should see now.

import type { TipId } from "../milestones/onboardingRecord";

export interface TipSignals {
  itemAdded: boolean;
  canvasScrolled: boolean;
  elementCount: number;
  coarsePointer: boolean;
  /** Images that overlap another image, counted up to 3. */
  overlappingImages: number;
}

export const TIP_ORDER: readonly TipId[] = ["arrange", "tidy", "navigate", "add-search"];

export function tipCondition(id: TipId, s: TipSignals): boolean {
  switch (id) {
    case "arrange":
      return s.itemAdded && s.elementCount >= 2;
    case "tidy":
      return s.itemAdded && !s.coarsePointer && s.overlappingImages >= 3;
    case "navigate":
      return s.canvasScrolled || (s.itemAdded && s.elementCount > 10);
    case "add-search":
      return s.itemAdded;
  }
}

/** The first unseen tip, in priority order, whose condition holds. */
export function chooseTip(seen: Readonly<Record<TipId, boolean>>, signals: TipSignals): TipId | null {
  return TIP_ORDER.find((id) => !seen[id] && tipCondition(id, signals)) ?? null;
}

export function tipText(id: TipId, options: { wheelZooms: boolean; mac: boolean; coarsePointer: boolean }): string {
  switch (id) {
    case "arrange":
      return "Drag items to arrange them. Shift-click to select several.";
    case "tidy":
      return "Overlapping images? Select them and press A to tidy.";
    case "navigate":
      return options.wheelZooms ? "Scroll to zoom. Hold Space and drag to pan." : "Pinch or Ctrl+scroll to zoom. Scroll or Space-drag to pan.";
    case "add-search":
      if (options.coarsePointer) return "The Image button in the toolbar adds more.";
      return options.mac ? "You can also paste with Cmd+V, or drop several files." : "You can also paste with Ctrl+V, or drop several files.";
  }
}

export interface Box {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  rotation?: number;
}

/** The axis-aligned box of a rectangle rotated (degrees) about its centre. */
export function boundingBox(box: Box): { left: number; top: number; right: number; bottom: number } {
  const angle = ((box.rotation ?? 0) * Math.PI) / 180;
  const cos = Math.abs(Math.cos(angle));
  const sin = Math.abs(Math.sin(angle));
  const w = box.width * cos + box.height * sin;
  const h = box.width * sin + box.height * cos;
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  return { left: cx - w / 2, top: cy - h / 2, right: cx + w / 2, bottom: cy + h / 2 };
}

/** How many images overlap another one, stopping at `stopAt`. A sweep by left edge keeps large boards cheap. */
export function countOverlappingImages(images: readonly Box[], stopAt = 3): number {
  const boxes = images
    .filter((b) => b.width > 0 && b.height > 0)
    .map((b) => ({ id: b.id, ...boundingBox(b) }))
    .sort((a, b) => a.left - b.left || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const overlapping = new Set<string>();
  const active: typeof boxes = [];
  for (const box of boxes) {
    for (let i = active.length - 1; i >= 0; i--) if (active[i].right <= box.left) active.splice(i, 1);
    for (const other of active) {
      if (other.top < box.bottom && box.top < other.bottom) {
        overlapping.add(other.id);
        overlapping.add(box.id);
        if (overlapping.size >= stopAt) return stopAt;
      }
    }
    active.push(box);
  }
  return overlapping.size;
}
