import { describe, expect, it, vi } from "vitest";
import { countsLine, layoutCaption, summariseLayout, viewBox } from "./layoutSummary";
import { createSnapshotReader } from "./snapshots";
import { CommandError } from "../bridge";

const el = (element_type: string, x: number, y: number, width = 10, height = 10, z_index = 0) => ({ element_type, x, y, width, height, rotation: 0, z_index });

describe("a version's layout", () => {
  it.each([
    ["version 3", { version: 3, elements: [] }],
    ["no elements array", { version: 1 }],
    ["null", null],
    ["a text", "{}"],
  ])("reads %s as unreadable", (_, payload) => {
    expect(summariseLayout(payload)).toBeNull();
  });

  it("draws the 500 boxes highest in the stack and says how many it shows", () => {
    const elements = Array.from({ length: 600 }, (_, i) => el("note", i, 0, 10, 10, i));
    const s = summariseLayout({ version: 2, elements })!;
    expect(s.boxes).toHaveLength(500);
    expect(Math.min(...s.boxes.map((b) => b.z))).toBe(100);
    expect(layoutCaption(s)).toBe("Layout of this version: 600 items, showing 500");
    expect(countsLine(s.countsByType)).toBe("600 notes");
  });

  it("counts connectors and unreadable elements without drawing them", () => {
    const s = summariseLayout({ version: 1, elements: [{ element_type: "connector", x: 0, y: 0, width: 5, height: 5 }, { element_type: "connector" }] })!;
    expect(s.bounds).toBeNull();
    expect(countsLine(s.countsByType)).toBe("2 connectors");
    const mixed = summariseLayout({ version: 1, elements: [el("image", 0, 0), { element_type: "note", x: "1" }, el("todo", 0, 0, -1, 5), el("sticker", 5, 5)] })!;
    expect(mixed.boxes.map((b) => b.kind)).toEqual(["image", "other"]);
    expect(countsLine(mixed.countsByType)).toBe("1 image · 1 note · 1 to-do list · 1 other item");
    expect(layoutCaption(mixed)).toBe("Layout of this version: 4 items");
  });

  it("frames 50 or more boxes by the 2nd and 98th percentiles, leaving a far outlier outside", () => {
    const elements = Array.from({ length: 59 }, (_, i) => el("image", (i % 10) * 20, Math.floor(i / 10) * 20));
    elements.push(el("image", 100_000, 100_000));
    const s = summariseLayout({ version: 1, elements })!;
    expect(s.bounds!.maxX).toBeLessThan(1000);
    const [x, y, w, h] = viewBox(s.bounds!);
    expect(x + w).toBeLessThan(100_000);
    expect(y + h).toBeLessThan(100_000);
    // Fewer than 50: the plain extent, outlier included.
    const few = summariseLayout({ version: 1, elements: [el("note", 0, 0), el("note", 1000, 500)] })!;
    expect(few.bounds).toEqual({ minX: 0, minY: 0, maxX: 1010, maxY: 510 });
  });

  it("pads the view box and never makes it empty", () => {
    expect(viewBox({ minX: 0, minY: 0, maxX: 0, maxY: 0 })).toEqual([-10, -10, 21, 21]);
    expect(viewBox({ minX: 0, minY: 0, maxX: 1000, maxY: 500 })).toEqual([-40, -40, 1080, 580]);
  });
});

describe("reading versions", () => {
  const logger = () => ({ debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() });

  it.each<[string, unknown]>([
    ["the words of no sign-in", "Not authenticated. Please sign in."],
    ["the words of no backend", "Missing Supabase configuration"],
    ["the code of no sign-in", new CommandError("Please sign in first.", "NOT_AUTHENTICATED")],
    ["the code of no backend", new CommandError("The cloud is not set up.", "CLOUD_NOT_CONFIGURED")],
  ])("answers no versions on %s", async (_name, failure) => {
    const log = logger();
    const reader = createSnapshotReader(async () => Promise.reject(failure), log as never);
    await expect(reader.list("b")).resolves.toEqual([]);
    await expect(reader.detail("s")).resolves.toBeNull();
    expect(log.error).not.toHaveBeenCalled();
  });

  it("passes on a failure whose code says otherwise, whatever its words", async () => {
    const log = logger();
    const failure = new CommandError("invalid args `snapshotId`: Not authenticated", "INVALID_ARGS");
    await expect(createSnapshotReader(async () => Promise.reject(failure), log as never).detail("s")).rejects.toBe(failure);
    expect(log.error).toHaveBeenCalled();
  });

  it("passes other failures on and refuses answers of another shape", async () => {
    const log = logger();
    await expect(createSnapshotReader(async () => Promise.reject("Failed to list board snapshots"), log as never).list("b")).rejects.toBe("Failed to list board snapshots");
    expect(log.error).toHaveBeenCalledWith("Failed to list board snapshots", "Failed to list board snapshots");
    await expect(createSnapshotReader(async () => [{ id: "s" }], log as never).list("b")).rejects.toThrow();
    await expect(createSnapshotReader(async () => null, log as never).detail("s")).resolves.toBeNull();
  });
});
