import { describe, expect, it } from "vitest";
import { validateElement, type Element } from "../../model/element";
import { plusButtonAt } from "../../canvas/pointer/canvasHooks";
import { hidesSelectionActions, IDLE, isEditing, nextEditingState, ownsSpaceKey, type EditingEvent, type EditingState } from "./editingStore";
import { clickToEdit, creationEdit, doubleClickEdit } from "./entry";

const el = (raw: Record<string, unknown>) => validateElement({ x: 0, y: 0, width: 300, height: 100, rotation: 0, zIndex: 1, ...raw });
const note = (extra: Record<string, unknown> = {}) => el({ id: "n", type: "note", title: "", content: "Double-click to edit", ...extra });
const todo = (extra: Record<string, unknown> = {}) =>
  el({ id: "t", type: "todo", items: [{ id: "a", text: "one", completed: false }, { id: "b", text: "two", completed: true }], ...extra });
const column = (extra: Record<string, unknown> = {}) => el({ id: "c", type: "column", width: 400, height: 600, title: "Col", children: [], padding: 16, titleFontSize: 18, ...extra });
const swatch = (extra: Record<string, unknown> = {}) => el({ id: "s", type: "swatch", width: 80, height: 80, color: "#2c7a7b", ...extra });
const image = (extra: Record<string, unknown> = {}) => el({ id: "i", type: "image", src: "data:image/png;base64,AA", originalWidth: 200, originalHeight: 100, ...extra });
const guide = () => el({ id: "g", type: "guide", guideKind: "armature", enabledLines: [], lineColor: "#808080", lineWidth: 2 });
const link = () => el({ id: "l", type: "link", linkType: "url", label: "x" });

const run = (events: EditingEvent[], from: EditingState = IDLE) => events.reduce(nextEditingState, from);

describe("the editing state", () => {
  it.each<[string, EditingEvent[], Partial<EditingState>]>([
    ["a note opens with its text and the double-click point", [{ type: "edit-note", id: "n", content: "", at: { x: 3, y: 4 } }], { editingNote: "n", editClickCanvasPos: { x: 3, y: 4 } }],
    ["opening a to-do closes the note: one editor at a time", [{ type: "edit-note", id: "n", content: "x" }, { type: "edit-todo", id: "t", focus: 2 }], { editingNote: null, editContent: "", editingTodo: "t", focusedTodoItemIndex: 2 }],
    ["typing in the column title is kept with it", [{ type: "edit-column", id: "c", title: "A" }, { type: "type-column", title: "AB" }], { editingColumn: "c", editColumnTitle: "AB" }],
    ["a late close from a replaced editor leaves the new one open", [{ type: "edit-note", id: "n", content: "" }, { type: "edit-note", id: "m", content: "" }, { type: "close", what: "note", id: "n" }], { editingNote: "m" }],
    ["closing the open note ends editing", [{ type: "edit-note", id: "n", content: "x" }, { type: "close", what: "note", id: "n" }], IDLE],
    ["a picking swatch waits until it is closed", [{ type: "pick-color", id: "s" }], { colorPickingTarget: "s" }],
    ["closing picking without an id ends it", [{ type: "pick-color", id: "s" }, { type: "close", what: "picking" }], { colorPickingTarget: null }],
    ["the hex dialog holds its swatch and colour", [{ type: "edit-hex", id: "s", color: "#fff" }], { hexColorEditTarget: { swatchId: "s", color: "#fff" } }],
    ["typing into a note nobody edits changes nothing", [{ type: "type-note", content: "x" }], IDLE],
    ["moving the to-do focus never goes below the first item", [{ type: "edit-todo", id: "t", focus: 1 }, { type: "focus-todo-item", index: -3 }], { focusedTodoItemIndex: 0 }],
  ])("%s", (_, events, expected) => {
    expect(run(events)).toMatchObject(expected);
  });

  it("keeps the same state object when nothing changes", () => {
    const open = run([{ type: "edit-column", id: "c", title: "A" }]);
    expect(nextEditingState(open, { type: "type-column", title: "A" })).toBe(open);
    expect(nextEditingState(open, { type: "close", what: "todo" })).toBe(open);
    expect(nextEditingState(IDLE, { type: "close-all" })).toBe(IDLE);
  });

  it.each<[string, EditingEvent, boolean, boolean, boolean]>([
    ["note", { type: "edit-note", id: "n", content: "" }, true, true, true],
    ["to-do", { type: "edit-todo", id: "t", focus: 0 }, true, true, true],
    ["column title", { type: "edit-column", id: "c", title: "" }, true, true, true],
    ["link", { type: "edit-link", id: "l" }, true, false, true],
    ["title dialog", { type: "edit-title", id: "s" }, true, false, false],
    ["crop editor", { type: "crop", id: "i" }, false, true, false],
    ["colour picking", { type: "pick-color", id: "s" }, false, false, false],
  ])("%s: editing %s, no element actions %s, Space typed %s", (_, event, editingNow, hides, space) => {
    const s = nextEditingState(IDLE, event);
    expect([isEditing(s), hidesSelectionActions(s), ownsSpaceKey(s)]).toEqual([editingNow, hides, space]);
  });
});

