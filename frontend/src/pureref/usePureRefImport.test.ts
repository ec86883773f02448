import { beforeEach, describe, expect, it, vi } from "vitest";

const toast = vi.hoisted(() => Object.assign(vi.fn(), { loading: vi.fn(), success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

import { makePng, pureRef110 } from "../../tests/fixtures/pureref/writer";
import type { ImageBackend } from "../images/imageBackend";
import { installFakeBridge } from "../test/fakeBridge";
import { importPureRefFile, isPureRefImportRunning } from "./usePureRefImport";

const board = pureRef110({ table: [{ png: makePng(4, 4) }], items: [{ kind: "image", id: 1, record: 0 }, { kind: "text", id: 2, text: "hi" }] });

function deps(saveBoard: () => Promise<boolean> = async () => true) {
  const backend: ImageBackend = {
    saveImage: async (_bytes, request) => ({ url: `${request.imageId}.png`, width: 4, height: 4, pendingOptimization: false }),
    onOptimized: () => () => {},
  };
  return {
    createBoard: vi.fn(async (name: string) => ({ id: "b1", name }) as never),
    saveBoard: vi.fn(saveBoard),
    deleteBoard: vi.fn(async () => {}),
    imageBackend: backend,
    logError: vi.fn(),
  };
}

beforeEach(() => {
  installFakeBridge();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  Object.values(toast).forEach((fn) => typeof fn === "function" && "mockClear" in fn && fn.mockClear());
});

describe("importPureRefFile", () => {
  it("imports, tells what it imported, and clears the page-wide flag", async () => {
    expect(await importPureRefFile(board, "Mood.pur", deps())).toBe(true);
    expect(toast.loading).toHaveBeenCalledWith("Importing “Mood”", expect.objectContaining({ id: expect.any(String) }));
    expect(toast.success).toHaveBeenCalledWith("Imported “Mood”", expect.objectContaining({ description: "1 image and 1 note." }));
    expect(toast.dismiss).toHaveBeenCalled();
    expect(isPureRefImportRunning()).toBe(false);
  });

  it("refuses a second import while one runs", async () => {
    let finish: (ok: boolean) => void = () => {};
    const slow = deps(() => new Promise((resolve) => (finish = resolve)));
    const first = importPureRefFile(board, "a.pur", slow);
    expect(isPureRefImportRunning()).toBe(true);
    expect(await importPureRefFile(board, "b.pur", deps())).toBe(false);
    expect(toast.error).toHaveBeenCalledWith("Couldn't import PureRef board", expect.objectContaining({ description: "Another PureRef board is still importing. Try again when it has finished." }));
    await vi.waitFor(() => expect(slow.saveBoard).toHaveBeenCalled());
    finish(true);
    expect(await first).toBe(true);
  });

  it.each([
    ["a damaged file, with its own message", new TextEncoder().encode("nope"), async () => true, "This file is not a PureRef board."],
    ["an unexpected failure, with the generic message", board, () => Promise.reject(new TypeError("boom")), "The board could not be saved, so nothing was kept. Please try again."],
  ])("reports %s", async (_name, bytes, saveBoard, message) => {
    const d = deps(saveBoard);
    expect(await importPureRefFile(bytes, "x.pur", d)).toBe(false);
    expect(toast.error).toHaveBeenCalledWith("Couldn't import PureRef board", expect.objectContaining({ description: message }));
    expect(isPureRefImportRunning()).toBe(false);
  });
});
