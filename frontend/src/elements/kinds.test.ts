import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import type { KindRenderer } from "../draw/kinds";
import { ELEMENT_KINDS, loadElements, MODEL_KINDS, traitsOf, type ElementKind } from "../model";
import { summariseLayout } from "../versions/layoutSummary";
import { allKinds, installElementKinds, kindOf } from "./registry";

// The drawings the kinds install, seen as they register them.
const installed = vi.hoisted(() => new Map<string, KindRenderer>());
vi.mock("../draw/kinds", async (importOriginal) => {
  const real = await importOriginal<typeof import("../draw/kinds")>();
  return {
    ...real,
    registerKindRenderer: (kind: string, renderer: KindRenderer | null) => {
      if (renderer) installed.set(kind, renderer);
      real.registerKindRenderer(kind as ElementKind, renderer);
    },
  };
});

// The board file the native tests read and write, with one element of every kind.
const GOLDEN: Record<string, unknown>[] = JSON.parse(
  readFileSync(join(__dirname, "../../../tests/data/model/board_all_kinds.compact.json"), "utf8"),
).elements;

type Place = [place: string, knows: (kind: string) => boolean];

const PLACES: Place[] = [
  ["the record table (model/kinds.ts)", (k) => Object.hasOwn(MODEL_KINDS, k) && MODEL_KINDS[k as ElementKind].names.every((n) => n !== "")],
  ["the element registry (elements/registry.ts)", (k) => allKinds().some((d) => d.type === k) && kindOf(k as ElementKind)?.type === k],
  ["the traits", (k) => traitsOf({ type: k as ElementKind }) !== undefined && kindOf(k as ElementKind)?.traits === MODEL_KINDS[k as ElementKind]?.traits],
  ["the installed drawings", (k) => installed.has(k)],
  ["the plain forms", (k) => typeof kindOf(k as ElementKind)?.plain === "function"],
  [
    // A kind without a box of its own cannot take the box's hit test and rubber band.
    "the hit test",
    (k) => {
      const def = kindOf(k as ElementKind);
      if (!def) return false;
      return def.traits.ownBox || (def.hitTest !== undefined && def.bounds !== undefined && def.caughtByRect !== undefined);
    },
  ],
  ["the golden board file", (k) => GOLDEN.some((e) => e.type === k)],
  [
    "the schema",
    (k) => {
      const el = GOLDEN.find((e) => e.type === k);
      return el !== undefined && loadElements([el]).elements.length === 1;
    },
  ],
  [
    "the version preview",
    (k) => summariseLayout({ version: 2, elements: [{ element_type: k, x: 0, y: 0, width: 1, height: 1 }] })?.countsByType[k as ElementKind] === 1,
  ],
];

describe("every element kind", () => {
  it("is known to every place of the page that must know it", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    installElementKinds();
    const kinds = new Set<string>([...ELEMENT_KINDS, ...allKinds().map((d) => d.type)]);
    expect(kinds.size).toBeGreaterThan(0);
    const missing: string[] = [];
    for (const kind of kinds)
      for (const [place, knows] of PLACES) {
        let known = false;
        try {
          known = knows(kind);
        } catch {
          known = false;
        }
        if (!known) missing.push(`${kind} missing from ${place}`);
      }
    expect(missing).toEqual([]);
  });

  it("is named once in the golden board file", () => {
    const types = GOLDEN.map((e) => String(e.type));
    expect(types.filter((t, i) => types.indexOf(t) !== i)).toEqual([]);
    expect(types.filter((t) => !(ELEMENT_KINDS as readonly string[]).includes(t)).map((t) => `${t} missing from the record table`)).toEqual([]);
  });
});
