import { beforeEach, describe, expect, it, vi } from "vitest";
import type { BoardElementRecord } from "../storage/types";
import { installFakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { resetStores } from "../test/resetStores";
import { useBoardStore } from "./boardStore";
import { boardNameFromTemplate, copyElementsWithFreshIds, createBoardFromTemplate, saveBoardAsTemplate, stripForTemplate, templateSummary } from "./templates";

const pos = { x: 10, y: 20, width: 100, height: 50, rotation: 0, zIndex: 1 };
const sourceElements: BoardElementRecord[] = [
  { ...pos, id: "img", type: "image", src: "pic.webp", thumbnailSrc: "pic_thumb.webp", originalSrc: "pic.png", pendingOptimization: true, originalWidth: 1, originalHeight: 1, parentColumn: "col" },
  { ...pos, id: "loose", type: "image", src: "b.webp", originalWidth: 1, originalHeight: 1, parentColumn: "gone" },
  { ...pos, id: "col", type: "column", title: "C", children: ["img", "gone"], padding: 8, titleFontSize: 14 },
  { ...pos, x: 3, y: 4, id: "wire", type: "connector", startEndpoint: { kind: "attached", elementId: "img", anchor: "top-center" }, endEndpoint: { kind: "attached", elementId: "gone", anchor: "left-center" } },
  { ...pos, id: "todo", type: "todo", items: [{ id: "t1", text: "x", completed: true }] },
  { ...pos, id: "link", type: "link", linkType: "url", url: "https://example.com", previewImageSrc: "p.webp" },
];

describe("template element copies", () => {
  it("gives fresh ids and remaps every reference between the copies", () => {
    let n = 0;
    const copies = copyElementsWithFreshIds(sourceElements, () => `new-${++n}`);
    const [img, loose, col, wire] = copies;
    expect(copies.map((e) => e.id)).toEqual(["new-1", "new-2", "new-3", "new-4", "new-5", "new-6"]);
    expect(img.parentColumn).toBe("new-3");
    expect(loose).not.toHaveProperty("parentColumn");
    expect(col.children).toEqual(["new-1"]);
    expect(wire.startEndpoint).toEqual({ kind: "attached", elementId: "new-1", anchor: "top-center" });
    expect(wire.endEndpoint).toEqual({ kind: "free", x: 3, y: 4 });
    // The originals are untouched.
    expect(sourceElements[0].parentColumn).toBe("col");
  });

  it("strips images to placeholders, drops link previews and unticks to-dos", () => {
    const [img, , , , todo, link] = stripForTemplate(sourceElements);
    expect(img).toMatchObject({ src: "", isPlaceholder: true });
    expect(Object.keys(img)).not.toEqual(expect.arrayContaining(["thumbnailSrc"]));
    expect(img).not.toHaveProperty("originalSrc");
    expect(img).not.toHaveProperty("pendingOptimization");
    expect(link).not.toHaveProperty("previewImageSrc");
    expect(todo.items).toEqual([{ id: "t1", text: "x", completed: false }]);
  });

  it.each([
    ["Moodboard Template", "Moodboard"],
    [" Template", " Template"],
    ["Plain", "Plain"],
    ["Sprint  Template", "Sprint"],
  ])("a template named %j starts boards named %j", (template, board) => {
    expect(boardNameFromTemplate(template)).toBe(board);
  });

  it("summarises a template by element type", () => {
    expect(templateSummary([])).toBe("Empty template");
    expect(templateSummary([{ type: "note" }, { type: "image" }, { type: "note" }, { type: "swatch" }, { type: "swatch" }])).toBe("1 image, 2 notes, 2 swatches");
  });
});

describe("template round trip", () => {
  let disk: FakeBoardDisk;
  beforeEach(() => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    disk = installFakeBoards(installFakeBridge());
    resetStores();
  });

  it("a template keeps placeholders only, and a board made from it keeps them and opens", async () => {
    const source = disk.add(makeBoard({ name: "Mood" }), sourceElements);
    const template = await saveBoardAsTemplate(source.id, "Mood Template");
    const templateFile = disk.files.get(template.id)!;
    expect(templateFile.board.isTemplate).toBe(true);
    expect(templateFile.elements.filter((e) => e.type === "image").every((e) => e.src === "" && e.isPlaceholder === true)).toBe(true);
    const board = await createBoardFromTemplate(template);
    expect(board.name).toBe("Mood");
    const boardFile = disk.files.get(board.id)!;
    expect(boardFile.elements.filter((e) => e.type === "image").map((e) => e.src)).toEqual(["", ""]);
    const templateIds = new Set(templateFile.elements.map((e) => e.id));
    expect(boardFile.elements.filter((e) => templateIds.has(e.id))).toEqual([]);
    expect(useBoardStore.getState().currentBoard?.id).toBe(board.id);
  });

  it("deletes the new board again when its elements cannot be saved", async () => {
    const source = disk.add(makeBoard({ name: "Mood" }), sourceElements);
    disk.failNext.set("save_board", "disk full");
    await expect(saveBoardAsTemplate(source.id, "Mood Template")).rejects.toBe("disk full");
    expect(disk.list.map((b) => b.name)).toEqual(["Mood"]);
  });
});
