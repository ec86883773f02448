import { describe, expect, it } from "vitest";
import { CanvasImageMap } from "./CanvasImageFeed";
import type { LoaderImageElement } from "./progressiveLoader";

// The canvas asks for a picture by source; the map must give, at every frame,
// the picture the loader holds for the first image element of that source,
// as a walk over the whole board gives it, whatever changed since.
describe("CanvasImageMap", () => {
  const picture = (name: string) => ({ name }) as unknown as HTMLImageElement;

  function board() {
    const elements: LoaderImageElement[] = [];
    for (let i = 0; i < 40; i++) {
      // Every fourth picture shares its source with the one before; notes carry a src-like field that is not a picture.
      const src = i % 4 === 3 ? `s${i - 1}.png` : `s${i}.png`;
      elements.push({ id: `p${i}`, type: "image", x: i * 10, y: 0, width: 10, height: 10, src, thumbnailSrc: i % 2 === 0 ? `t${i}.webp` : undefined });
      elements.push({ id: `n${i}`, type: "note", x: i * 10, y: 20, width: 10, height: 10, src: `n${i}.png` } as LoaderImageElement);
    }
    return elements;
  }

  /** A loader whose caches hold what the test says: by element id. */
  function loader() {
    const held = new Map<string, HTMLImageElement>();
    let evictions = 0;
    return {
      held,
      evict: (id: string) => {
        held.delete(id);
        evictions++;
      },
      view: { peekImageForElement: (el: LoaderImageElement) => held.get(el.id), evictions: () => evictions },
    };
  }

  /** What a walk over every element gives for each source drawn. */
  function walked(elements: readonly LoaderImageElement[], peek: (el: LoaderImageElement) => HTMLImageElement | undefined) {
    const out = new Map<string, HTMLImageElement | undefined>();
    for (const el of elements) if (el.type === "image" && typeof el.src === "string" && !out.has(el.src)) out.set(el.src, peek(el));
    return out;
  }

  const sources = (elements: readonly LoaderImageElement[]) => [...new Set(elements.map((e) => e.src!)), "missing.png"];

  type Change = (state: { elements: LoaderImageElement[]; l: ReturnType<typeof loader>; map: CanvasImageMap }) => void;
  const changes: [string, Change][] = [
    ["pictures arrive and the canvas is told", ({ elements, l, map }) => {
      for (const el of elements.slice(0, 30)) if (el.type === "image") l.held.set(el.id, picture(`${el.id}-a`));
      map.invalidate();
    }],
    ["a cache evicts some", ({ l }) => {
      l.evict("p0");
      l.evict("p4");
    }],
    ["a picture is replaced by its full file and the canvas is told", ({ l, map }) => {
      l.held.set("p2", picture("p2-full"));
      map.invalidate();
    }],
    ["the elements change: one removed, one moved first", (state) => {
      const [first, ...rest] = state.elements.filter((e) => e.id !== "p6");
      state.elements = [...rest, first];
      state.l.held.set("p3", picture("p3-a"));
    }],
    ["the loader is attached again", ({ l, map }) => {
      l.held.set("p5", picture("p5-b"));
      map.attach(l.view);
    }],
  ];

  it("gives for every source what a walk over the board gives, after each kind of change and lookups in any order", () => {
    const l = loader();
    const state = { elements: board(), l, map: null as unknown as CanvasImageMap };
    state.map = new CanvasImageMap(() => state.elements);
    expect(state.map.get("s0.png")).toBeUndefined();
    state.map.attach(l.view);
    const check = (label: string) => {
      const want = walked(state.elements, l.view.peekImageForElement);
      const all = sources(state.elements);
      // Looked up twice, the second time in reverse: a source's answer does not depend on what was asked before.
      for (const order of [all, [...all].reverse()]) {
        const got = new Map(order.filter((src) => want.has(src) || src === "missing.png").map((src) => [src, state.map.get(src)]));
        for (const src of order) if (!want.has(src)) expect([label, src, got.get(src)]).toEqual([label, src, undefined]);
        for (const [src, image] of want) expect([label, src, got.get(src)]).toEqual([label, src, image]);
      }
    };
    check("at the start");
    for (const [label, change] of changes) {
      change(state);
      check(label);
    }
  });
  it("asks the loader only about the pictures a frame draws after an arrival, not about every picture on the board", () => {
    const l = loader();
    const elements = board();
    let peeks = 0;
    const map = new CanvasImageMap(() => elements);
    map.attach({ ...l.view, peekImageForElement: (el) => (peeks++, l.view.peekImageForElement(el)) });
    for (const el of elements) if (el.type === "image") l.held.set(el.id, picture(el.id));
    for (let frame = 0; frame < 3; frame++) {
      map.invalidate();
      peeks = 0;
      // A frame draws three pictures, the first twice (two views of it).
      for (const src of ["s0.png", "s1.png", "s2.png", "s0.png"]) expect(map.get(src)).toBe(l.held.get(`p${src.slice(1, -4)}`));
      expect(peeks).toBe(3);
    }
  });
});
