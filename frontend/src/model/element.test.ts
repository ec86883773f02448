import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBoardStore } from "../boards/boardStore";
import {
  applyElementUpdate,
  detachConnectors,
  ElementValidationError,
  expandShortHex,
  clampText,
  isCssColor,
  isHexColor,
  loadElements,
  nextZIndex,
  normalizeHexColor,
  reconstructElement,
  runSilentChange,
  isDescendedFrom,
  sanitizeElementContent,
  validateElement,
  validateElementList,
  findElement,
  finitePosition,
  DEFAULT_GUIDE_LINES,
  type Element,
} from "./index";

const base = { id: "e1", x: 0, y: 0, width: 100, height: 100, rotation: 0, zIndex: 1 };
const note = (extra: Record<string, unknown> = {}) => ({ ...base, type: "note", title: "", content: "", ...extra });
const load1 = (raw: Record<string, unknown>) => loadElements([raw]).elements[0] as Record<string, unknown> | undefined;

afterEach(() => vi.restoreAllMocks());
const quiet = () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
};

describe("colours", () => {
  it.each([
    ["#abc", true],
    ["#AABBCC", true],
    ["#aabbccdd", true],
    ["#abcd", false],
    ["abc", false],
    ["#ggg", false],
    [42, false],
  ])("isHexColor(%s) is %s", (v, ok) => expect(isHexColor(v)).toBe(ok));

  it.each([
    ["rgb(1, 2, 3)", true],
    ["RGBA(1,2,3,0.5)", true],
    ["hsl(120deg, 50%, 50%)", true],
    ["var(--brand-1)", true],
    ["rgb(calc(1))", false],
    ["var(--x) red", false],
    ["", false],
  ])("isCssColor(%s) is %s", (v, ok) => expect(isCssColor(v)).toBe(ok));

  it("expands and lower-cases hex colours and leaves other input alone", () => {
    expect(expandShortHex("#aBc")).toBe("#aaBBcc");
    expect(normalizeHexColor("#aBc")).toBe("#aabbcc");
    expect(normalizeHexColor("#AABBCCDD")).toBe("#aabbccdd");
    expect(normalizeHexColor("red")).toBe("red");
  });
});

describe("clampText", () => {
  it("counts code points and never splits a surrogate pair", () => {
    const pairs = "😀".repeat(3);
    expect(clampText(pairs, 2)).toBe("😀😀");
    expect(clampText(pairs, 3)).toBe(pairs);
    expect(clampText("abc", 2)).toBe("ab");
    expect(clampText(7, 10)).toBe("");
  });
});

describe("reconstructElement", () => {
  it.each([
    ["image", { src: "a.png" }, { width: 100, height: 100, originalWidth: 100, originalHeight: 100 }],
    ["image", { src: "a.png", width: 40 }, { originalWidth: 40, originalHeight: 100 }],
    ["note", {}, { width: 200, height: 150, title: "", content: "" }],
    ["todo", {}, { width: 200, height: 150, items: [] }],
    ["swatch", { color: "#fff" }, { width: 80, height: 80 }],
    ["column", {}, { width: 200, height: 300, title: "", children: [], padding: 10, titleFontSize: 16 }],
    ["link", {}, { width: 200, height: 100, linkType: "url", label: "" }],
    ["connector", { rotation: 45 }, { width: 1, height: 1, rotation: 0, startEndpoint: { kind: "free", x: 0, y: 0 } }],
    ["drawing", { width: 50 }, { width: 50, height: 100, strokes: [], viewWidth: 50, viewHeight: 100 }],
    ["guide", { lineColor: "red", lineWidth: "x" }, { guideKind: "armature", lineColor: "#808080", lineWidth: 2 }],
  ])("fills the defaults of a %s", (type, extra, expected) => {
    const el = reconstructElement({ id: "r", type, ...extra });
    expect(el).toMatchObject({ x: 0, y: 0, rotation: 0, zIndex: 0, ...expected });
  });

  it("drops null optionals and keys of other kinds, keeps null mirroring", () => {
    const el = reconstructElement({ id: "r", type: "note", locked: null, color: null, mirroredX: null, src: "x", syncVersion: 3 });
    expect(el).not.toHaveProperty("locked");
    expect(el).not.toHaveProperty("color");
    expect(el).not.toHaveProperty("src");
    expect(el).not.toHaveProperty("syncVersion");
    expect(el.mirroredX).toBeNull();
  });

  it.each([
    [{ id: "i1", type: "image" }, "Invalid image element i1: missing required 'src' field. Image elements must have a valid source path."],
    [{ id: "s1", type: "swatch" }, "Invalid swatch element s1: missing required 'color' field. Swatch elements must have a valid color value."],
  ])("refuses %o", (raw, message) => expect(() => reconstructElement(raw)).toThrow(message));

  it("returns a record of unknown kind unchanged, with a warning", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const raw = { id: "u", type: "sticker" };
    expect(reconstructElement(raw)).toBe(raw);
    expect(warn.mock.calls[0][0]).toContain("sticker");
  });

  it("keeps a roadmap reference only when it has its form", () => {
    expect(reconstructElement(note({ roadmapRef: "RM-0042" })).roadmapRef).toBe("RM-0042");
    expect(reconstructElement(note({ roadmapRef: "RM-12" }))).not.toHaveProperty("roadmapRef");
  });
});

