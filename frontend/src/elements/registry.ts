import type { ElementKind } from "../draw/elementKind";
import type { Element } from "../model";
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

/** Installs every kind's drawing, decorations and menu entries into the frame's registries. */
export function installElementKinds(): void {
  for (const kind of allKinds()) kind.install?.();
}
