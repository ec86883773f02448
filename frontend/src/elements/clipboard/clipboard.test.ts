import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { validateElement, type Element } from "../../model/element";
import { attachedConnector, column, note } from "../../canvas/test/fixtures";
import { copyToClipboard, cutToClipboard, duplicateSelection, hasClipboardContent, isEditableTarget, pasteFromClipboard, setClipboardDeps, COPY_FAILED_TITLE } from "./clipboard";
import { CLIPBOARD_KEY, parseClipboard, planPastedElements } from "./pastePlan";
import { colorFromText, elementFromText, elementsAsText } from "./textForm";
import { handleSystemPaste } from "./systemPaste";
import { notifications } from "../../notifications/notifications";

const el = (raw: Record<string, unknown>) => validateElement({ id: "e", x: 0, y: 0, width: 10, height: 10, rotation: 0, zIndex: 0, ...raw });

describe("text form", () => {
  it.each([
    ["titled note", [el({ type: "note", title: "T", content: "body" })], "## T\n\nbody"],
    ["untitled empty note", [el({ type: "note", title: "", content: "" })], ""],
    [
      "titled to-do with indents",
      [el({ type: "todo", title: "Jobs", items: [{ id: "a", text: "done", completed: true, indent: 1 }, { id: "b", text: "open", completed: false }] })],
      "## Jobs\n\n  - [x] done\n- [ ] open",
    ],
    ["swatch", [el({ type: "swatch", color: "#abc" })], "#abc"],
    ["titled swatch", [el({ type: "swatch", color: "#abc", title: "Sky" })], "🎨 Sky: #abc"],
    ["web link", [el({ type: "link", linkType: "url", url: "https://x.org/a_(b)", label: "[x]" })], "[\\[x\\]](https://x.org/a_\\(b\\))"],
    ["board link", [el({ type: "link", linkType: "board", label: "Other" })], "Board: Other"],
    ["column", [el({ type: "column", title: "Col", children: [], padding: 10, titleFontSize: 16 })], "# Col"],
    ["untitled image", [el({ type: "image", src: "a.png", originalWidth: 1, originalHeight: 1 })], "![image](image)"],
    [
      "several, skipping drawings",
      [el({ type: "swatch", color: "#000" }), el({ type: "drawing", strokes: [], viewWidth: 1, viewHeight: 1 }), el({ type: "column", title: "C", children: [], padding: 10, titleFontSize: 16 })],
      "#000\n\n---\n\n# C",
    ],
  ])("%s", (_name, elements, text) => {
    expect(elementsAsText(elements as Element[])).toBe(text);
  });
});

describe("elementFromText", () => {
  const from = (text: string) => elementFromText(text, 5, 6, [el({ type: "swatch", color: "#000", zIndex: 7 })], () => "id");

  it.each([
    ["rgba(255, 0, 0, 0.5)", "#ff000080"],
    ["RGB(300,0, 12)", "#ff000c"],
    ["rgba(1,2,3,x)", "#010203ff"],
    ["hsl(120, 100%, 50%)", "#00ff00"],
    ["hsla(480, 100%, 50%, 0)", "#00ff0000"],
    ["hsl(0, 0%, 50%)", "#808080"],
    ["#ABC", "#aabbcc"],
    ["#abcd", "#aabbccdd"],
    ["#A1B2C3D4", "#a1b2c3d4"],
    ["rgb(1,2)", null],
    ["rgba(1,2,3)", null],
    ["#abcde", null],
  ])("colour %s is %s", (text, color) => {
    expect(colorFromText(text)).toBe(color);
  });

  it.each([
    ["  https://example.com/path  ", { type: "link", linkType: "url", url: "https://example.com/path", label: "example.com" }],
    ["mailto:someone@example.com", { type: "link", linkType: "url", label: "mailto:someone@example.com" }],
    ["ftp://example.com", { type: "note", title: "", content: "ftp://example.com" }],
    ["#FFF", { type: "swatch", color: "#ffffff" }],
    ["- [x] done\nnot an item\n  - [ ]   open  ", { type: "todo", items: [{ id: "id", text: "done", completed: true }, { id: "id", text: "open", completed: false }] }],
    ["Short\n\nA longer body", { type: "note", title: "Short", content: "A longer body" }],
    [`${"t".repeat(81)}\n\nbody`, { type: "note", title: "" }],
    ["plain words", { type: "note", title: "", content: "plain words" }],
  ])("%j", (text, fields) => {
    const rec = from(text);
    expect(rec).toMatchObject({ id: "id", x: 5, y: 6, width: 200, height: 150, rotation: 0, zIndex: 8, ...fields });
    expect(() => validateElement(rec)).not.toThrow();
  });

  it("keeps at most 500 to-do items and clamps texts", () => {
    const text = Array.from({ length: 600 }, () => `- [ ] ${"w".repeat(1200)}`).join("\n");
    const rec = from(text) as { items: { text: string }[] };
    expect(rec.items).toHaveLength(500);
    expect(rec.items[0].text).toHaveLength(1000);
    expect((from("x".repeat(60_000)) as { content: string }).content).toHaveLength(50_000);
  });
});

