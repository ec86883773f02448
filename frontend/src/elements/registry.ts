import type { ElementKind } from "../draw/elementKind";
import type { MeasureContext } from "../draw/text";
import type { Element, ElementPatch } from "../model";
import type { ElementKind as ElementType } from "../model/element";
import { columnKind } from "./column/kind";
import { connectorKind } from "./connector/kind";
import { drawingKind } from "./drawing/kind";
import { guideKind } from "./guide/kind";
import { imageKind } from "./image/kind";
import { linkKind } from "./link/kind";
import { noteKind } from "./note/kind";
import { swatchKind } from "./swatch/kind";
import { todoKind } from "./todo/kind";

// Every element kind, by its type. A new kind is its folder and one line here.
const KINDS: { readonly [T in ElementType]: ElementKind<Extract<Element, { type: T }>> } = {
  image: imageKind,
  note: noteKind,
  todo: todoKind,
  swatch: swatchKind,
  column: columnKind,
  link: linkKind,
  connector: connectorKind,
  drawing: drawingKind,
  guide: guideKind,
};

/** The definition of an element's kind (or of a kind by its type). */
export function kindOf(element: Element | Element["type"]): ElementKind {
  return KINDS[typeof element === "string" ? element : element.type] as unknown as ElementKind;
}

/** Every kind's definition, in the order of the registry. */
export function allKinds(): readonly ElementKind[] {
  return Object.values(KINDS) as unknown as ElementKind[];
}

// Without a canvas, text is measured by a plain estimate, so layouts stay usable.
const ESTIMATE: MeasureContext = { font: "", measureText: (t: string) => ({ width: t.length * 16 * 0.6 }) };

/** The height an element's own content needs at `width` (a note's text, a to-do's items); 0 for the rest. */
export function contentHeightOf(el: Element, width: number, measure: MeasureContext = ESTIMATE): number {
  return kindOf(el).contentHeight?.(el, width, measure) ?? 0;
}

/** The kinds that hold other elements (a column), with their rules. */
export function containerKinds(): readonly (ElementKind & { container: NonNullable<ElementKind["container"]> })[] {
  return allKinds().filter((k): k is ElementKind & { container: NonNullable<ElementKind["container"]> } => k.container !== undefined);
}

/** The container that holds element `id`, with its rules, or null. */
export function holderOf(elements: readonly Element[], id: string): { holder: Element; rules: NonNullable<ElementKind["container"]> } | null {
  for (const kind of containerKinds()) {
    const holder = kind.container.holderOf(elements, id);
    if (holder) return { holder, rules: kind.container };
  }
  return null;
}

/** The patches that let `ids` out of every container that holds them, leaving them where they are. */
export function releaseFromContainers(ids: readonly string[], elements: readonly Element[]): Map<string, ElementPatch> {
  const out = new Map<string, ElementPatch>();
  for (const kind of containerKinds())
    for (const [id, patch] of kind.container.planDrop(ids, null, elements)) out.set(id, { ...out.get(id), ...patch });
  return out;
}

/** Installs every kind's drawing, decorations and menu entries into the frame's registries. */
export function installElementKinds(): void {
  for (const kind of allKinds()) kind.install?.();
}
