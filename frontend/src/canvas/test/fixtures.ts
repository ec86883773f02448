import { validateElement, type Element } from "../../model";

// Small element builders for the canvas tests; every record goes through the
// real schema, so the tests see what the board store would hold.

type Extra = Record<string, unknown>;
const common = (id: string, x: number, y: number, w: number, h: number, extra: Extra) => ({
  id,
  x,
  y,
  width: w,
  height: h,
  rotation: 0,
  zIndex: 0,
  ...extra,
});

export const image = (id: string, x: number, y: number, w: number, h: number, extra: Extra = {}): Element =>
  validateElement({ ...common(id, x, y, w, h, extra), type: "image", src: `${id}.png`, originalWidth: w, originalHeight: h });

export const note = (id: string, x: number, y: number, w = 100, h = 100, extra: Extra = {}): Element =>
  validateElement({ ...common(id, x, y, w, h, extra), type: "note", title: "", content: "" });

export const swatch = (id: string, x: number, y: number, w = 80, h = 80, extra: Extra = {}): Element =>
  validateElement({ ...common(id, x, y, w, h, extra), type: "swatch", color: "#336699" });

export const column = (id: string, x: number, y: number, w: number, h: number, children: string[], extra: Extra = {}): Element =>
  validateElement({ ...common(id, x, y, w, h, extra), type: "column", title: "", children, padding: 10, titleFontSize: 16 });

export const guide = (id: string, x: number, y: number, w: number, h: number, lines: string[], extra: Extra = {}): Element =>
  validateElement({
    ...common(id, x, y, w, h, extra),
    type: "guide",
    guideKind: "armature",
    enabledLines: lines,
    lineColor: "#808080",
    lineWidth: 2,
  });

export const freeConnector = (id: string, a: [number, number], b: [number, number], extra: Extra = {}): Element =>
  validateElement({
    ...common(id, 0, 0, 1, 1, extra),
    type: "connector",
    startEndpoint: { kind: "free", x: a[0], y: a[1] },
    endEndpoint: { kind: "free", x: b[0], y: b[1] },
  });

export const attachedConnector = (id: string, from: string, to: string, extra: Extra = {}): Element =>
  validateElement({
    ...common(id, 0, 0, 1, 1, extra),
    type: "connector",
    startEndpoint: { kind: "attached", elementId: from, anchor: "right-center" },
    endEndpoint: { kind: "attached", elementId: to, anchor: "left-center" },
  });
