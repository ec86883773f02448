import type { ElementKind } from "../../draw/elementKind";
import { emitAppEvent } from "../../events/appEventBus";
import { COLUMN_CREATION_SIZE, type ColumnElement } from "../../model";
import { columnTraits } from "../../model/column";
import { columnContainer } from "./container";
import { columnAddMenu, isClickOnPlusButton } from "./operations";
import { installColumnRenderer } from "./renderer";
import { plainPanel } from "../../draw/plainForms";

export const columnKind: ElementKind<ColumnElement> = {
  type: "column",
  traits: columnTraits,
  install: installColumnRenderer,
  plain: (d) => plainPanel(d, d.element.title),
  shadowSprite: () => ({ radius: 8, outset: 1 }),
  children: (el) => el.children,
  container: columnContainer,
  onAddButton: (el, p, zoom) => isClickOnPlusButton(el, p.x, p.y, zoom),
  addMenu: (el) => columnAddMenu(el.id),
  editsOnSecondPress: true,
  // The title opens on a double-click in the title band.
  doubleClickEdit: (el, at) => (at.y <= el.y + 2 * el.titleFontSize ? { type: "edit-column", id: el.id, title: el.title } : null),
  clickEdit: (el) => ({ type: "edit-column", id: el.id, title: el.title }),
  creationEdit: (el) => ({ type: "edit-column", id: el.id, title: el.title }),
  create: (base) => ({ ...base, type: "column", ...COLUMN_CREATION_SIZE, title: "New Column", children: [], padding: 16, titleFontSize: 18 }),
  afterCreate: () => emitAppEvent({ type: "group.created" }),
};
