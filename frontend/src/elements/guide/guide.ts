import type { Element } from "../../model/element";
import { GUIDE_LINES, isKnownGuideLine } from "../../model/guideLines";
import { DEFAULT_GUIDE_KIND, MAX_GUIDE_LINE_IDS, type GuideElement } from "../../model/guide";
import { canonicalLines, repairGuideColor, repairGuideWidth, type GuideDefaults } from "./settings";

// Composition grids: creation, the settings dialog's arithmetic and its one write.

export const GUIDE_SIZE = 400;
export const MIN_GUIDE_SIDE = 20;
export const GUIDE_RATIO_RANGE = [1 / 20, 20] as const;

interface Common {
  id: string;
  x: number;
  y: number;
  zIndex: number;
}

function styled(d: GuideDefaults) {
  return { guideKind: DEFAULT_GUIDE_KIND, enabledLines: [...d.enabledLines], lineColor: d.lineColor, lineWidth: d.lineWidth };
}

/** The record the Composition grid tool adds: 400 × 400 with the stored defaults; non-finite coordinates become 0. */
export function newGuideRecord(common: Common, d: GuideDefaults) {
  return {
    ...common,
    x: Number.isFinite(common.x) ? common.x : 0,
    y: Number.isFinite(common.y) ? common.y : 0,
    type: "guide" as const,
    width: GUIDE_SIZE,
    height: GUIDE_SIZE,
    rotation: 0,
    ...styled(d),
  };
}

/** Guides laid exactly over images, each in front of everything, in the images' order. */
export function guidesOnImages(images: readonly Element[], topZ: number, newId: () => string, d: GuideDefaults) {
  return images
    .filter((e) => e.type === "image")
    .map((img, i) => ({
      id: newId(),
      type: "guide" as const,
      x: img.x,
      y: img.y,
      width: img.width,
      height: img.height,
      rotation: img.rotation,
      ...(img.mirroredX ? { mirroredX: true } : {}),
      ...(img.mirroredY ? { mirroredY: true } : {}),
      zIndex: topZ + i,
      ...styled(d),
    }));
}

/** Images "Add composition grid" covers: the selected images when the pressed one is among them, else that one. */
export function imagesForGuides(pressed: Element, elements: readonly Element[], selected: ReadonlySet<string>): Element[] {
  if (!selected.has(pressed.id)) return [pressed];
  return elements.filter((e) => e.type === "image" && selected.has(e.id));
}

/** A size of the given ratio and the same area, grown so its shorter side is at least 20; null for a refused ratio. */
export function sizeForRatio(width: number, height: number, ratio: number): { width: number; height: number } | null {
  if (!(ratio >= GUIDE_RATIO_RANGE[0] && ratio <= GUIDE_RATIO_RANGE[1])) return null;
  const area = Math.max(width * height, 1);
  let w = Math.sqrt(area * ratio);
  let h = w / ratio;
  const short = Math.min(w, h);
  if (short < MIN_GUIDE_SIDE) {
    const k = MIN_GUIDE_SIDE / short;
    w *= k;
    h *= k;
  }
  return { width: w, height: h };
}

/** The preview's sample aspect: the pending one, clamped into 1/2..2. */
export function previewAspect(width: number, height: number): { aspect: number; schematic: boolean } {
  const a = height > 0 ? width / height : 1;
  return { aspect: Math.min(2, Math.max(0.5, a)), schematic: a > 2 || a < 0.5 };
}

export interface GuideDialogResult {
  lines: ReadonlySet<string>;
  lineColor: string;
  lineWidth: number;
  /** Set only when the slider was moved. */
  opacity?: number;
  /** Set only when the aspect was changed. */
  size?: { width: number; height: number };
}

/**
 * The dialog's one write: enabled known lines in canonical order followed by
 * the guide's unknown ids, at most 64; colour and width repaired; a new size
 * centred on the old centre, never for a locked guide.
 */
export function guideSavePatch(g: GuideElement, r: GuideDialogResult): Record<string, unknown> {
  const known = GUIDE_LINES.filter((l) => r.lines.has(l.id)).map((l) => l.id);
  const unknown = g.enabledLines.filter((id) => !isKnownGuideLine(id));
  const patch: Record<string, unknown> = {
    enabledLines: [...known, ...unknown].slice(0, MAX_GUIDE_LINE_IDS),
    lineColor: repairGuideColor(r.lineColor),
    lineWidth: repairGuideWidth(r.lineWidth),
  };
  if (r.opacity !== undefined && Number.isFinite(r.opacity)) patch.opacity = Math.min(1, Math.max(0, r.opacity));
  if (r.size && g.locked !== true) {
    const cx = g.x + g.width / 2;
    const cy = g.y + g.height / 2;
    patch.x = cx - r.size.width / 2;
    patch.y = cy - r.size.height / 2;
    patch.width = r.size.width;
    patch.height = r.size.height;
  }
  return patch;
}

/** The defaults a saved dialog leaves for new guides. */
export function defaultsFromDialog(r: GuideDialogResult): GuideDefaults {
  return { enabledLines: canonicalLines([...r.lines]), lineColor: repairGuideColor(r.lineColor), lineWidth: repairGuideWidth(r.lineWidth) };
}

/** Group buttons: pressed when all the group's lines are on; a click turns all off when they were all on, else all on. */
export function toggleGroup(lines: ReadonlySet<string>, group: string): Set<string> {
  const ids = GUIDE_LINES.filter((l) => l.group === group).map((l) => l.id);
  const allOn = ids.every((id) => lines.has(id));
  const next = new Set(lines);
  for (const id of ids) {
    if (allOn) next.delete(id);
    else next.add(id);
  }
  return next;
}

export function isGroupOn(lines: ReadonlySet<string>, group: string): boolean {
  return GUIDE_LINES.filter((l) => l.group === group).every((l) => lines.has(l.id));
}

export const GUIDE_GROUPS: readonly { id: string; label: string }[] = [
  { id: "diagonals", label: "Diagonals" },
  { id: "half-diagonals", label: "Half-diagonals" },
  { id: "diamond", label: "Diamond" },
  { id: "quarters-thirds", label: "Quarters and thirds" },
  { id: "center", label: "Center" },
];
