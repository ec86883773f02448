import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { ELEMENT_KINDS, loadElements, MODEL_KINDS } from "./element";

// The board files the native tests read and write: what the native side
// writes is what this page must load, element for element.
const GOLDEN = join(__dirname, "../../../tests/data/model");

function elementsOf(file: string): Record<string, unknown>[] {
  return JSON.parse(readFileSync(join(GOLDEN, file), "utf8")).elements;
}

describe("the golden board files", () => {
  it.each(["board_all_kinds.compact.json", "board_all_kinds.pretty.json"])("load in the page whole: %s", (file) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const raw = elementsOf(file);
    const { elements, keptAside } = loadElements(raw);
    expect(keptAside).toEqual([]);
    expect(elements.map((e) => [e.id, e.type])).toEqual(raw.map((e) => [e.id, e.type]));
  });

  it("hold one element of every kind the page knows", () => {
    const kinds = new Set(elementsOf("board_all_kinds.compact.json").map((e) => e.type));
    expect([...kinds].sort()).toEqual([...ELEMENT_KINDS].sort());
  });
});

// What only the native side keeps on each element: the cloud's version and
// whether the element was synced, which the native save sets itself.
const NATIVE_BOOKKEEPING = new Set(["syncVersion", "synced"]);

// Values of the golden file the native reader keeps as they are and the
// page repairs as it loads them; the field itself must still come back.
const PAGE_REPAIRS: Record<string, string> = {
  "note.y": "a coordinate past the board's bounds is brought within them",
  "drawing.strokes": "a stroke without points is left out",
  "guide.guideKind": "an empty guide kind takes the default kind",
};

describe("every field of every kind in the golden board file", () => {
  const golden = elementsOf("board_all_kinds.compact.json");
  it.each(ELEMENT_KINDS)("%s: read by the page and written back unchanged", (kind) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const raw = golden.find((e) => e.type === kind);
    expect(raw, `${kind} missing from the golden board file`).toBeDefined();
    const { elements, keptAside } = loadElements([raw]);
    expect(keptAside).toEqual([]);
    // What the page sends to the native side when it saves the board.
    const written = JSON.parse(JSON.stringify(elements[0])) as Record<string, unknown>;
    const faults: string[] = [];
    for (const [key, value] of Object.entries(raw!)) {
      if (NATIVE_BOOKKEEPING.has(key)) continue;
      if (!(key in written)) faults.push(`${kind}.${key} dropped`);
      else if (!(`${kind}.${key}` in PAGE_REPAIRS) && JSON.stringify(written[key]) !== JSON.stringify(value)) faults.push(`${kind}.${key} changed to ${JSON.stringify(written[key])}`);
    }
    for (const key of Object.keys(written)) if (!(key in raw!)) faults.push(`${kind}.${key} written but not in the file`);
    expect(faults).toEqual([]);
    // And what it wrote reads back to the same element.
    expect(loadElements([written]).elements).toEqual(elements);
  });

  it("name every field the page's schema has", () => {
    const faults: string[] = [];
    for (const kind of ELEMENT_KINDS) {
      const raw = golden.find((e) => e.type === kind) ?? {};
      for (const key of Object.keys(MODEL_KINDS[kind].schema.shape)) if (!(key in raw)) faults.push(`${kind}.${key} missing from the golden board file`);
    }
    expect(faults).toEqual([]);
  });
});

// Values the native reader takes in a board file or a cloud row (it checks
// them only when the page saves), each set on the golden file's element of
// its kind. The page refuses some of them; none may vanish: an element the
// page cannot load is kept aside exactly as it was read.
const NATIVE_ACCEPTS: Array<[string, string, Record<string, unknown>]> = [
  ["a note colour that is not hex", "note", { color: "tomato" }],
  ["a to-do colour that is not hex", "todo", { color: "rgb(1, 2, 3)" }],
  ["a swatch colour that is not hex", "swatch", { color: "blue" }],
  ["a stroke colour that is not hex", "drawing", { strokes: [{ color: "black", width: 2, points: [0, 0, 1, 1] }] }],
  ["a guide line colour that is not hex", "guide", { lineColor: "grey" }],
  ["a connector line colour that is not hex", "connector", { lineColor: "red" }],
  ["a connector dash style it does not know", "connector", { dashStyle: "dash-dot" }],
  ["a connector arrow it does not know", "connector", { arrowDirection: "forward" }],
  ["a connector line type it does not know", "connector", { lineType: "spline" }],
  ["a connector anchor it does not know", "connector", { startEndpoint: { kind: "attached", elementId: "img-1", anchor: "middle" } }],
  ["a link type it does not know", "link", { linkType: "file" }],
  ["a link address with another scheme", "link", { url: "ftp://example.com/a" }],
  ["an opacity that is text", "image", { opacity: "0.5" }],
  ["a lock that is a number", "note", { locked: 1 }],
  ["a zero width", "swatch", { width: 0 }],
  ["a rotation past a turn", "note", { rotation: 720 }],
  ["markup in a note", "note", { content: "<b>bold</b>" }],
];

describe("elements the native side reads and the page may refuse", () => {
  const golden = elementsOf("board_all_kinds.compact.json");
  it.each(NATIVE_ACCEPTS)("%s: shown, or kept aside unchanged", (_what, kind, change) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const raw = { ...golden.find((e) => e.type === kind)!, ...change };
    const { elements, keptAside } = loadElements([raw]);
    expect(elements.length + keptAside.length).toBe(1);
    if (keptAside.length === 1) expect(keptAside[0]).toBe(raw);
    else expect(elements[0].id).toBe(raw.id);
  });
});
