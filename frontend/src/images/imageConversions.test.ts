import { describe, expect, it, vi } from "vitest";
import type { ImageOptimizedEvent } from "../adapters/types";
import type { BoardData } from "../storage/types";
import { renamesFromListing, startConversionTracking, type BoardFiles, type OpenBoardAccess } from "./imageConversions";

const logger = { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };

/** Board files in memory, written through patches as the native side merges them. */
function disk(boards: Record<string, Array<Record<string, unknown>>>) {
  const files = new Map<string, BoardData>(
    Object.entries(boards).map(([id, elements]) => [id, { board: { id, name: id } as never, elements: elements as never, viewport: { zoom: 1, panX: 0, panY: 0 } }]),
  );
  const api: BoardFiles & { files: typeof files; patches: string[] } = {
    files,
    patches: [],
    listBoards: async () => [...files.values()].map((d) => d.board),
    getBoard: async (id) => structuredClone(files.get(id)!),
    saveElementsPatch: async (board, changed) => {
      api.patches.push(board.id);
      const data = files.get(board.id)!;
      data.elements = data.elements.map((e) => changed.find((c) => c.id === e.id) ?? e);
      return true;
    },
  };
  return api;
}

function openBoard(id: string | null, elements: Array<Record<string, unknown>>) {
  const state = { id, elements: elements as Array<{ id: string; type: string; src?: unknown }> };
  const access: OpenBoardAccess & { state: typeof state } = {
    state,
    openBoardId: () => state.id,
    elements: () => state.elements,
    update: (changes) => {
      state.elements = state.elements.map((e) => (changes.has(e.id) ? { ...e, ...changes.get(e.id) } : e));
    },
  };
  return access;
}

function tracking(files: BoardFiles, open: OpenBoardAccess) {
  let emit: (event: ImageOptimizedEvent) => void = () => {};
  const runs: Array<() => void> = [];
  const tracker = startConversionTracking({
    onImageOptimized: (listener) => ((emit = listener), () => {}),
    files,
    open,
    schedule: (run) => runs.push(run),
    logger,
  });
  return { tracker, emit: (imageId: string, from: string, to: string) => emit({ imageId, originalPath: from, optimizedPath: to }), runs };
}

const img = (id: string, src: string) => ({ id, type: "image", src, pendingOptimization: true });

describe("following background conversions", () => {
  it("renames the file on the open board at once and on every closed board after the burst, whoever stored it", async () => {
    const files = disk({
      imported: [img("p1", "pure-1.png"), img("p2", "pure-2.jpg"), { id: "n", type: "note" }],
      other: [img("x", "unrelated.png")],
      open: [img("stale", "up-1.png")],
    });
    const open = openBoard("open", [img("u1", "up-1.png"), { id: "n2", type: "note" }]);
    const t = tracking(files, open);
    t.emit("up-1", "up-1.png", "up-1.webp");
    t.emit("pure-1", "pure-1.png", "pure-1.webp");
    t.emit("pure-2", "pure-2.jpg", "pure-2.webp");
    expect(open.state.elements[0]).toMatchObject({ src: "up-1.webp", pendingOptimization: false });
    // One sweep for the whole burst.
    expect(t.runs).toHaveLength(1);
    await t.tracker.settle();
    expect(files.files.get("imported")!.elements.map((e) => e.src)).toEqual(["pure-1.webp", "pure-2.webp", undefined]);
    expect(files.files.get("imported")!.elements[0].pendingOptimization).toBe(false);
    // Boards with nothing to rename are not written, nor is the open board's file behind the store's back.
    expect(files.patches).toEqual(["imported"]);
    expect(files.files.get("open")!.elements[0].src).toBe("up-1.png");
  });

  it("a conversion of a picture on the open board reads no other board", async () => {
    const files = disk({ other: [img("x", "x.png")] });
    const listBoards = vi.spyOn(files, "listBoards");
    const open = openBoard("open", [img("u", "fresh.png")]);
    const t = tracking(files, open);
    t.emit("fresh", "fresh.png", "fresh.webp");
    await t.tracker.settle();
    expect(open.state.elements[0].src).toBe("fresh.webp");
    expect(t.runs).toHaveLength(0);
    expect(listBoards).not.toHaveBeenCalled();
  });

  it("a name no board holds yet is looked for again, as an import writes its board after its pictures", async () => {
    const files = disk({});
    const t = tracking(files, openBoard(null, []));
    t.emit("imp", "imp.png", "imp.webp");
    t.runs.shift()!();
    await t.tracker.settle();
    // The first sweep found nothing; the board arrives before the next one.
    files.files.set("new", { board: { id: "new", name: "new" } as never, elements: [img("e", "imp.png")] as never, viewport: { zoom: 1, panX: 0, panY: 0 } });
    expect(t.runs).toHaveLength(1);
    t.runs.shift()!();
    await t.tracker.settle();
    expect(files.files.get("new")!.elements[0].src).toBe("imp.webp");
    // Found: nothing more is looked for.
    expect(t.runs).toHaveLength(0);
  });

  it("a name no board ever holds is given up after a few sweeps", async () => {
    const t = tracking(disk({}), openBoard(null, []));
    t.emit("gone", "gone.png", "gone.webp");
    let sweeps = 0;
    while (t.runs.length > 0) {
      t.runs.shift()!();
      await t.tracker.settle();
      sweeps++;
    }
    expect(sweeps).toBe(3);
  });

  it("a board opened after its conversion finished gets the new name on load", () => {
    const files = disk({});
    const open = openBoard(null, []);
    const t = tracking(files, open);
    t.emit("late", "late.png", "late.webp");
    open.state.id = "b";
    open.state.elements = [img("e", "late.png")];
    t.tracker.applyToOpenBoard();
    expect(open.state.elements[0].src).toBe("late.webp");
  });

  it("one board that cannot be read does not stop the others", async () => {
    const files = disk({ a: [img("1", "k.png")], b: [img("2", "k.png")] });
    const read = files.getBoard;
    files.getBoard = async (id) => (id === "a" ? Promise.reject("unreadable") : read(id));
    const t = tracking(files, openBoard(null, []));
    t.emit("k", "k.png", "k.webp");
    await t.tracker.settle();
    expect(files.files.get("b")!.elements[0].src).toBe("k.webp");
    expect(logger.warn).toHaveBeenCalled();
  });
});

describe("renames proven by the images folder", () => {
  const rename = renamesFromListing(["a.webp", "b.png", "b.webp", "c_thumb.webp", "d.webp"]);
  it.each<[string, string | null, string]>([
    ["a.png", "a.webp", "the original is gone and its WebP copy is there"],
    ["a.JPG", "a.webp", "any original extension"],
    ["b.png", null, "the original is still there (the conversion is still running)"],
    ["c.png", null, "no WebP copy: a thumbnail is not one"],
    ["d.webp", null, "already the converted name"],
    ["e.png", null, "neither file is there"],
    ["data:image/png;base64,AAAA", null, "not a file name"],
  ])("%s → %s: %s", (name, expected) => expect(rename(name)).toBe(expected));
});