describe("pasted records", () => {
  let n = 0;
  const ids = () => `new${++n}`;
  beforeEach(() => (n = 0));

  it("frees connector ends whose element was not copied, at its anchor plus the offset", () => {
    const a = note("a", 0, 0, 100, 100);
    const b = note("b", 300, 0, 100, 100);
    const c = attachedConnector("c", "a", "b");
    const [pasted] = planPastedElements([c], [a, b, c], 20, ids);
    expect(pasted.startEndpoint).toEqual({ kind: "free", x: 120, y: 70 });
    expect(pasted.endEndpoint).toEqual({ kind: "free", x: 320, y: 70 });
    const [gone] = planPastedElements([c], [c], 20, ids);
    expect(gone.startEndpoint).toEqual({ kind: "free", x: 20, y: 20 });
  });

  it("reattaches ends and column children to the copies", () => {
    const a = note("a", 0, 0);
    const b = note("b", 300, 0);
    const c = attachedConnector("c", "a", "b");
    const col = column("col", 0, 0, 400, 600, ["a", "b"]);
    const out = planPastedElements([a, b, c, col], [a, b, c, col], 20, ids);
    expect(out.map((e) => [e.id, e.zIndex])).toEqual([["new1", 1], ["new2", 2], ["new3", 3], ["new4", 4]]);
    expect(out[2].startEndpoint).toMatchObject({ kind: "attached", elementId: "new1" });
    expect(out[3].children).toEqual(["new1", "new2"]);
    expect(planPastedElements([col], [col], 20, ids)[0].children).toEqual([]);
  });

  it("reads the older bare list and refuses what is no JSON or no elements", () => {
    expect(parseClipboard(JSON.stringify([note("a", 0, 0)]))?.boardId).toBeNull();
    expect(parseClipboard("{nope")).toBeNull();
    expect(parseClipboard(JSON.stringify({ v: 1, boardId: "b", elements: [{ type: "note" }] }))).toBeNull();
  });
});

describe("copy and paste on the board", () => {
  let stored: Map<string, string>;
  let system: string[];
  const state = () => useBoardStore.getState();

  beforeEach(() => {
    stored = new Map();
    system = [];
    setClipboardDeps({
      storage: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => void stored.set(k, v), removeItem: (k) => void stored.delete(k) },
      writeSystemText: async (t) => void system.push(t),
    });
    state().setElements([el({ id: "a", type: "note", title: "", content: "one", width: 100, height: 100 }), note("b", 200, 0, 100, 100, { locked: true })]);
    state().setGridEnabled(false);
    state().selectElements(["a", "b"]);
  });
  afterEach(() => setClipboardDeps(null));

  it("pastes copies 20, 40 and 60 down and right, selected, above everything", async () => {
    copyToClipboard();
    expect(system).toEqual(["one"]);
    for (let i = 0; i < 3; i++) await pasteFromClipboard();
    const copies = state().elements.filter((e) => e.id !== "a" && e.id !== "b");
    expect(copies.map((e) => [e.x, e.y])).toEqual([[20, 20], [220, 20], [40, 40], [240, 40], [60, 60], [260, 60]]);
    expect(state().selection.selectedIds).toEqual(new Set(copies.slice(4).map((e) => e.id)));
  });

  it("cuts only the unlocked part of the selection, and nothing when all are locked", () => {
    cutToClipboard();
    expect(state().elements.map((e) => e.id)).toEqual(["b"]);
    stored.clear();
    state().selectElements(["b"]);
    cutToClipboard();
    expect([state().elements.length, hasClipboardContent()]).toEqual([1, false]);
  });

  it("drops the old copy and tells the user when the storage refuses a new one", async () => {
    const error = vi.spyOn(notifications, "error").mockReturnValue("");
    vi.spyOn(console, "error").mockImplementation(() => {});
    stored.set(CLIPBOARD_KEY, JSON.stringify({ v: 1, boardId: null, elements: [note("old", 0, 0)] }));
    setClipboardDeps({
      storage: {
        getItem: (k) => stored.get(k) ?? null,
        setItem: () => {
          throw new DOMException("full", "QuotaExceededError");
        },
        removeItem: (k) => void stored.delete(k),
      },
    });
    copyToClipboard();
    expect(error).toHaveBeenCalledWith(COPY_FAILED_TITLE, expect.any(String));
    await pasteFromClipboard();
    expect(state().elements.map((e) => e.id)).toEqual(["a", "b"]);
    vi.restoreAllMocks();
  });

  it("removes a stored entry that fails the check and pastes nothing", async () => {
    stored.set(CLIPBOARD_KEY, "[{\"type\":\"note\"}]");
    await pasteFromClipboard();
    expect([state().elements.length, stored.has(CLIPBOARD_KEY)]).toEqual([2, false]);
  });

  it("duplicates the selection one step away", async () => {
    state().selectElements(["a"]);
    await duplicateSelection();
    expect(state().elements.map((e) => [e.x, e.y])).toEqual([[0, 0], [200, 0], [20, 20]]);
  });

  it("leaves a paste into a text field to the field", () => {
    const area = document.createElement("textarea");
    const button = document.createElement("button");
    const editable = document.createElement("div");
    editable.setAttribute("contenteditable", "true");
    const inner = document.createElement("span");
    editable.append(inner);
    const text = document.createElement("input");
    const box = document.createElement("input");
    box.type = "checkbox";
    expect([area, button, inner, text, box, null].map(isEditableTarget)).toEqual([true, false, true, true, false, false]);

    const event = (target: EventTarget) => ({
      target,
      clipboardData: { items: [], getData: (t: string) => (t === "text/plain" ? "#ff0000" : "") } as unknown as DataTransfer,
      preventDefault: vi.fn(),
    });
    const intoField = event(area);
    handleSystemPaste(intoField, 1e9);
    expect([intoField.preventDefault.mock.calls.length, state().elements.length]).toEqual([0, 2]);
    const ontoBoard = event(document.body);
    handleSystemPaste(ontoBoard, 1e9);
    expect(state().elements.map((e) => e.type)).toEqual(["note", "note", "swatch"]);
  });
});
