import { beforeEach, describe, expect, it, vi } from "vitest";
import { preloadFonts, resetFontPreloadForTests } from "./fontPreload";

beforeEach(() => resetFontPreloadForTests());

describe("font preload", () => {
  it("loads the three families in parallel with a Latin and a Latin Extended letter, once per page", async () => {
    const load = vi.fn(() => Promise.resolve([]));
    const fonts = { load } as unknown as FontFaceSet;
    await preloadFonts(fonts);
    await preloadFonts(fonts);
    expect(load.mock.calls).toEqual([
      ['400 12px "Outfit"', "A\u0100"],
      ['400 12px "Inter"', "A\u0100"],
      ['400 12px "JetBrains Mono"', "A\u0100"],
    ]);
  });

  it("ignores failures", async () => {
    const fonts = {
      load: vi.fn((font: string) => {
        if (font.includes("Inter")) throw new Error("sync failure");
        return Promise.reject(new Error("network"));
      }),
    } as unknown as FontFaceSet;
    await expect(preloadFonts(fonts)).resolves.toBeUndefined();
  });

  it("does nothing without a font set", async () => {
    await expect(preloadFonts(undefined)).resolves.toBeUndefined();
  });
});
