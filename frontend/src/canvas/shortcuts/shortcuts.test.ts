import { describe, expect, it, vi } from "vitest";
import { detectPlatform, dispatchShortcut, formatShortcut, matchesShortcut, type KeyLike, type Platform } from "./matcher";
import { buildShortcuts, dialogSections, keyCaps, type ShortcutActions, type ShortcutContext } from "./table";

const ctx = (over: Partial<ShortcutContext> = {}): ShortcutContext => ({
  editable: true,
  selectedCount: 0,
  selectedKinds: [],
  canUndo: true,
  canRedo: true,
  hasElementClipboard: false,
  dialogOpen: false,
  arrangeableSelection: false,
  ...over,
});

function editor(over: Partial<ShortcutContext> = {}, platform: Platform = "linux") {
  const calls: string[] = [];
  const actions = new Proxy({ context: () => ctx(over) } as ShortcutActions, {
    get: (t, p: string) => (p === "context" ? t.context : () => void calls.push(p)),
  });
  const table = buildShortcuts(actions, { desktop: true });
  const press = (key: string, mods: Partial<KeyLike> & { target?: unknown } = {}) => {
    const ev = { key, code: "", ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, preventDefault: vi.fn(), ...mods };
    const rec = dispatchShortcut(ev, table, { platform });
    return { id: rec?.id ?? null, prevented: ev.preventDefault.mock.calls.length > 0 };
  };
  return { press, calls, table };
}

describe("matching the table", () => {
  it.each([
    ["S", {}, "create-swatch", ["createSwatch"]],
    ["s", { ctrlKey: true }, "save-board", ["saveBoard"]],
    ["S", { shiftKey: true }, null, []],
    ["z", { ctrlKey: true }, "undo", ["undo"]],
    ["Z", { ctrlKey: true, shiftKey: true }, "redo-shift-z", ["redo"]],
    ["y", { ctrlKey: true }, "redo-y", ["redo"]],
    ["s", { ctrlKey: true, metaKey: true }, null, []],
    ["A", { shiftKey: true }, null, []],
    ["F2", {}, "rename-board", ["renameBoard"]],
    ["P", { ctrlKey: true, shiftKey: true }, "toggle-pin-window", ["togglePinWindow"]],
  ])("%s with %o runs %s", (key, mods, id, calls) => {
    const e = editor();
    expect(e.press(key, mods).id).toBe(id);
    expect(e.calls).toEqual(calls);
  });

  it("brings forward through the physical key code on any layout", () => {
    const e = editor({ selectedCount: 1, selectedKinds: ["note"] });
    expect(e.press("8", { code: "BracketRight", ctrlKey: true }).id).toBe("bring-forward");
    expect(e.press("}", { code: "BracketRight", ctrlKey: true, shiftKey: true }).id).toBe("bring-to-front");
  });

  it.each([
    [["image"], "r", {}, "rotate-clockwise"],
    [["image"], "R", { shiftKey: true }, null],
    [["image", "note"], "r", {}, null],
    [["guide"], "h", {}, "mirror-horizontal"],
    [["guide"], "]", {}, null],
  ])("with %o selected, %s %o gives %s", (kinds, key, mods, id) => {
    const e = editor({ selectedCount: kinds.length, selectedKinds: kinds });
    expect(e.press(key, mods).id).toBe(id);
  });

  it("on a view-only board only the reading shortcuts work", () => {
    const e = editor({ editable: false, selectedCount: 1, selectedKinds: ["note"] });
    expect(["n", "Delete"].map((k) => e.press(k).id)).toEqual([null, null]);
    expect(e.press("z", { ctrlKey: true }).id).toBeNull();
    expect(e.press("c", { ctrlKey: true }).id).toBe("copy");
    expect(e.press("a", { ctrlKey: true }).id).toBe("select-all");
    expect(e.press("g").id).toBe("toggle-grid");
    expect(e.press("0", { ctrlKey: true }).id).toBe("reset-viewport-or-image");
  });

  it("leaves Ctrl+V to the webview while the element clipboard is empty", () => {
    expect(editor().press("v", { ctrlKey: true })).toEqual({ id: null, prevented: false });
    expect(editor({ hasElementClipboard: true }).press("v", { ctrlKey: true })).toEqual({ id: "paste", prevented: true });
    expect(editor({ hasElementClipboard: true, dialogOpen: true }).press("v", { ctrlKey: true }).id).toBeNull();
  });

  it("in a text field only Escape and the window toggles work", () => {
    const field = document.createElement("textarea");
    const e = editor({ selectedCount: 1, selectedKinds: ["note"] });
    expect(e.press("Delete", { target: field }).id).toBeNull();
    expect(e.press("Escape", { target: field }).id).toBe("deselect-all");
    expect(e.press("M", { target: field, ctrlKey: true, shiftKey: true }).id).toBe("toggle-compact-mode");
  });

  it("uses Cmd for ctrl on macOS and needs the Ctrl key up", () => {
    const e = editor({}, "mac");
    expect(e.press("z", { metaKey: true }).id).toBe("undo");
    expect(e.press("z", { ctrlKey: true }).id).toBeNull();
  });

  it("logs a failing asynchronous handler with the record's id", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const table = buildShortcuts({ context: () => ctx(), saveBoard: () => Promise.reject(new Error("disk")) });
    dispatchShortcut({ key: "s", ctrlKey: true, shiftKey: false, altKey: false, metaKey: false }, table, { platform: "linux" });
    await Promise.resolve();
    await Promise.resolve();
    expect(error).toHaveBeenCalledWith("Shortcut handler error (save-board):", expect.any(Error));
  });

  it("a record whose action is missing does nothing", () => {
    const table = buildShortcuts({ context: () => ctx() });
    expect(() => dispatchShortcut({ key: "n", ctrlKey: false, shiftKey: false, altKey: false, metaKey: false }, table, { platform: "linux" })).not.toThrow();
  });

  it("matches a key through its physical code name as well", () => {
    const rec = buildShortcuts({ context: () => ctx() }).find((r) => r.id === "delete-selected")!;
    const ev = { key: "Unidentified", code: "Backspace", ctrlKey: false, shiftKey: false, altKey: false, metaKey: false };
    expect(matchesShortcut(ev, { ...rec, enabledWhen: undefined }, "linux")).toBe(true);
  });
});