describe("validateElement", () => {
  it("drops keys outside the schema and returns remembered records at once", () => {
    const v = validateElement(note({ syncVersion: 4, synced: true }));
    expect(v).not.toHaveProperty("syncVersion");
    expect(v).not.toHaveProperty("synced");
    expect(validateElement(v)).toBe(v);
  });

  it("turns a bad roadmap reference into absent instead of failing", () => {
    expect(validateElement(note({ roadmapRef: "nope" }))).not.toHaveProperty("roadmapRef");
  });

  it.each([
    ["NaN x", note({ x: NaN })],
    ["infinite width", note({ width: Infinity })],
    ["bad colour", note({ color: "red" })],
    ["ftp link", { ...base, type: "link", linkType: "url", label: "", url: "ftp://host/x" }],
    ["unknown kind", { ...base, type: "sticker" }],
    ["bad anchor", { ...base, type: "connector", startEndpoint: { kind: "attached", elementId: "a", anchor: "face-0-3" }, endEndpoint: { kind: "free", x: 0, y: 0 } }],
  ])("fails %s with ElementValidationError", (_name, value) => {
    quiet();
    let err: unknown;
    try {
      validateElement(value);
    } catch (e) {
      err = e;
    }
    expect(err).toBeInstanceOf(ElementValidationError);
    expect((err as Error).message).toMatch(/^Element validation failed: /);
    expect((err as ElementValidationError).details.length).toBeGreaterThan(0);
  });

  it("reports the hex colour message and logs the failure", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => validateElement(note({ color: "#12" }))).toThrow(
      "Element validation failed: Invalid hex color format. Expected #RGB, #RRGGBB, or #RRGGBBAA",
    );
    expect(error.mock.calls[0][0]).toBe("[boardStore] Element validation failed:");
  });

  it.each(["https://x.org", "  https://x.org  ", "mailto:a@b.c", "http://a"])("accepts the link url %j as stored", (url) => {
    const v = validateElement({ ...base, type: "link", linkType: "url", label: "", url });
    expect((v as { url?: string }).url).toBe(url);
  });

  it.each([
    ["top-left"],
    ["left-15"],
    ["face-1-15"],
  ])("accepts the anchor %s", (anchor) => {
    expect(() =>
      validateElement({ ...base, type: "connector", startEndpoint: { kind: "attached", elementId: "a", anchor }, endEndpoint: { kind: "free", x: 0, y: 0 } }),
    ).not.toThrow();
  });
});

describe("validateElementList", () => {
  it.each([
    [null, "Element validation failed: expected an array of elements, got null or undefined"],
    [undefined, "Element validation failed: expected an array of elements, got null or undefined"],
    [{}, "Element validation failed: expected an array of elements"],
  ])("refuses %o", (v, msg) => expect(() => validateElementList(v)).toThrow(new ElementValidationError(msg.replace("Element validation failed: ", ""), [])));

  it("names the path of each issue", () => {
    expect(() => validateElementList([note(), note({ x: "1" })])).toThrow(/^Element validation failed: at 1\.x: /);
  });
});

