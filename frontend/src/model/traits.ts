import { imageTraits } from "./image";
import { noteTraits } from "./note";
import { todoTraits } from "./todo";
import { swatchTraits } from "./swatch";
import { columnTraits } from "./column";
import { linkTraits } from "./link";
import { connectorTraits } from "./connector";
import { drawingTraits } from "./drawing";
import { guideTraits } from "./guide";
import type { ElementKind } from "./element";
import type { KindTraits } from "./kindTraits";

export type { KindTraits } from "./kindTraits";

const TRAITS: Record<ElementKind, KindTraits> = {
  image: imageTraits,
  note: noteTraits,
  todo: todoTraits,
  swatch: swatchTraits,
  column: columnTraits,
  link: linkTraits,
  connector: connectorTraits,
  drawing: drawingTraits,
  guide: guideTraits,
};

/** The traits of an element's kind. */
export function traitsOf(element: { type: ElementKind }): KindTraits {
  return TRAITS[element.type];
}
