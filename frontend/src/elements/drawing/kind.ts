import type { ElementKind } from "../../draw/elementKind";
import type { DrawingElement } from "../../model";
import { drawingTraits } from "../../model/drawing";
import { installDrawingRenderer } from "./renderer";

export const drawingKind: ElementKind<DrawingElement> = {
  type: "drawing",
  traits: drawingTraits,
  install: installDrawingRenderer,
};
