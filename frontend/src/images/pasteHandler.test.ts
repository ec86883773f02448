import { describe, expect, it, vi } from "vitest";
import { ElementValidationError } from "../model/element";
import type { ImageUploadService } from "./imageUpload";
import { handlePaste, type PasteHandlerDeps } from "./pasteHandler";

function event(items: Array<{ type: string; file?: File }>, strings: Record<string, string> = {}) {
  return {
    clipboardData: {
      items: items.map((i) => ({ kind: i.file ? "file" : "string", type: i.type, getAsFile: () => i.file ?? null })),
      getData: (type: string) => strings[type] ?? "",
    },
    preventDefault: vi.fn(),
  };
}

function setup(extra: Partial<PasteHandlerDeps> = {}) {
  const uploads: Array<{ type: string; x: number; y: number }> = [];
  const upload: ImageUploadService = {
    uploadImage: vi.fn(async (blob: Blob, x: number, y: number) => {
      uploads.push({ type: blob.type, x, y });
    }),
    reservePlaceholder: () => "reserved",
    releasePlaceholder: () => {},
    dispose: () => {},
  };
  const deps: PasteHandlerDeps = {
    upload,
    isViewOnly: () => false,
    isModalOpen: () => false,
    readPlatformImage: async () => null,
    encodeRgbaAsPng: async () => new Blob([new Uint8Array(1)], { type: "image/png" }),
    pasteText: vi.fn(),
    pan: () => ({ x: 100, y: 200 }),
    viewportCentre: () => ({ x: 1, y: 2 }),
    notices: { warning: vi.fn(), error: vi.fn() },
    startBatch: () => ({ succeeded() {}, failed() {}, noteFailureReason() {}, finish() {}, dismiss() {} }),
    logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() },
    ...extra,
  };
  return { deps, uploads };
}

const png = (name = "a.png") => new File([new Uint8Array([1])], name, { type: "image/png" });

describe("handlePaste", () => {
  it("pastes clipboard image files 30 units apart from the view's centre point", async () => {
    const { deps, uploads } = setup();
    const e = event([{ type: "image/png", file: png() }, { type: "image/png", file: png("b.png") }]);
    await handlePaste(e, deps);
    expect(e.preventDefault).toHaveBeenCalled();
    expect(uploads).toEqual([{ type: "image/png", x: 100, y: 200 }, { type: "image/png", x: 130, y: 230 }]);
  });

  it("tells about each SVG that cannot be sanitised and pastes the rest", async () => {
    const { deps, uploads } = setup();
    const bad = new File(["<svg><script>"], "x.svg", { type: "image/svg+xml" });
    await handlePaste(event([{ type: "image/svg+xml", file: bad }, { type: "image/png", file: png() }]), deps);
    expect(deps.notices.error).toHaveBeenCalledWith("Paste Failed", "This SVG could not be sanitized safely and was not pasted.");
    expect(uploads).toHaveLength(1);
  });

  it("shows the web-page message for a copied web image without a bitmap, and pastes the bitmap when there is one", async () => {
    const html = { "text/html": '<img src="https://example.com/a.jpg">' };
    const none = setup();
    const e = event([], html);
    await handlePaste(e, none.deps);
    expect(e.preventDefault).toHaveBeenCalled();
    expect(none.deps.notices.error).toHaveBeenCalledWith("Paste Failed", expect.stringContaining("Images can't be downloaded from a web page here."));
    const withBitmap = setup({ readPlatformImage: async () => ({ width: 1, height: 1, rgbaData: new Uint8Array(4) }) });
    await handlePaste(event([], html), withBitmap.deps);
    expect(withBitmap.uploads).toEqual([{ type: "image/png", x: 1, y: 2 }]);
    expect(withBitmap.deps.notices.error).not.toHaveBeenCalled();
  });

  it.each([
    ["a record the board cannot store", new ElementValidationError("bad", []), "This content is not something the board can store, so it was not added."],
    ["any other failure", new Error("x"), "Failed to paste text from clipboard. Please try again."],
  ])("reports text that fails as %s", async (_name, failure, message) => {
    const { deps } = setup({ pasteText: () => Promise.reject(failure) });
    await handlePaste(event([], { "text/plain": "  hello " }), deps);
    expect(deps.notices.error).toHaveBeenCalledWith("Paste Failed", message);
  });

  it("turns text into an element at the view's centre", async () => {
    const { deps } = setup();
    await handlePaste(event([], { "text/plain": "  hello " }), deps);
    expect(deps.pasteText).toHaveBeenCalledWith("hello", { x: 1, y: 2 });
  });

  it.each([
    ["a modal dialog is open", { isModalOpen: () => true }],
    ["the board is view-only", { isViewOnly: () => true }],
  ])("adds no image while %s", async (_name, extra) => {
    const { deps, uploads } = setup(extra);
    await handlePaste(event([{ type: "image/png", file: png() }]), deps);
    expect(uploads).toEqual([]);
  });
});
