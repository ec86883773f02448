import type { ElementKind } from "../../draw/elementKind";
import { emitAppEvent } from "../../events/appEventBus";
import { NOTE_CREATION_SIZE, type NoteElement } from "../../model";
import { noteTraits } from "../../model/note";
import { useSettingsStore } from "../../settings/settingsStore";
import { noteMenuItems, noteSelectionColors } from "./menu";
import { noteContentHeight, noteEditText, noteInk } from "./note";
import { installNoteRenderer } from "./renderer";
import { plainCard } from "../../draw/plainForms";

export const noteKind: ElementKind<NoteElement> = {
  type: "note",
  traits: noteTraits,
  install: installNoteRenderer,
  plain: (d) => plainCard(d, d.element.color ?? "#F2DD9D", d.element.title ?? "", d.element.content),
  shadowSprite: () => ({ radius: 8, outset: 0.5 }),
  minSize: { width: 48, height: 48 },
  contentHeight: (el, width, measure) => noteContentHeight(measure, el, width),
  // Drawn upright whatever its turn; its text may run past its box.
  ink: (el, measure) => noteInk(measure, el),
  editsOnSecondPress: true,
  menuItems: noteMenuItems,
  selectionColors: noteSelectionColors,
  doubleClickEdit: (el, at) => ({ type: "edit-note", id: el.id, content: noteEditText(el.content), at }),
  clickEdit: (el) => ({ type: "edit-note", id: el.id, content: noteEditText(el.content) }),
  create: (base, board) => ({
    ...base,
    type: "note",
    ...NOTE_CREATION_SIZE,
    title: "",
    content: "Double-click to edit",
    color: board.defaultNoteColor || useSettingsStore.getState().settings.defaultNoteColor || "#F2DD9D",
  }),
  afterCreate: () => emitAppEvent({ type: "note.created" }),
};
