import { beforeEach, describe, expect, it, vi } from "vitest";
import { clearShadowSprites, drawElementShadow, drawOutlineShadow, PLATES_PER_FRAME, shadowSprite, spriteGeometry, type SurfaceFactory } from "./shadowSprites";
import { image, note, swatch } from "../test/fixtures";

// Whether a picture lets light through is read from its pixels in the engine;
// here each stand-in picture says so itself.
vi.mock("../../images/pictureOpacity", () => ({ pictureIsOpaque: (p: { opaque?: boolean }) => p.opaque === true }));

/** A stand-in 2D surface that records what is drawn on it. */
function fakeCtx() {
  const calls: string[] = [];
  const ctx = new Proxy(
    { shadowColor: "", shadowBlur: 0, shadowOffsetX: 0, shadowOffsetY: 0 } as Record<string, unknown>,
    {
      get: (t, p: string) => (p in t ? t[p] : (...args: unknown[]) => void calls.push(`${p}(${args.length})`)),
      set: (t, p: string, v) => ((t[p] = v), true),
    },
  ) as unknown as CanvasRenderingContext2D;
  return { ctx, calls };
}

const factory = (made: { count: number }): SurfaceFactory => () => {
  made.count++;
  return { canvas: {} as CanvasImageSource, ctx: fakeCtx().ctx };
};

beforeEach(() => clearShadowSprites());