describe("loading a board", () => {
  it("keeps bad elements aside unchanged, keeps order and logs why", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const bad = [{ id: "b", type: "image" }, note({ id: "d", color: "blue" })];
    const { elements, dropped, keptAside } = loadElements([note({ id: "a" }), bad[0], { id: "c", type: "image", isPlaceholder: true }, bad[1]]);
    expect(elements.map((e) => e.id)).toEqual(["a", "c"]);
    expect((elements[1] as { src: string }).src).toBe("");
    expect(dropped).toBe(2);
    // The very records of the file, not copies that a later step could alter.
    expect(keptAside).toEqual(bad);
    expect(keptAside[0]).toBe(bad[0]);
    expect(keptAside[1]).toBe(bad[1]);
    const logged = String(warn.mock.calls.at(-1)?.[0]);
    expect(logged).toMatch(/could not show 2 element\(s\) of 4; they are kept unchanged and saved with the board/);
    expect(logged).toMatch(/image b: /);
    expect(logged).toMatch(/note d: /);
  });

  it("logs an error when every element failed", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { keptAside } = loadElements([{ id: "b", type: "image" }]);
    expect(keptAside).toHaveLength(1);
    expect(error.mock.calls.at(-1)?.[0]).toMatch(/Every element failed/);
  });

  it("clamps note content by code points", () => {
    expect((load1(note({ content: "a".repeat(50_001) }))!.content as string).length).toBe(50_000);
    const pairs = "😀".repeat(25_001);
    expect(load1(note({ content: pairs }))!.content).toBe(pairs);
  });

  it("trims to-do items and repairs their indent", () => {
    const items = Array.from({ length: 600 }, (_, i) => ({ id: `t${i}`, text: "x", completed: false }));
    items[0] = { ...items[0], indent: 3.6 } as never;
    items[1] = { ...items[1], indent: -2 } as never;
    items[2] = { ...items[2], indent: "x" } as never;
    const el = load1({ ...base, type: "todo", items })!;
    const got = el.items as { indent?: number }[];
    expect(got).toHaveLength(500);
    expect(got[0].indent).toBe(3);
    expect(got[1].indent).toBe(0);
    expect(got[2]).not.toHaveProperty("indent");
  });

  const stroke = (points: number, extra: Record<string, unknown> = {}) => ({
    color: "#112233",
    width: 2,
    points: Array.from({ length: points * 2 }, (_, i) => i),
    ...extra,
  });
  const drawing = (strokes: unknown[], extra: Record<string, unknown> = {}) => ({
    ...base,
    type: "drawing",
    strokes,
    viewWidth: 100,
    viewHeight: 100,
    ...extra,
  });

  it.each([
    [1, true],
    [4, true],
    [5, false],
    [7, true],
  ])("a stroke of %i points is kept: %s", (n, kept) => {
    expect((load1(drawing([stroke(n)]))!.strokes as unknown[]).length).toBe(kept ? 1 : 0);
  });

  it("stops at the stroke that would pass the point budget", () => {
    // Six strokes of 10,000 points: the sixth would exceed 50,000.
    const strokes = Array.from({ length: 6 }, () => stroke(10_000));
    strokes.splice(5, 0, stroke(4));
    expect((load1(drawing(strokes))!.strokes as unknown[]).length).toBe(5);
  });

  it("repairs stroke colour, width and alpha and the view extent", () => {
    const el = load1(
      drawing([stroke(1, { color: "#11223344", width: 20_000, alpha: 3 }), stroke(1, { color: "nope", alpha: "x" })], { viewWidth: -1, width: 70 }),
    )!;
    const [a, b] = el.strokes as Record<string, unknown>[];
    expect(a).toMatchObject({ color: "#112233", width: 10_000, alpha: 1 });
    expect(b.color).toBe("#000000");
    expect(b).not.toHaveProperty("alpha");
    expect(el.viewWidth).toBe(70);
  });

  it("repairs a guide", () => {
    const el = load1({
      ...base,
      type: "guide",
      guideKind: "armature",
      lineColor: "#11223344",
      lineWidth: 20,
      enabledLines: ["v-1-3", "v-1-3", "", "x".repeat(33), "mine"],
    })!;
    expect(el).toMatchObject({ lineColor: "#112233", lineWidth: 8, enabledLines: ["v-1-3", "mine"] });
    const empty = load1({ ...base, type: "guide", guideKind: "armature", lineColor: "#000", lineWidth: 0, enabledLines: ["mine"] })!;
    expect(empty.enabledLines).toEqual(DEFAULT_GUIDE_LINES);
    expect(empty.lineWidth).toBe(1);
  });

  it("sets a connector's rotation to 0", () => {
    const el = load1({ ...base, type: "connector", rotation: 45, startEndpoint: { kind: "free", x: 0, y: 0 }, endEndpoint: { kind: "free", x: 1, y: 1 } })!;
    expect(el.rotation).toBe(0);
  });
});

