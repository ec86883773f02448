import type { MenuItem } from "../../draw/menuItems";
import type { Element, ElementPatch } from "../../model/element";
import { connectorBox, curveControlPoint, DEFAULT_THICKNESS, resolveEndpoint, type Lookup } from "./geometry";
import type { ConnectorElement } from "../../model/connector";

// Connector styles and the menu entries that set them.

/** Shared with the pen tool and composition grids: null means "no colour of its own". */
export const LINE_COLOR_CHOICES: readonly { label: string; value: string | null; chip: string }[] = [
  { label: "Default", value: null, chip: "#888888" },
  { label: "Red", value: "#EF4444", chip: "#EF4444" },
  { label: "Orange", value: "#F97316", chip: "#F97316" },
  { label: "Green", value: "#22C55E", chip: "#22C55E" },
  { label: "Blue", value: "#3B82F6", chip: "#3B82F6" },
  { label: "Purple", value: "#A855F7", chip: "#A855F7" },
  { label: "Gray", value: "#6B7280", chip: "#6B7280" },
];

export const THICKNESS_CHOICES: readonly { label: string; value: number }[] = [
  { label: "Thin (1px)", value: 1 },
  { label: "Normal (2px)", value: 2 },
  { label: "Thick (4px)", value: 4 },
  { label: "Extra Thick (8px)", value: 8 },
];

export const DASH_CHOICES: readonly { label: string; value: "solid" | "dashed" | "dotted" }[] = [
  { label: "Solid", value: "solid" },
  { label: "Dashed", value: "dashed" },
  { label: "Dotted", value: "dotted" },
];

export const ARROW_CHOICES: readonly { label: string; value: "none" | "end" | "start" | "both" }[] = [
  { label: "No Arrow", value: "none" },
  { label: "Arrow at End", value: "end" },
  { label: "Arrow at Start", value: "start" },
  { label: "Arrows Both", value: "both" },
];

/** The patch a colour choice makes; "Default" removes the connector's own colour. */
export function lineColorPatch(value: string | null): ElementPatch {
  return { lineColor: value ?? undefined };
}

/** "Switch to Curve": a control point off the stored box's centre, and the box widened to hold it. */
export function switchToCurve(c: ConnectorElement, lookup: Lookup): ElementPatch {
  const control = curveControlPoint(c);
  const start = resolveEndpoint(c.startEndpoint, lookup);
  const end = resolveEndpoint(c.endEndpoint, lookup);
  const box =
    start || end
      ? connectorBox([start, end, control])
      : unionWithPoint(c, control);
  return { lineType: "quadratic", controlPoint: control, ...box };
}

function unionWithPoint(b: { x: number; y: number; width: number; height: number }, p: { x: number; y: number }) {
  const x = Math.min(b.x, p.x);
  const y = Math.min(b.y, p.y);
  return { x, y, width: Math.max(b.x + b.width, p.x) - x, height: Math.max(b.y + b.height, p.y) - y };
}

/** "Switch to Straight": the control point is cleared and the box fits the two ends again. */
export function switchToStraight(c: ConnectorElement, lookup: Lookup): ElementPatch {
  const start = resolveEndpoint(c.startEndpoint, lookup);
  const end = resolveEndpoint(c.endEndpoint, lookup);
  const patch: ElementPatch = { lineType: "straight", controlPoint: null };
  return start || end ? { ...patch, ...connectorBox([start, end]) } : patch;
}

export interface ConnectorMenuActions {
  update(ids: string[], patch: ElementPatch): void;
  lookup: Lookup;
}

const mark = (label: string, current: boolean) => (current ? `${label} ✓` : label);

/** The seven colour chips; chips carry no mark, the lists below them do. */
export function lineColorItems(ids: string[], actions: ConnectorMenuActions): MenuItem[] {
  return LINE_COLOR_CHOICES.map((choice) => ({
    label: choice.label,
    action: () => actions.update(ids, lineColorPatch(choice.value)),
    layout: "grid" as const,
    iconColor: choice.chip,
    toolbarSlot: "color" as const,
  }));
}

/** The per-kind entries of one connector's menu, in their order. */
export function connectorMenuItems(c: ConnectorElement, actions: ConnectorMenuActions): MenuItem[] {
  const ids = [c.id];
  const thickness = c.lineThickness ?? DEFAULT_THICKNESS;
  const dash = c.dashStyle ?? "solid";
  const arrows = c.arrowDirection ?? "end";
  const curved = c.lineType === "quadratic";
  return [
    ...lineColorItems(ids, actions),
    ...THICKNESS_CHOICES.map((t) => ({
      label: mark(t.label, thickness === t.value),
      action: () => actions.update(ids, { lineThickness: t.value }),
    })),
    ...DASH_CHOICES.map((d) => ({
      label: mark(d.label, dash === d.value),
      action: () => actions.update(ids, { dashStyle: d.value }),
    })),
    ...ARROW_CHOICES.map((a) => ({
      label: mark(a.label, arrows === a.value),
      action: () => actions.update(ids, { arrowDirection: a.value }),
    })),
    {
      label: curved ? "Switch to Straight" : "Switch to Curve",
      action: () => actions.update(ids, curved ? switchToStraight(c, actions.lookup) : switchToCurve(c, actions.lookup)),
      separator: true,
    },
  ];
}

/** Colour chips for a selection made only of connectors; null when anything else is selected. */
export function connectorSelectionColorItems(els: readonly Element[], actions: ConnectorMenuActions): MenuItem[] | null {
  if (els.length < 2 || !els.every((e) => e.type === "connector")) return null;
  return lineColorItems(
    els.map((e) => e.id),
    actions,
  );
}
