import { describe, expect, it } from "vitest";
import { parseToolRequest, readCollapsed, TOOLS, toolAriaLabel, toolTooltip, writeCollapsed } from "./tools";

describe("tool events", () => {
  it.each([
    [{ toolId: "note" }, { toolId: "note" }],
    [{ toolId: "note", position: { x: 100, y: 200 } }, { toolId: "note", position: { x: 100, y: 200 } }],
    [{ toolId: "export" }, { toolId: "export" }],
    [{ toolId: "note", position: { x: NaN, y: 0 } }, null],
    [{ toolId: "note", position: "here" }, null],
    [{ toolId: "sticker" }, null],
    [null, null],
  ])("%o reads as %o", (detail, expected) => expect(parseToolRequest(detail)).toEqual(expected));
});

describe("tool labels", () => {
  const note = TOOLS.find((t) => t.id === "note")!;
  const pen = TOOLS.find((t) => t.id === "pen")!;
  it("creation tools say Add, toggles do not", () => {
    expect(toolAriaLabel(note)).toBe("Add Note (N)");
    expect(toolAriaLabel(pen)).toBe("Pen (W)");
  });
  it.each([
    [null, "Add Note (N)"],
    ["view-only", "View-only — cannot edit shared board"],
    ["no-board", "Select a board to add elements"],
  ] as const)("disabled for %s reads %s", (reason, text) => expect(toolTooltip(note, reason)).toBe(text));
});

describe("collapsed state", () => {
  it("is a JSON boolean, false when absent or unreadable, and ignores storage failures", () => {
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
    expect(readCollapsed(storage)).toBe(false);
    writeCollapsed(true, storage);
    expect(store.get("quenza-toolbar-collapsed")).toBe("true");
    expect(readCollapsed(storage)).toBe(true);
    store.set("quenza-toolbar-collapsed", "{oops");
    expect(readCollapsed(storage)).toBe(false);
    expect(() => writeCollapsed(true, { setItem: () => { throw new Error("full"); } })).not.toThrow();
  });
});
