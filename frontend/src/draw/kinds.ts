import type { Element } from "../model";
import type { CanvasTheme, ThemeName } from "./theme";

export type ElementLookup = (id: string) => Element | undefined;

export interface KindDrawContext {
  ctx: CanvasRenderingContext2D;
  element: Element;
  selected: boolean;
  zoom: number;
  pixelRatio: number;
  theme: ThemeName;
  colors: CanvasTheme;
  lookup: ElementLookup;
  images?: { get(src: string): CanvasImageSource | undefined };
  /** A board that may only be viewed: nothing invites an edit (no placeholder texts). */
  readOnly?: boolean;
}

export type KindRenderer = (d: KindDrawContext) => void;

// Each element kind may install its own drawing; these plain forms keep every
// kind visible until it does.
const renderers = new Map<string, KindRenderer>();
let fallback: KindRenderer = () => {};

/** The drawing of a kind that has not installed its own. */
export function setFallbackKindRenderer(renderer: KindRenderer): void {
  fallback = renderer;
}

export function registerKindRenderer(kind: Element["type"], renderer: KindRenderer | null): void {
  if (renderer) renderers.set(kind, renderer);
  else renderers.delete(kind);
}

export function drawKind(d: KindDrawContext): void {
  (renderers.get(d.element.type) ?? fallback)(d);
}

export interface KindDecorationContext {
  ctx: CanvasRenderingContext2D;
  element: Element;
  selected: boolean;
  zoom: number;
  theme: ThemeName;
  colors: CanvasTheme;
  /** The board point under the pointer while it is over the canvas. */
  pointer: { x: number; y: number } | null;
  /** No board open, or one that may only be viewed. */
  readOnly: boolean;
}

export type KindDecoration = (d: KindDecorationContext) => void;

// What a kind draws over every element, following the pointer (a column's
// plus button): drawn with the frame's decorations, never into the scene.
const decorations = new Map<string, KindDecoration>();
let decorationsChanged = 0;

export function registerKindDecoration(kind: Element["type"], decoration: KindDecoration | null): void {
  if (decoration) decorations.set(kind, decoration);
  else decorations.delete(kind);
  decorationsChanged++;
}

// Every frame decorates, and on a large board few elements are of a kind
// with a decoration: those are listed once per element list (lists are
// replaced whole on every change), not looked for among all at each frame.
const decoratedLists = new WeakMap<readonly Element[], { changed: number; list: Element[] }>();
function decoratedElements(elements: readonly Element[]): Element[] {
  let entry = decoratedLists.get(elements);
  if (entry === undefined || entry.changed !== decorationsChanged) {
    entry = { changed: decorationsChanged, list: elements.filter((e) => decorations.has(e.type)) };
    decoratedLists.set(elements, entry);
  }
  return entry.list;
}

/** Draws the decorations of the kinds that have one, for each element of those kinds in list order. */
export function drawKindDecorations(elements: readonly Element[], d: Omit<KindDecorationContext, "element" | "selected">, selectedIds: ReadonlySet<string>): void {
  if (decorations.size === 0) return;
  for (const e of decoratedElements(elements)) {
    const decorate = decorations.get(e.type);
    if (decorate) decorate({ ...d, element: e, selected: selectedIds.has(e.id) });
  }
}
