import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import { ELEMENT_KINDS, loadElements } from "./element";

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