describe("sanitizeElementContent", () => {
  it("returns the same record when nothing changes", () => {
    const list = loadElements([
      note(),
      { ...base, type: "todo", items: [{ id: "i", text: "a", completed: true, indent: 1 }] },
      { ...base, type: "drawing", strokes: [{ color: "#000", width: 1, points: [0, 0] }], viewWidth: 10, viewHeight: 10 },
      { ...base, type: "guide", guideKind: "armature", lineColor: "#000", lineWidth: 2, enabledLines: ["v-1-2"] },
    ]).elements;
    for (const el of list) expect(sanitizeElementContent(el)).toBe(el);
  });
});

describe("applyElementUpdate", () => {
  const valid = () => validateElement(note({ locked: null })) as Element;

  it("takes geometry patches on the fast path and remembers the result", () => {
    const el = valid();
    const moved = applyElementUpdate(el, { x: 5, y: 6 });
    expect(moved).toMatchObject({ x: 5, y: 6 });
    expect(moved).not.toHaveProperty("locked");
    expect(validateElement(moved)).toBe(moved);
  });

  it("validates other patches and throws without changing the element", () => {
    quiet();
    const el = valid();
    expect(() => applyElementUpdate(el, { color: "nope" })).toThrow(ElementValidationError);
    expect(() => applyElementUpdate(el, { x: NaN })).toThrow(ElementValidationError);
    expect(el.x).toBe(0);
    expect(applyElementUpdate(el, { color: "#fff", extra: 1 })).not.toHaveProperty("extra");
  });

  it("keeps a connector's rotation at 0", () => {
    const c = validateElement({ ...base, type: "connector", startEndpoint: { kind: "free", x: 0, y: 0 }, endEndpoint: { kind: "free", x: 1, y: 1 } });
    expect(applyElementUpdate(c, { rotation: 30 }).rotation).toBe(0);
  });

  it("links records made during a silent change to the ones they replace", () => {
    const el = valid();
    const silent = runSilentChange(() => applyElementUpdate(el, { content: "new" }));
    const loud = applyElementUpdate(el, { content: "user" });
    expect(isDescendedFrom(silent, el)).toBe(true);
    expect(isDescendedFrom(loud, el)).toBe(false);
  });
});

