import { describe, expect, it, vi } from "vitest";
import type { BatchProgress } from "./batchProgress";
import { useBoardStore } from "../boards/boardStore";
import { resetStores } from "../test/resetStores";
import { createDropHandler, OVERLAPPING_DROP_UPLOADS, uploadImageFiles, VIEW_ONLY_NOTICE, type DropDeps } from "./fileImport";
import type { SavedImage } from "./imageBackend";
import { createImageUploadService, type ImageUploadService } from "./imageUpload";

function setup(extra: Partial<DropDeps> = {}) {
  const order: string[] = [];
  const uploads: Array<{ type: string; x: number; y: number }> = [];
  const upload: ImageUploadService = {
    uploadImage: vi.fn(async (blob: Blob, x: number, y: number) => {
      if (blob.type === "image/bmp") throw new Error("refused");
      order.push(`upload ${blob.type}`);
      uploads.push({ type: blob.type, x, y });
    }),
    reservePlaceholder: () => "reserved",
    releasePlaceholder: () => {},
    dispose: () => {},
  };
  const batch: BatchProgress & { log: string[] } = {
    log: [],
    succeeded: () => batch.log.push("ok"),
    failed: () => batch.log.push("failed"),
    noteFailureReason: () => {},
    finish: (skips) => batch.log.push(`finish ${JSON.stringify(skips ?? {})}`),
    dismiss: () => batch.log.push("dismiss"),
  };
  const fit = vi.fn();
  const deps: DropDeps = {
    readFile: vi.fn(async (path: string) => {
      if (path.includes("unreadable")) throw new Error("gone");
      return new Uint8Array([1, 2, 3]);
    }),
    upload,
    isViewOnly: () => false,
    notices: { warning: vi.fn(), error: vi.fn() },
    startBatch: () => batch,
    snapshotForBatchFit: () => fit,
    viewport: () => ({ zoom: 1, panX: 0, panY: 0 }),
    canvasRect: () => ({ left: 0, top: 0, width: 1000, height: 800 }),
    naturalSize: async () => ({ width: 100, height: 50 }),
    importPureRef: vi.fn(async (_bytes: Uint8Array, name: string) => {
      order.push(`pureref ${name}`);
      return true;
    }),
    logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() },
    ...extra,
  };
  return { deps, uploads, order, batch, fit };
}

describe("dropping files", () => {
  it("adds two PNGs 30 units apart around the drop point, then fits the view", async () => {
    const { deps, uploads, batch, fit } = setup();
    await createDropHandler(deps).drop(["/a/1.png", "/a/2.png"], { x: 600, y: 500 });
    expect(uploads).toEqual([
      { type: "image/png", x: 50, y: 75 },
      { type: "image/png", x: 80, y: 105 },
    ]);
    expect(batch.log).toEqual(["ok", "ok", 'finish {"rejectedCount":0,"rejectedExtensions":[],"remoteCount":0,"fileLinkCount":0}']);
    expect(fit).toHaveBeenCalledWith(2);
  });

  it("lands a large picture centred under the pointer on a canvas beside the sidebar and below the header", async () => {
    // A 4000 x 2000 photo is given a 400 x 200 element; the canvas starts at (240, 48).
    const { deps, uploads } = setup({
      canvasRect: () => ({ left: 240, top: 48, width: 760, height: 552 }),
      viewport: () => ({ zoom: 2, panX: 10, panY: 20 }),
      naturalSize: async () => ({ width: 4000, height: 2000 }),
      placedSize: ({ width, height }) => ({ width: width / 10, height: height / 10 }),
    });
    await createDropHandler(deps).drop(["/a/photo.png"], { x: 500, y: 300 });
    // Under the pointer: (500 - 240 - 380) / 2 + 10 = -50, (300 - 48 - 276) / 2 + 20 = 8.
    expect(uploads).toEqual([{ type: "image/png", x: -50 - 200, y: 8 - 100 }]);
  });

  it("uploads the image first and then imports the PureRef board", async () => {
    const { deps, order } = setup();
    await createDropHandler(deps).drop(["/a/board.pur", "/a/1.jpg"], null);
    expect(order).toEqual(["upload image/jpeg", "pureref /a/board.pur"]);
  });

  it.each([
    ["a PDF", ["/a/doc.pdf"], "Invalid File Type"],
    ["a web image", ["https://example.com/a.png"], "Can't drop from a browser"],
  ])("only warns for %s", async (_name, paths, title) => {
    const { deps, uploads } = setup();
    await createDropHandler(deps).drop(paths, null);
    expect(deps.notices.warning).toHaveBeenCalledWith(title, expect.any(String));
    expect(uploads).toEqual([]);
  });

  it("adds nothing to a view-only board but still imports its PureRef files", async () => {
    const { deps, uploads, order } = setup({ isViewOnly: () => true });
    await createDropHandler(deps).drop(["/a/1.png", "/a/b.pur"], null);
    expect(deps.notices.warning).toHaveBeenCalledWith(VIEW_ONLY_NOTICE.title, VIEW_ONLY_NOTICE.message);
    expect(uploads).toEqual([]);
    expect(order).toEqual(["pureref /a/b.pur"]);
  });

  it("ignores a drop while another is handled, and reports an unreadable PureRef file", async () => {
    const { deps, uploads } = setup();
    const handler = createDropHandler(deps);
    const first = handler.drop(["/a/1.png"], null);
    await handler.drop(["/a/2.png"], null);
    await first;
    expect(uploads).toHaveLength(1);
    await handler.drop(["/a/unreadable.pur"], null);
    expect(deps.notices.error).toHaveBeenCalledWith("Couldn't import PureRef board", "The file could not be read.");
  });
});

