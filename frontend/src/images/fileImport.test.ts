import { describe, expect, it, vi } from "vitest";
import type { BatchProgress } from "./batchProgress";
import { createDropHandler, uploadImageFiles, VIEW_ONLY_NOTICE, type DropDeps } from "./fileImport";
import type { ImageUploadService } from "./imageUpload";

function setup(extra: Partial<DropDeps> = {}) {
  const order: string[] = [];
  const uploads: Array<{ type: string; x: number; y: number }> = [];
  const upload: ImageUploadService = {
    uploadImage: vi.fn(async (blob: Blob, x: number, y: number) => {
      if (blob.type === "image/bmp") throw new Error("refused");
      order.push(`upload ${blob.type}`);
      uploads.push({ type: blob.type, x, y });
    }),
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
    windowSize: () => ({ width: 1000, height: 800 }),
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
