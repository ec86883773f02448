import { beforeEach, describe, expect, it, vi } from "vitest";
import { clearShadowSprites, drawElementShadow, shadowSprite, spriteGeometry, type SurfaceFactory } from "./shadowSprites";
import { image, note, swatch } from "../test/fixtures";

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

  it("an unselected note is drawn with eight sprite slices; a selected one and an image use the context's shadow", () => {
    const made = { count: 0 };
    const casters = new Set(["n", "i"]);
    const n = note("n", 0, 0, 200, 100);
    const a = fakeCtx();
    expect(drawElementShadow(a.ctx, n, false, 1, 1, casters, 0, factory(made))).toBe(false);
    expect(a.calls.filter((c) => c.startsWith("drawImage"))).toHaveLength(8);
    const b = fakeCtx();
    expect(drawElementShadow(b.ctx, n, true, 1, 1, casters, 0, factory(made))).toBe(true);
    expect(b.calls).toEqual([]);
    expect((b.ctx as unknown as { shadowBlur: number }).shadowBlur).toBe(8);
    expect(drawElementShadow(fakeCtx().ctx, image("i", 0, 0, 10, 10), false, 1, 1, casters, 0, factory(made))).toBe(true);
  });

  it("falls back to the context's shadow at tiny zoom, for small elements and titled swatches", () => {
    const casters = new Set(["n", "s", "t"]);
    const made = { count: 0 };
    expect(drawElementShadow(fakeCtx().ctx, note("n", 0, 0, 200, 100), false, 0.1, 1, casters, 0, factory(made))).toBe(true);
    expect(drawElementShadow(fakeCtx().ctx, note("n", 0, 0, 10, 10), false, 1, 1, casters, 0, factory(made))).toBe(true);
    expect(drawElementShadow(fakeCtx().ctx, swatch("t", 0, 0, 80, 80, { title: "T" }), false, 1, 1, casters, 0, factory(made))).toBe(true);
    expect(drawElementShadow(fakeCtx().ctx, swatch("s", 0, 0, 80, 80), false, 1, 1, casters, 0, factory(made))).toBe(false);
  });

  it("elements outside the caster set get no shadow at all", () => {
    const spy = vi.fn();
    expect(drawElementShadow(fakeCtx().ctx, note("x", 0, 0), false, 1, 1, new Set(), 0, spy)).toBe(false);
    expect(spy).not.toHaveBeenCalled();
  });
});