describe("platform and labels", () => {
  it.each([
    [{ userAgentData: { platform: "macOS" } }, "mac"],
    [{ userAgentData: { platform: "Windows" } }, "windows"],
    [{ userAgentData: { platform: "Linux" } }, "linux"],
    [{ platform: "iPad" }, "mac"],
    [{ platform: "Win32" }, "windows"],
    [{ platform: "Linux x86_64" }, "linux"],
  ])("%o is %s", (nav, p) => expect(detectPlatform(nav)).toBe(p));

  it.each([
    [{ key: "z", modifiers: ["ctrl", "shift"] }, "linux", "Ctrl+Shift+Z"],
    [{ key: "z", modifiers: ["ctrl", "shift"] }, "mac", "Cmd+Shift+Z"],
    [{ key: "x", modifiers: ["meta"] }, "linux", "Win+X"],
    [{ key: "x", modifiers: ["alt"] }, "linux", "Alt+X"],
    [{ key: "Escape", displayKey: "Esc" }, "linux", "Esc"],
    [{ key: "F2" }, "linux", "F2"],
  ] as [Parameters<typeof formatShortcut>[0], Platform, string][])("%o on %s reads %s", (rec, p, label) =>
    expect(formatShortcut(rec, p)).toBe(label),
  );

  it("splits a label into key caps", () => expect(keyCaps("Ctrl + Shift+Z")).toEqual(["Ctrl", "Shift", "Z"]));
});

describe("the shortcuts dialog", () => {
  it("lists every record once per description, categories in first-seen order, modifiers last", () => {
    const table = buildShortcuts({ context: () => ctx({ editable: false }) }, { display: true, desktop: true });
    const sections = dialogSections(table);
    expect(sections.map((s) => s.title)).toEqual(["Selection", "Element Creation", "Editing", "Rotation", "Layers", "Other", "Arrange", "Modifiers"]);
    const redo = sections.find((s) => s.category === "editing")!.records.filter((r) => r.description === "Redo");
    expect(redo.map((r) => formatShortcut(r, "linux"))).toEqual(["Ctrl+Shift+Z"]);
    expect(table.every((r) => r.enabledWhen!())).toBe(true);
  });
});
