import type { ElementKind } from "../../draw/elementKind";
import type { ImageElement } from "../../model";
import { imageTraits } from "../../model/image";
import { titledBounds, titledInk } from "../titled";
import { imageMenuItems } from "./menu";
import { resetImageSize } from "./operations";
import { installImageRenderer, pictureShadowShape } from "./renderer";
import { plainTitledBox } from "../../draw/plainForms";

export const imageKind: ElementKind<ImageElement> = {
  type: "image",
  traits: imageTraits,
  install: installImageRenderer,
  shadowSprite: pictureShadowShape,
  plain: (d) => {
    const e = d.element;
    plainTitledBox(d, e.title, () => {
      const img = d.images?.get(e.thumbnailSrc ?? e.src) ?? d.images?.get(e.src);
      if (img) d.ctx.drawImage(img, e.x, e.y, e.width, e.height);
      else {
        d.ctx.fillStyle = d.colors.surfaceSecondary;
        d.ctx.fillRect(e.x, e.y, e.width, e.height);
      }
    });
  },
  bounds: titledBounds,
  // The turned picture; its label stays upright above the unturned box.
  ink: (el) => titledInk(el, false),
  // A picture keeps the shape of what it shows (its crop of the original).
  aspect: (el) => {
    const a = (el.originalHeight * (el.crop?.height ?? 1)) / (el.originalWidth * (el.crop?.width ?? 1));
    if (Number.isFinite(a) && a > 0) return a;
    const box = el.height / el.width;
    return Number.isFinite(box) && box > 0 ? box : 1;
  },
  hasTitleBand: (el) => !!el.title,
  menuItems: imageMenuItems,
  pictures: (el) => [el.src, el.thumbnailSrc].filter((src): src is string => typeof src === "string"),
  turnsByCommand: true,
  // A picture keeps the size it is dragged to, off the grid.
  resizeSnapsToGrid: false,
  compositionTarget: true,
  inContainer: (el) => typeof el.parentColumn === "string",
  resetSize: (el) => resetImageSize(el.id),
  // Its size, crop and title entries follow the turn and mirror entries.
  menuAfterTurns: true,
};
