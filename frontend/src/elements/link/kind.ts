import type { ElementKind } from "../../draw/elementKind";
import { LINK_CREATION_SIZE, type LinkElement } from "../../model";
import { linkTraits } from "../../model/link";
import { followLink, installLinkKind } from "./controller";
import { newLinkRecord } from "./link";
import { plainPanel } from "../../draw/plainForms";

export const linkKind: ElementKind<LinkElement> = {
  type: "link",
  traits: linkTraits,
  install: installLinkKind,
  plain: (d) => plainPanel(d, d.element.label || (d.element.url ?? "")),
  shadowSprite: () => ({ radius: 8, outset: 1 }),
  // Links react on read-only boards too: following one changes nothing.
  doubleClick: (el) => {
    void followLink(el);
    return true;
  },
  creationEdit: (el) => ({ type: "edit-link", id: el.id }),
  create: (base) => newLinkRecord(base, LINK_CREATION_SIZE),
};
