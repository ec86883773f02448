import { describe, expect, it, vi } from "vitest";
import { computeImageBudgets, LruImageCache, type CachedImage } from "./lruImageCache";

const MIB = 1024 * 1024;
const quiet = { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
/** An image of `mib` MiB (width × height × 4 bytes). */
const img = (mib: number, src = ""): CachedImage => ({ naturalWidth: 1024, naturalHeight: 256 * mib, src });

function cache(maxSize: number, budgetMiB: number, revoke = vi.fn()) {
  return new LruImageCache<CachedImage>({ maxSize, byteBudget: budgetMiB * MIB, revokeObjectURL: revoke, logger: quiet });
}

describe("LruImageCache", () => {
  it("evicts the least recently used entry past the entry limit, never the one just read", () => {
    const c = cache(2, 100);
    c.set("a", img(1));
    c.set("b", img(1));
    c.get("a");
    c.set("c", img(1));
    expect(["a", "b", "c"].filter((k) => c.has(k))).toEqual(["a", "c"]);
    expect(c.bytes).toBe(2 * MIB);
  });

  it("keeps visible entries past the entry limit until the bytes pass twice the budget", () => {
    const c = cache(50, 80);
    const keys = Array.from({ length: 60 }, (_, i) => `k${i}`);
    c.setVisibleKeys(keys);
    keys.forEach((k) => c.set(k, img(1)));
    expect(c.size).toBe(60);
    expect(c.visibleSize).toBe(60);
    // 60 MiB of 80 allowed: now add visible entries until the 160 MiB ceiling.
    const more = Array.from({ length: 110 }, (_, i) => `m${i}`);
    c.setVisibleKeys([...keys, ...more]);
    more.forEach((k) => c.set(k, img(1)));
    expect(c.bytes).toBe(160 * MIB);
    expect(c.has("k0")).toBe(false);
    expect(c.has("k10")).toBe(true);
  });

  it("evicts invisible entries first once over the byte budget", () => {
    const c = cache(100, 3);
    c.setVisibleKeys(["seen"]);
    c.set("seen", img(1));
    c.set("hidden1", img(1));
    c.set("hidden2", img(1));
    c.set("hidden3", img(1));
    expect(c.has("seen")).toBe(true);
    expect(c.has("hidden1")).toBe(false);
    expect(c.bytes).toBe(3 * MIB);
  });

  it("revokes blob URLs of evicted and deleted images", () => {
    const revoke = vi.fn();
    const c = cache(1, 100, revoke);
    c.set("a", img(1, "blob:quenza://localhost/a"));
    c.set("b", img(1, "data:image/png;base64,AA"));
    expect(revoke).toHaveBeenCalledWith("blob:quenza://localhost/a");
    c.set("c", img(1, "blob:quenza://localhost/c"));
    c.delete("c");
    expect(revoke.mock.calls.map((call) => call[0])).toEqual(["blob:quenza://localhost/a", "blob:quenza://localhost/c"]);
  });

  it("measures an entry whose size was unknown when it is next touched", () => {
    const c = cache(10, 100);
    const pending: CachedImage = { naturalWidth: 0, naturalHeight: 0 };
    c.set("a", pending);
    expect(c.bytes).toBe(0);
    pending.naturalWidth = 1024;
    pending.naturalHeight = 256;
    c.peek("a");
    expect(c.bytes).toBe(MIB);
  });

  // A view that leaves hundreds of pictures gives them back in one trim: the
  // ones kept are still the visible ones and the most recently used others.
  it.each([
    ["past the entry limit", 20, 1000, false],
    ["past the byte budget", 1000, 30, false],
    ["past both", 20, 30, false],
    ["past the entry limit, keeping the key just read", 20, 1000, true],
  ])("gives back a view's worth of pictures %s, oldest first", (_name, maxSize, budgetMiB, read) => {
    const c = cache(maxSize, budgetMiB);
    // 400 pictures of 1/8 MiB, all visible while they come: 50 MiB, within twice every budget here.
    const keys = Array.from({ length: 400 }, (_, i) => `k${i}`);
    c.setVisibleKeys(keys);
    keys.forEach((k) => c.set(k, img(0.125)));
    // Used last in an order unlike the order they came in.
    const used = [...keys].sort((a, b) => ((Number(a.slice(1)) * 7919) % 401) - ((Number(b.slice(1)) * 7919) % 401));
    used.forEach((k) => c.get(k));
    expect(c.size).toBe(400);
    const visible = new Set(keys.filter((_, i) => i % 50 === 0));
    c.setVisibleKeys(visible);
    // The longest unused picture out of view, read again: it must stay.
    const last = read ? used.find((k) => !visible.has(k)) : undefined;
    if (last) c.get(last);
    else c.trim();
    // The visible ones stay; of the others, the most recently used that fit
    // the entry limit and the budget (the one just read among them, always).
    const fits = Math.min(maxSize, budgetMiB * 8) - visible.size;
    const others = used.filter((k) => !visible.has(k) && k !== last);
    const expected = new Set([...visible, ...(last ? [last] : []), ...others.slice(others.length - (fits - (last ? 1 : 0)))]);
    expect(new Set(keys.filter((k) => c.has(k)))).toEqual(expected);
  });

  // The loader fills one list again at every view step and hands it over each time.
  it.each([
    ["the same keys again, in a new list", (list: string[]) => [...list], 4],
    ["the same keys in a set", (list: string[]) => new Set(list), 4],
    ["the same list filled again with keys of no entry", (list: string[]) => (list.splice(0, 2, "x", "y"), list), 2],
    ["the same list filled again with other keys", (list: string[]) => (list.splice(0, 4, "k6", "k7", "k8"), list), 3],
    ["the same keys in another order", (list: string[]) => [...list].reverse(), 4],
    ["one key fewer", (list: string[]) => list.slice(1), 3],
    ["a key named twice among keys of no entry", (list: string[]) => ["k5", "x", "k5", ...list.slice(2), "y"], 3],
  ])("a view step with %s counts the entries of the keys given last as visible", (_name, next, visible) => {
    const c = cache(100, 100);
    const list = ["k0", "k1", "k2", "k3"];
    c.setVisibleKeys(list);
    for (let i = 0; i < 10; i++) c.set(`k${i}`, img(1));
    c.setVisibleKeys(next(list));
    expect(c.visibleSize).toBe(visible);
  });

  it("past the entry limit after a view step whose list names keys twice, the oldest picture out of view goes", () => {
    const c = cache(3, 100);
    c.setVisibleKeys(["a", "b"]);
    c.set("a", img(1));
    c.set("b", img(1));
    c.set("x", img(1));
    c.setVisibleKeys(["b", "a", "b", "a"]);
    c.set("y", img(1));
    expect(["a", "b", "x", "y"].filter((k) => c.has(k))).toEqual(["a", "b", "y"]);
  });

  it("keeps a single entry even when it alone is over every budget", () => {
    const c = cache(10, 1);
    c.set("huge", img(50));
    expect(c.has("huge")).toBe(true);
  });
});

describe("computeImageBudgets", () => {
  it.each([
    [16, { full: 256, thumbnail: 128, main: 256, mip: 64 }],
    [8, { full: 256, thumbnail: 128, main: 256, mip: 64 }],
    [4, { full: 128, thumbnail: 64, main: 128, mip: 32 }],
    [2, { full: 64, thumbnail: 32, main: 64, mip: 32 }],
    [0.5, { full: 32, thumbnail: 16, main: 32, mip: 32 }],
    [undefined, { full: 256, thumbnail: 128, main: 256, mip: 64 }],
    [0, { full: 256, thumbnail: 128, main: 256, mip: 64 }],
    [Number.NaN, { full: 256, thumbnail: 128, main: 256, mip: 64 }],
  ])("with %s GiB of memory", (memory, mib) => {
    const budgets = computeImageBudgets(memory);
    expect({ full: budgets.full / MIB, thumbnail: budgets.thumbnail / MIB, main: budgets.main / MIB, mip: budgets.mip / MIB }).toEqual(mib);
  });
  it("writes one line to the log for a run of evictions, not one per picture", () => {
    // A zoom in from the board seen whole leaves hundreds of pictures at one step;
    // a line each (the key a data address of kilobytes) cost more than the evictions.
    const logger = { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
    const c = new LruImageCache<CachedImage>({ maxSize: 10, byteBudget: 100 * MIB, revokeObjectURL: vi.fn(), logger });
    const keys = Array.from({ length: 300 }, (_, i) => `k${i}`);
    c.setVisibleKeys(keys);
    keys.forEach((k) => c.set(k, img(0.01)));
    expect(logger.debug).not.toHaveBeenCalled();
    c.setVisibleKeys(keys.slice(0, 5));
    c.trim();
    expect(c.size).toBe(10);
    expect(logger.debug.mock.calls).toEqual([["Evicted LRU images", { count: 290 }]]);
    logger.debug.mockClear();
    c.delete("k0");
    expect(logger.debug.mock.calls).toEqual([["Evicted LRU image", { key: "k0" }]]);
  });
});