describe("a drop of many images through the real upload service", () => {
  it("shows every placeholder at once, overlaps the saves, and lands the elements in drop order", async () => {
    resetStores();
    useBoardStore.setState({ viewport: { zoom: 1, panX: 0, panY: 0, canvasWidth: 100_000, canvasHeight: 100_000 } });
    const pending: Array<{ name: string; finish: (saved: SavedImage) => void }> = [];
    let n = 0;
    const upload = createImageUploadService({
      backend: {
        saveImage: (bytes) =>
          new Promise<SavedImage>((finish) => pending.push({ name: `file${bytes[0]}`, finish: (saved) => finish(saved) })),
        onOptimized: () => () => {},
      },
      store: useBoardStore,
      notices: { error: vi.fn() },
      saveHints: () => ({ imageFormat: "original" }),
      sizePreset: () => "medium",
      newId: () => `00000000-0000-4000-8000-${String(++n).padStart(12, "0")}`,
      logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() },
    });
    const paths = ["/a/0.png", "/a/1.png", "/a/unreadable.png", "/a/3.png", "/a/4.png", "/a/5.png"];
    const { deps, batch } = setup({
      upload,
      readFile: async (path) => {
        if (path.includes("unreadable")) throw new Error("gone");
        return new Uint8Array([Number(path.slice(3, 4))]);
      },
    });
    const running = createDropHandler(deps).drop(paths, null);
    expect(useBoardStore.getState().uploadingImages.size).toBe(paths.length);
    // The first saves run together; the unreadable file gives back its placeholder.
    await vi.waitFor(() => expect(pending).toHaveLength(OVERLAPPING_DROP_UPLOADS));
    expect(useBoardStore.getState().uploadingImages.size).toBe(paths.length - 1);
    const saved = (name: string): SavedImage => ({ url: `${name}.png`, width: 10, height: 10, pendingOptimization: false });
    // Saves that finish in reverse order still add the elements in drop order.
    for (const p of [...pending].reverse()) p.finish(saved(p.name));
    await vi.waitFor(() => expect(pending).toHaveLength(5));
    pending[4].finish(saved(pending[4].name));
    await running;
    const elements = [...useBoardStore.getState().elements].sort((a, b) => a.zIndex - b.zIndex);
    expect(elements.map((e) => (e as { src: string }).src)).toEqual(["file0.png", "file1.png", "file3.png", "file4.png", "file5.png"]);
    expect(elements.map((e) => [e.x, e.y])).toEqual([0, 1, 3, 4, 5].map((i) => [30 * i, 30 * i]));
    expect(useBoardStore.getState().uploadingImages.size).toBe(0);
    expect(batch.log.filter((l) => l === "failed")).toHaveLength(1);
  });
});

describe("uploadImageFiles", () => {
  it("warns about rejected names, counts a BMP as a failure and images after a stop as failed", async () => {
    const { deps, batch } = setup();
    let calls = 0;
    await uploadImageFiles(["/a/1.png", "/a/doc.pdf", "/a/2.bmp", "/a/3.gif", "/a/4.webp"], () => (++calls <= 3 ? { x: 5, y: 5 } : null), deps);
    expect(deps.notices.warning).toHaveBeenCalledWith("Invalid File Type", "Only image files are supported (.jpg, .jpeg, .png, .gif, .bmp, .webp, .svg). Selected: .pdf");
    expect(batch.log).toEqual(["ok", "failed", "ok", "failed", 'finish {"rejectedCount":1,"rejectedExtensions":[".pdf"]}']);
  });

  it("refuses on a view-only board", async () => {
    const { deps, uploads } = setup({ isViewOnly: () => true });
    await uploadImageFiles(["/a/1.png"], () => ({ x: 0, y: 0 }), deps);
    expect(uploads).toEqual([]);
    expect(deps.notices.warning).toHaveBeenCalledWith(VIEW_ONLY_NOTICE.title, VIEW_ONLY_NOTICE.message);
  });
});
