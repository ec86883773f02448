import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { detectOs, getOs, isDesktop, isMobile, useIsCoarsePointer, useIsNarrowWindow } from "./platform";

describe("platform identity", () => {
  it("is desktop exactly when the bridge object is present", () => {
    expect(isDesktop()).toBe(false);
    installFakeBridge();
    expect(isDesktop()).toBe(true);
  });

  it("reports linux whatever the user agent says", () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Linux; Android 14; Pixel 8)");
    expect(getOs()).toBe("linux");
    expect(isMobile()).toBe(false);
  });

  it.each<[string, Array<() => string | null>, string | null]>([
    ["first known answer wins", [() => "linux", () => "android"], "linux"],
    ["unknown answers are skipped", [() => "beos", () => "", () => "ios"], "ios"],
    ["no answer at all", [() => null, () => "plan9"], null],
  ])("%s", (_label, probes, expected) => {
    expect(detectOs(probes)).toBe(expected);
  });
});

describe("media query hooks", () => {
  function fakeMedia(initial: Record<string, boolean>) {
    const state = { ...initial };
    const listeners = new Map<string, Set<() => void>>();
    vi.stubGlobal("matchMedia", (query: string) => {
      const set = listeners.get(query) ?? new Set();
      listeners.set(query, set);
      return {
        get matches() {
          return state[query] ?? false;
        },
        media: query,
        addEventListener: (_: string, fn: () => void) => set.add(fn),
        removeEventListener: (_: string, fn: () => void) => set.delete(fn),
      } as unknown as MediaQueryList;
    });
    return {
      set(query: string, value: boolean) {
        state[query] = value;
        for (const fn of listeners.get(query) ?? []) fn();
      },
      listenerCount: (query: string) => listeners.get(query)?.size ?? 0,
    };
  }

  it("follows the narrow-window query across 768 px", () => {
    const media = fakeMedia({ "(max-width: 767px)": false });
    const { result, unmount } = renderHook(() => useIsNarrowWindow());
    expect(result.current).toBe(false);
    act(() => media.set("(max-width: 767px)", true));
    expect(result.current).toBe(true);
    unmount();
    expect(media.listenerCount("(max-width: 767px)")).toBe(0);
  });

  it("reads the coarse-pointer query", () => {
    fakeMedia({ "(pointer: coarse)": true });
    const { result } = renderHook(() => useIsCoarsePointer());
    expect(result.current).toBe(true);
  });
});