describe("shadow sprites", () => {
  it.each([
    [8, 8, { spread: 13, minExtent: 43, side: 69, corner: 34 }],
    [0, 2, { spread: 4, minExtent: 9, side: 17, corner: 8 }],
  ])("radius %d and blur %d give %o", (r, b, g) => expect(spriteGeometry(r, b)).toEqual(g));

  it("is not made over 1,024 pixels", () => expect(spriteGeometry(8, 400)).toBeNull());

  it("is made once per radius, blur and offset, and retried 10 s after a failure", () => {
    const made = { count: 0 };
    shadowSprite(8, 8, 2, 0, factory(made));
    shadowSprite(8, 8, 2, 0, factory(made));
    expect(made.count).toBe(1);
    let tries = 0;
    const failing: SurfaceFactory = () => (tries++, null);
    expect(shadowSprite(4, 4, 1, 0, failing)).toBeNull();
    expect(shadowSprite(4, 4, 1, 9_999, failing)).toBeNull();
    expect(tries).toBe(1);
    shadowSprite(4, 4, 1, 10_001, failing);
    expect(tries).toBe(2);
  });

  const shadowOf = (el: ReturnType<typeof note>, opts: { selected?: boolean; zoom?: number; images?: Map<string, CanvasImageSource>; now?: number; made?: { count: number } } = {}) => {
    const c = fakeCtx();
    const drawn = drawElementShadow(c.ctx, el, opts.selected ?? false, opts.zoom ?? 1, 1, new Set([el.id]), opts.now ?? 0, opts.images, factory(opts.made ?? { count: 0 }));
    const slices = c.calls.filter((x) => x.startsWith("drawImage")).length;
    if (drawn !== "sprite") return slices === 0 ? drawn : `${drawn} and ${slices} draws`;
    return slices === 8 ? "sprite" : slices === 1 ? "plate" : `${slices} draws`;
  };
  const pictures = (opaque: boolean) => new Map([["i.png", { opaque } as unknown as CanvasImageSource]]);

  it.each([
    ["an unselected note", note("n", 0, 0, 200, 100), {}, "sprite"],
    ["a selected note", note("n", 0, 0, 200, 100), { selected: true }, "context"],
    ["a selected untitled swatch", swatch("s", 0, 0, 80, 80), { selected: true }, "context"],
    ["an untitled swatch", swatch("s", 0, 0, 80, 80), {}, "sprite"],
    ["a titled swatch", swatch("t", 0, 0, 80, 80, { title: "T" }), {}, "context"],
    ["an opaque picture", image("i", 0, 0, 400, 300), { images: pictures(true) }, "sprite"],
    // A picture is drawn alike selected or not: selecting a board's worth keeps their cached shadows.
    ["a selected opaque picture", image("i", 0, 0, 400, 300), { selected: true, images: pictures(true) }, "sprite"],
    ["a selected opaque picture zoomed far out", image("i", 0, 0, 1600, 1200), { selected: true, zoom: 0.049, images: pictures(true) }, "plate"],
    ["a selected picture with see-through pixels", image("i", 0, 0, 400, 300), { selected: true, images: pictures(false) }, "context"],
    ["a selected opaque picture, turned", image("i", 0, 0, 400, 300, { rotation: 30 }), { selected: true, images: pictures(true) }, "context"],
    ["a picture not yet on hand (drawn as an opaque fill)", image("i", 0, 0, 400, 300), {}, "sprite"],
    ["a picture with see-through pixels", image("i", 0, 0, 400, 300), { images: pictures(false) }, "context"],
    ["an opaque picture, turned", image("i", 0, 0, 400, 300, { rotation: 30 }), { images: pictures(true) }, "context"],
    ["an opaque picture at half opacity", image("i", 0, 0, 400, 300, { opacity: 0.5 }), { images: pictures(true) }, "context"],
    ["an opaque picture with a title", image("i", 0, 0, 400, 300, { title: "T" }), { images: pictures(true) }, "context"],
    ["a note smaller than its blur", note("n", 0, 0, 10, 10), {}, "context"],
    ["a note at a tiny zoom", note("n", 0, 0, 200, 100), { zoom: 0.1 }, "context"],
    ["an opaque picture smaller than its blur", image("i", 0, 0, 10, 10), { images: pictures(true) }, "plate"],
    ["an opaque picture zoomed far out", image("i", 0, 0, 1600, 1200), { zoom: 0.049, images: pictures(true) }, "plate"],
  ] as const)("%s casts its shadow from %4$s", (_, el, opts, how) => expect(shadowOf(el, opts)).toBe(how));

  it.each([
    ["a picture's frame line, as a sprite", image("i", 0, 0, 400, 300), 1, 8],
    ["a picture's frame line, as a plate", image("i", 0, 0, 1600, 1200), 0.049, 1],
    ["a note, which has no frame line", note("n", 0, 0, 200, 100), 1, 0],
  ] as const)("after the element: %s casts %i draws", (_, el, zoom, draws) => {
    const c = fakeCtx();
    drawOutlineShadow(c.ctx, el, zoom, 1, 0, undefined, factory({ count: 0 }));
    expect(c.calls.filter((x) => x.startsWith("drawImage"))).toHaveLength(draws);
  });

  it("boxes of one size share a plate; a frame makes only a few, and the rest use the context's shadow", () => {
    const made = { count: 0 };
    const ways = Array.from({ length: 200 }, (_, i) => shadowOf(image(`i${i}`, i * 10, 0, 1600, 1200), { zoom: 0.049, made, now: 1 }));
    expect(ways.every((w) => w === "plate")).toBe(true);
    expect(made.count).toBe(1);
    const sizes = Array.from({ length: PLATES_PER_FRAME + 4 }, (_, i) => shadowOf(image(`s${i}`, 0, 0, 100 + 30 * i, 100), { zoom: 0.1, made, now: 2 }));
    expect(sizes.filter((w) => w === "plate")).toHaveLength(PLATES_PER_FRAME);
    expect(sizes.slice(PLATES_PER_FRAME).every((w) => w === "context")).toBe(true);
    // The next frame makes the rest, and keeps the ones made before.
    const next = Array.from({ length: PLATES_PER_FRAME + 4 }, (_, i) => shadowOf(image(`s${i}`, 0, 0, 100 + 30 * i, 100), { zoom: 0.1, made, now: 3 }));
    expect(next.every((w) => w === "plate")).toBe(true);
    expect(made.count).toBe(1 + PLATES_PER_FRAME + 4);
  });

  it("elements outside the caster set get no shadow at all", () => {
    const spy = vi.fn();
    expect(drawElementShadow(fakeCtx().ctx, note("x", 0, 0), false, 1, 1, new Set(), 0, undefined, spy)).toBe("none");
    expect(spy).not.toHaveBeenCalled();
  });
});