describe("entry gestures", () => {
  it.each<[string, Element, { x: number; y: number }, Partial<EditingEvent> | null]>([
    ["a note opens with the placeholder emptied and the caret point", note(), { x: 5, y: 6 }, { type: "edit-note", content: "", at: { x: 5, y: 6 } }],
    ["a note keeps a real body", note({ content: "body" }), { x: 5, y: 6 }, { type: "edit-note", content: "body" }],
    ["a to-do focuses the item under the point", todo(), { x: 50, y: 60 }, { type: "edit-todo", focus: 1 }],
    ["a swatch starts colour picking", swatch(), { x: 1, y: 1 }, { type: "pick-color", id: "s" }],
    ["a column's title bar edits the title", column(), { x: 10, y: 36 }, { type: "edit-column", title: "Col" }],
    ["a column's body opens nothing", column(), { x: 10, y: 37 }, null],
    ["a guide opens its settings", guide(), { x: 1, y: 1 }, { type: "guide-settings", id: "g" }],
    ["an image opens nothing", image(), { x: 1, y: 1 }, null],
    ["a locked note opens nothing", note({ locked: true }), { x: 1, y: 1 }, null],
  ])("double-click: %s", (_, target, at, expected) => {
    const got = doubleClickEdit(target, at, false);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toMatchObject(expected);
  });

  it("opens nothing on a read-only board", () => {
    for (const target of [note(), todo(), swatch(), column()]) {
      expect(doubleClickEdit(target, { x: 1, y: 1 }, true)).toBeNull();
      expect(clickToEdit(target, true)).toBeNull();
    }
  });

  it.each<[string, Element, string | null]>([
    ["note", note(), "edit-note"],
    ["to-do on its first item", todo(), "edit-todo"],
    ["column title", column(), "edit-column"],
    ["swatch", swatch(), null],
    ["locked to-do", todo({ locked: true }), null],
  ])("a second press on the selected %s opens %s", (_, target, type) => {
    const got = clickToEdit(target, false);
    expect(got?.type ?? null).toBe(type);
    if (got?.type === "edit-todo") expect(got.focus).toBe(0);
  });

  it.each<[Element, string | null]>([
    [todo(), "edit-todo"],
    [column(), "edit-column"],
    [link(), "edit-link"],
    [note(), null],
    [swatch(), null],
  ])("creating a %o opens %s", (target, type) => {
    expect(creationEdit(target)?.type ?? null).toBe(type);
  });
});

describe("a column's add button", () => {
  it("is found within 16 screen pixels of its centre, for unlocked columns only, topmost first", () => {
    // Centre at (200, 600 - 16 - 12).
    const low = column({ id: "low", zIndex: 1 });
    const high = column({ id: "high", zIndex: 5 });
    expect(plusButtonAt([low, high], { x: 200, y: 572 }, 1)?.id).toBe("high");
    expect(plusButtonAt([low], { x: 215, y: 572 }, 1)?.id).toBe("low");
    expect(plusButtonAt([low], { x: 217, y: 572 }, 1)).toBeNull();
    expect(plusButtonAt([low], { x: 209, y: 572 }, 2)).toBeNull();
    expect(plusButtonAt([column({ locked: true })], { x: 200, y: 572 }, 1)).toBeNull();
  });
});
