// The composition lines a guide can show, in canonical order, as fractions of
// the guide's box.

export interface GuideLineDef {
  id: string;
  label: string;
  group: "diagonals" | "half-diagonals" | "diamond" | "quarters-thirds" | "center";
  defaultOn: boolean;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

const line = (
  id: string,
  label: string,
  group: GuideLineDef["group"],
  defaultOn: boolean,
  x1: number,
  y1: number,
  x2: number,
  y2: number,
): GuideLineDef => ({ id, label, group, defaultOn, x1, y1, x2, y2 });

export const GUIDE_LINES: readonly GuideLineDef[] = [
  line("diag-tl-br", "Diagonal, top-left to bottom-right", "diagonals", true, 0, 0, 1, 1),
  line("diag-tr-bl", "Diagonal, top-right to bottom-left", "diagonals", true, 1, 0, 0, 1),
  line("half-tl-right", "Top-left corner to right edge midpoint", "half-diagonals", true, 0, 0, 1, 0.5),
  line("half-tl-bottom", "Top-left corner to bottom edge midpoint", "half-diagonals", true, 0, 0, 0.5, 1),
  line("half-tr-left", "Top-right corner to left edge midpoint", "half-diagonals", true, 1, 0, 0, 0.5),
  line("half-tr-bottom", "Top-right corner to bottom edge midpoint", "half-diagonals", true, 1, 0, 0.5, 1),
  line("half-bl-right", "Bottom-left corner to right edge midpoint", "half-diagonals", true, 0, 1, 1, 0.5),
  line("half-bl-top", "Bottom-left corner to top edge midpoint", "half-diagonals", true, 0, 1, 0.5, 0),
  line("half-br-left", "Bottom-right corner to left edge midpoint", "half-diagonals", true, 1, 1, 0, 0.5),
  line("half-br-top", "Bottom-right corner to top edge midpoint", "half-diagonals", true, 1, 1, 0.5, 0),
  line("diamond-top-left", "Diamond, top-left edge", "diamond", true, 0.5, 0, 0, 0.5),
  line("diamond-top-right", "Diamond, top-right edge", "diamond", true, 0.5, 0, 1, 0.5),
  line("diamond-bottom-left", "Diamond, bottom-left edge", "diamond", true, 0.5, 1, 0, 0.5),
  line("diamond-bottom-right", "Diamond, bottom-right edge", "diamond", true, 0.5, 1, 1, 0.5),
  line("v-1-4", "Vertical at 1/4", "quarters-thirds", false, 0.25, 0, 0.25, 1),
  line("v-1-3", "Vertical at 1/3", "quarters-thirds", false, 1 / 3, 0, 1 / 3, 1),
  line("v-2-3", "Vertical at 2/3", "quarters-thirds", false, 2 / 3, 0, 2 / 3, 1),
  line("v-3-4", "Vertical at 3/4", "quarters-thirds", false, 0.75, 0, 0.75, 1),
  line("h-1-4", "Horizontal at 1/4", "quarters-thirds", false, 0, 0.25, 1, 0.25),
  line("h-1-3", "Horizontal at 1/3", "quarters-thirds", false, 0, 1 / 3, 1, 1 / 3),
  line("h-2-3", "Horizontal at 2/3", "quarters-thirds", false, 0, 2 / 3, 1, 2 / 3),
  line("h-3-4", "Horizontal at 3/4", "quarters-thirds", false, 0, 0.75, 1, 0.75),
  line("v-1-2", "Vertical center", "center", false, 0.5, 0, 0.5, 1),
  line("h-1-2", "Horizontal center", "center", false, 0, 0.5, 1, 0.5),
];

const LINE_BY_ID = new Map(GUIDE_LINES.map((l) => [l.id, l]));

export const DEFAULT_GUIDE_LINES: readonly string[] = GUIDE_LINES.filter((l) => l.defaultOn).map((l) => l.id);

export function isKnownGuideLine(id: string): boolean {
  return LINE_BY_ID.has(id);
}

export function guideLineDef(id: string): GuideLineDef | undefined {
  return LINE_BY_ID.get(id);
}