describe("detachConnectors", () => {
  it("frees endpoints at the anchor point of the removed element and keeps other records", () => {
    const target = validateElement({ ...base, id: "t", type: "swatch", color: "#fff", x: 100, y: 0, width: 40, height: 20 });
    const mk = (id: string, anchor: string) =>
      validateElement({ ...base, id, type: "connector", startEndpoint: { kind: "attached", elementId: "t", anchor }, endEndpoint: { kind: "free", x: 0, y: 0 } });
    const c1 = mk("c1", "right-center");
    const c2 = mk("c2", "face-8-8");
    const other = validateElement({ ...base, id: "c3", type: "connector", startEndpoint: { kind: "free", x: 1, y: 1 }, endEndpoint: { kind: "free", x: 0, y: 0 } });
    const before = [target, c1, c2, other];
    const after = detachConnectors([c1, c2, other], ["t"], before);
    expect((after[0] as { startEndpoint: unknown }).startEndpoint).toEqual({ kind: "free", x: 140, y: 10 });
    expect((after[1] as { startEndpoint: unknown }).startEndpoint).toEqual({ kind: "free", x: 120, y: 10 });
    expect(after[2]).toBe(other);
  });

  it("falls back to the connector's own box when the element is unknown", () => {
    const c = validateElement({ ...base, type: "connector", x: 3, y: 4, width: 10, height: 20, startEndpoint: { kind: "free", x: 0, y: 0 }, endEndpoint: { kind: "attached", elementId: "gone", anchor: "top-left" } });
    const [out] = detachConnectors([c], ["gone"], [c]);
    expect((out as { endEndpoint: unknown }).endEndpoint).toEqual({ kind: "free", x: 13, y: 24 });
  });
});

describe("small helpers", () => {
  it.each([
    [[], 1],
    [[{ zIndex: -5 }], -4],
    [[{ zIndex: 2 }, { zIndex: 7.5 }], 8.5],
  ])("nextZIndex(%o) is %d", (list, z) => expect(nextZIndex(list)).toBe(z));

  it("finitePosition and findElement", () => {
    expect(finitePosition({ x: NaN, y: 3 })).toEqual({ x: 0, y: 3 });
    const n = validateElement(note({ id: "n" }));
    expect(findElement([n], "n", "note")).toBe(n);
    expect(findElement([n], "n", "image")).toBeUndefined();
  });
});

describe("text and item caps at every write", () => {
  const base = { x: 0, y: 0, width: 100, height: 100, rotation: 0, zIndex: 1 };
  const long = "t".repeat(1200);
  beforeEach(() => useBoardStore.getState().setElements([]));
  const written = () => useBoardStore.getState().elements[0] as Record<string, unknown>;

  it.each<[string, Record<string, unknown>, Record<string, unknown>, (e: Record<string, unknown>) => unknown, unknown]>([
    ["a note's title", { type: "note", title: "", content: "" }, { title: long }, (e) => (e.title as string).length, 1000],
    ["a note's body", { type: "note", title: "", content: "" }, { content: "b".repeat(60_000) }, (e) => (e.content as string).length, 50_000],
    ["a column's title", { type: "column", title: "", children: [], padding: 16, titleFontSize: 18 }, { title: long }, (e) => (e.title as string).length, 1000],
    ["a swatch's title", { type: "swatch", color: "#fff" }, { title: long }, (e) => (e.title as string).length, 1000],
    ["a link's label", { type: "link", linkType: "url", label: "" }, { label: long }, (e) => (e.label as string).length, 1000],
    ["a to-do's item count", { type: "todo", items: [] }, { items: Array.from({ length: 600 }, (_, i) => ({ id: `${i}`, text: "", completed: false })) }, (e) => (e.items as unknown[]).length, 500],
    ["a to-do's item text and indent", { type: "todo", items: [] }, { items: [{ id: "a", text: long, completed: false, indent: 3.6 }] }, (e) => [((e.items as { text: string }[])[0].text).length, (e.items as { indent: number }[])[0].indent], [1000, 3]],
  ])("%s is cut on update and on add", (_, raw, patch, read, expected) => {
    useBoardStore.getState().addElement({ id: "e", ...base, ...raw });
    useBoardStore.getState().updateElement("e", patch);
    expect(read(written())).toEqual(expected);
    useBoardStore.getState().setElements([]);
    useBoardStore.getState().addElement({ id: "e", ...base, ...raw, ...patch });
    expect(read(written())).toEqual(expected);
  });

  it("keeps a record within its caps the same object", () => {
    const note = validateElement({ id: "n", ...base, type: "note", title: "ok", content: "fine" });
    expect(validateElement(note)).toBe(note);
    useBoardStore.getState().setElements([note]);
    expect(useBoardStore.getState().elements[0]).toBe(note);
  });
});
