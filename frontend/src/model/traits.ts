import { MODEL_KINDS, type ElementKind } from "./kinds";
import type { KindTraits } from "./kindTraits";

export type { KindTraits } from "./kindTraits";

/** The traits of an element's kind. */
export function traitsOf(element: { type: ElementKind }): KindTraits {
  return MODEL_KINDS[element.type].traits;
}
