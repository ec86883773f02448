import type { ElementKind } from "../../draw/elementKind";
import { SWATCH_CREATION_SIZE, type SwatchElement } from "../../model";
import { swatchTraits } from "../../model/swatch";
import { titledBounds, titledInk } from "../titled";
import { swatchMenuItems } from "./menu";
import { installSwatchRenderer } from "./renderer";
import { plainTitledBox } from "../../draw/plainForms";

export const swatchKind: ElementKind<SwatchElement> = {
  type: "swatch",
  traits: swatchTraits,
  install: installSwatchRenderer,
  plain: (d) =>
    plainTitledBox(d, d.element.title, () => {
      d.ctx.fillStyle = d.element.color;
      d.ctx.fillRect(d.element.x, d.element.y, d.element.width, d.element.height);
    }),
  bounds: titledBounds,
  // Its code is drawn only while it fits inside; its label turns with it.
  ink: (el) => titledInk(el, true),
  hasTitleBand: (el) => !!el.title,
  // A titled swatch draws its shadow with the context's own, around the title too.
  shadowSprite: (el) => (el.title ? null : { radius: 0, outset: 1 }),
  menuItems: swatchMenuItems,
  doubleClickEdit: (el) => ({ type: "pick-color", id: el.id }),
  create: (base) => ({ ...base, type: "swatch", ...SWATCH_CREATION_SIZE, color: "#2c7a7b" }),
};
