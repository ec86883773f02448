import { PDFDocument } from "pdf-lib";
import { describe, expect, it, vi } from "vitest";
import { swatch } from "../canvas/test/fixtures";
import { registerKindRenderer } from "../canvas/render/kinds";
import { installSwatchRenderer } from "../elements/swatch/renderer";
import type { Element } from "../model";
import { exportBounds, exportPixelSize } from "./bounds";
import { exportAsImage, exportAsPdf, jpegQuality, pdfPageSize } from "./encode";
import { base64OfUtf8, exportCommands } from "./exportCommands";
import { defaultExportFileName, fileNameOfPath } from "./fileName";
import { handleExport, keepsDialogOpen, type ExportDeps } from "./handleExport";
import { clampScale, DEFAULT_EXPORT_OPTIONS, extensionOf, withFormat, type ExportOptions } from "./options";
import { renderBoardToCanvas, type RenderOptions } from "./renderBoard";
import { greyPng, recordingCanvas } from "./testCanvas";
import { installFakeBridge } from "../test/fakeBridge";

installSwatchRenderer();

/** Two swatches spanning 1000 × 500 canvas units from (0, 0). */
const wideBoard = (): Element[] => [swatch("a", 0, 0, 100, 100), swatch("b", 900, 400, 100, 100)];

const baseRender = (extra: Partial<RenderOptions> = {}): RenderOptions & { canvases: ReturnType<typeof recordingCanvas>[] } => {
  const canvases: ReturnType<typeof recordingCanvas>[] = [];
  return {
    theme: "light",
    scale: 1,
    padding: 20,
    transparent: false,
    includeGrid: false,
    waitForFonts: async () => {},
    yieldToLoop: async () => {},
    createCanvas: (w, h) => {
      const c = recordingCanvas(w, h, (type) => (type === "image/png" ? greyPng(w, h) : new Uint8Array([0xff, 0xd8])));
      canvases.push(c);
      return c;
    },
    canvases,
    ...extra,
  };
};

describe("export size", () => {
  it.each([
    ["scale 2 adds 20 units of margin on each side", wideBoard(), 2, { width: 2080, height: 1080 }],
    ["scale 1", wideBoard(), 1, { width: 1040, height: 540 }],
    ["scale 0.5 rounds up", [swatch("a", 0, 0, 101, 51)], 0.5, { width: 71, height: 46 }],
    ["scale 3", [swatch("a", -50, -50, 10, 10)], 3, { width: 150, height: 150 }],
  ])("%s", (_name, elements, scale, size) => {
    expect(exportPixelSize(exportBounds(elements, 20)!, scale)).toEqual(size);
  });

  it("a turned element near the edge lies wholly inside the picture; a full turn counts as none", () => {
    const turned = swatch("t", 0, 0, 100, 100, { rotation: 45 });
    const b = exportBounds([turned], 20)!;
    const half = 50 * Math.SQRT2;
    expect(b.x).toBeCloseTo(50 - half - 20);
    expect(b.width).toBeCloseTo(2 * half + 40);
    expect(exportBounds([swatch("f", 0, 0, 100, 100, { rotation: 360 })], 20)).toEqual({ x: -20, y: -20, width: 140, height: 140 });
  });

  it("an empty board has no bounds", () => expect(exportBounds([], 20)).toBeNull());

  it.each([
    [0.2, 0.5],
    [1.25, 1.3],
    [7, 3],
    [Number.NaN, 1],
  ])("the scale %d is kept to %d", (given, kept) => expect(clampScale(given)).toBe(kept));
});

describe("format choices", () => {
  it.each([
    ["png", "png"],
    ["jpeg", "jpg"],
    ["pdf", "pdf"],
  ] as const)("%s files end in .%s", (format, ext) => expect(extensionOf(format)).toBe(ext));

  it("JPEG switches transparency off; PDF keeps it", () => {
    const transparent: ExportOptions = { ...DEFAULT_EXPORT_OPTIONS, transparent: true };
    expect(withFormat(transparent, "jpeg").transparent).toBe(false);
    expect(withFormat(transparent, "pdf").transparent).toBe(true);
  });

  it.each([
    [undefined, 0.92],
    [0.1, 0.1],
    [1.7, 1],
    [-2, 0],
  ])("JPEG quality %s encodes as %d", (given, used) => expect(jpegQuality(given)).toBe(used));

  it.each([
    ["My: board/plan", "png", "My_ board_plan.png"],
    ['<a>|"b"?*\\', "jpg", '_a___b____.jpg'],
    ["   ", "pdf", "board.pdf"],
    [null, "png", "Untitled Board.png"],
    ["", "png", "Untitled Board.png"],
  ])("the board %j is offered as %j", (name, ext, offered) => expect(defaultExportFileName(name, ext)).toBe(offered));

  it.each([
    ["/home/u/Pictures/board.png", "board.png"],
    ["/home/u/dir/", "fallback.png"],
  ])("the path %s is announced as %s", (path, name) => expect(fileNameOfPath(path, "fallback.png")).toBe(name));
});

describe("rendering off screen", () => {
  it("fills the background, then draws every element lowest zIndex first, yielding after each batch of 10", async () => {
    const painted: Array<{ id: string; zoom: number; pixelRatio: number; selected: boolean }> = [];
    registerKindRenderer("swatch", (d) => painted.push({ id: d.element.id, zoom: d.zoom, pixelRatio: d.pixelRatio, selected: d.selected }));
    try {
      const elements = Array.from({ length: 25 }, (_, i) => swatch(`s${i}`, i * 10, 0, 10, 10, { zIndex: 25 - i }));
      const yields = vi.fn(async () => {});
      const options = baseRender({ yieldToLoop: yields, backgroundColor: "#123456", scale: 2 });
      expect(await renderBoardToCanvas(elements, options)).not.toBeNull();
      expect(yields).toHaveBeenCalledTimes(2);
      expect(painted.map((p) => p.id)).toEqual(elements.map((e) => e.id).reverse());
      expect(painted.every((p) => p.zoom === 1 && p.pixelRatio === 2 && !p.selected)).toBe(true);
      const calls = options.canvases[0].calls;
      expect(calls[0]).toEqual({ name: "scale", args: [2, 2] });
      expect(calls.find((c) => c.name === "=fillStyle")?.args[0]).toBe("#123456");
      expect(calls.find((c) => c.name === "fillRect")?.args).toEqual([0, 0, 290, 50]);
      expect(calls.find((c) => c.name === "translate")?.args).toEqual([20, 20]);
    } finally {
      installSwatchRenderer();
    }
  });

  it("transparent leaves the margin clear; the grid is drawn only when asked", async () => {
    const clear = baseRender({ transparent: true });
    await renderBoardToCanvas(wideBoard(), clear);
    const calls = clear.canvases[0].calls;
    expect(calls.find((c) => c.name === "clearRect")?.args).toEqual([0, 0, 1040, 540]);
    expect(calls.some((c) => c.name === "fillRect" && (c.args as number[])[2] === 1040)).toBe(false);
    expect(calls.some((c) => c.name === "stroke")).toBe(false);

    const grid = baseRender({ includeGrid: true });
    await renderBoardToCanvas(wideBoard(), grid);
    expect(grid.canvases[0].calls.some((c) => c.name === "stroke")).toBe(true);
  });

  it.each([
    ["no elements", [] as Element[], {}],
    ["no 2D context", wideBoard(), { createCanvas: (w: number, h: number) => ({ ...recordingCanvas(w, h), getContext: () => null }) }],
    ["an aborted render", wideBoard(), { signal: AbortSignal.abort() }],
  ])("%s gives no canvas", async (_name, elements, extra) => {
    expect(await renderBoardToCanvas(elements, baseRender(extra))).toBeNull();
  });
});

describe("encoding", () => {
  it("PNG and JPEG ask the canvas for their type; JPEG with its quality", async () => {
    const png = baseRender();
    await exportAsImage(wideBoard(), { ...png, format: "png" });
    expect(png.canvases[0].blobRequests).toEqual([{ type: "image/png", quality: undefined }]);
    const jpeg = baseRender();
    const blob = await exportAsImage(wideBoard(), { ...jpeg, format: "jpeg", quality: 0.1 });
    expect(jpeg.canvases[0].blobRequests).toEqual([{ type: "image/jpeg", quality: 0.1 }]);
    expect(blob?.type).toBe("image/jpeg");
  });

  it("the PDF is one page of 0.75 points per pixel holding the picture", async () => {
    const blob = await exportAsPdf(wideBoard(), baseRender());
    expect(blob?.type).toBe("application/pdf");
    const doc = await PDFDocument.load(new Uint8Array(await blob!.arrayBuffer()));
    expect(doc.getPageCount()).toBe(1);
    expect(doc.getPage(0).getSize()).toEqual({ width: 780, height: 405 });
    expect(pdfPageSize(2080, 1080)).toEqual([1560, 810]);
  });

  it.each([
    ["a render that gives no canvas", { createCanvas: (w: number, h: number) => ({ ...recordingCanvas(w, h), getContext: () => null }) }, "Failed to render board to canvas"],
    ["a canvas that gives no blob", { createCanvas: (w: number, h: number) => recordingCanvas(w, h, () => null) }, "Failed to create blob from canvas"],
  ])("%s fails with its reason", async (_name, extra, message) => {
    await expect(exportAsImage(wideBoard(), { ...baseRender(extra), format: "png" })).rejects.toThrow(message);
    await expect(exportAsPdf(wideBoard(), baseRender(extra))).rejects.toThrow(message);
  });

  it("an empty board encodes to nothing", async () => {
    expect(await exportAsImage([], { ...baseRender(), format: "png" })).toBeNull();
    expect(await exportAsPdf([], baseRender())).toBeNull();
  });
});

describe("the native commands", () => {
  it("the save carries the bytes as the raw body and the path as Base64 of its UTF-8 bytes", async () => {
    const bridge = installFakeBridge().on("save_export_file", () => null).on("pick_export_path", () => "/home/ü/Board.png");
    expect(await exportCommands.pickExportPath("Board.png", "png")).toBe("/home/ü/Board.png");
    expect(bridge.callsOf("pick_export_path")[0].args).toEqual({ defaultName: "Board.png", extension: "png" });
    await exportCommands.saveExportFile("/home/ü/Board.png", new Uint8Array([1, 2, 3]));
    const call = bridge.callsOf("save_export_file")[0];
    expect(call.args).toEqual(new Uint8Array([1, 2, 3]));
    const header = call.options!.headers!["x-export-path"];
    expect(new TextDecoder().decode(Uint8Array.from(atob(header), (c) => c.charCodeAt(0)))).toBe("/home/ü/Board.png");
    expect(base64OfUtf8("/a")).toBe("L2E=");
  });
});

describe("the save sequence", () => {
  const context = { elements: wideBoard(), boardName: "Moods: spring", render: { theme: "light" as const } };
  const setup = (over: Partial<ExportDeps> & { pick?: () => Promise<string | null>; save?: () => Promise<void> } = {}) => {
    const pick = vi.fn(over.pick ?? (async () => "/home/u/Moods_ spring.png"));
    const save = vi.fn(over.save ?? (async () => {}));
    const notices = { success: vi.fn(), error: vi.fn() };
    const announce = vi.fn();
    const deps: ExportDeps = {
      commands: { pickExportPath: pick, saveExportFile: save },
      notices,
      announce,
      logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() } as never,
      image: over.image ?? (async () => new Blob([new Uint8Array([9, 9])], { type: "image/png" })),
      pdf: over.pdf ?? (async () => new Blob([new Uint8Array([7])], { type: "application/pdf" })),
    };
    return { deps, pick, save, notices, announce };
  };

  it("asks for a path with the safe name, writes the bytes there and announces the file", async () => {
    const t = setup();
    const outcome = await handleExport(DEFAULT_EXPORT_OPTIONS, context, t.deps);
    expect(t.pick).toHaveBeenCalledWith("Moods_ spring.png", "png");
    expect(t.save).toHaveBeenCalledWith("/home/u/Moods_ spring.png", new Uint8Array([9, 9]));
    expect(t.notices.success).toHaveBeenCalledWith("Export Complete", "Saved as Moods_ spring.png");
    expect(t.announce).toHaveBeenCalledTimes(1);
    expect(outcome).toEqual({ kind: "saved", fileName: "Moods_ spring.png" });
    expect(keepsDialogOpen(outcome)).toBe(false);
  });

  it("a cancelled save dialog renders nothing and keeps the dialog open", async () => {
    const image = vi.fn(async () => null);
    const t = setup({ pick: async () => null, image });
    const outcome = await handleExport(DEFAULT_EXPORT_OPTIONS, context, t.deps);
    expect(outcome.kind).toBe("cancelled");
    expect(keepsDialogOpen(outcome)).toBe(true);
    expect(image).not.toHaveBeenCalled();
    expect(t.notices.error).not.toHaveBeenCalled();
  });

  it("an empty render says so and closes the dialog", async () => {
    const t = setup({ image: async () => null });
    const outcome = await handleExport(DEFAULT_EXPORT_OPTIONS, context, t.deps);
    expect(t.notices.error).toHaveBeenCalledWith("Export Failed", "No elements to export");
    expect(keepsDialogOpen(outcome)).toBe(false);
    expect(t.save).not.toHaveBeenCalled();
  });

  it.each([
    ["a refused chosen path", { pick: () => Promise.reject("Invalid export path: .gif is not an export format") }, "Invalid export path: .gif is not an export format"],
    ["a failed render", { image: () => Promise.reject(new Error("Failed to render board to canvas")) }, "Failed to render board to canvas"],
    ["a failed encoding", { image: () => Promise.reject(new Error("Failed to create blob from canvas")) }, "Failed to create blob from canvas"],
    ["a path the save dialog did not issue", { save: () => Promise.reject("Export path was not issued by the save dialog; re-open the export dialog") }, "Export path was not issued by the save dialog; re-open the export dialog"],
    ["a failed write", { save: () => Promise.reject("Failed to write export: No space left on device") }, "Failed to write export: No space left on device"],
  ])("%s shows Export Failed with the reason and keeps the dialog open", async (_name, over, reason) => {
    const t = setup(over as never);
    const outcome = await handleExport(DEFAULT_EXPORT_OPTIONS, context, t.deps);
    expect(outcome).toEqual({ kind: "failed", reason });
    expect(keepsDialogOpen(outcome)).toBe(true);
    expect(t.notices.error).toHaveBeenCalledWith("Export Failed", reason);
    expect(t.notices.success).not.toHaveBeenCalled();
    expect(t.announce).not.toHaveBeenCalled();
  });

  it("PDF goes through the PDF encoder; JPEG never renders transparent", async () => {
    const image = vi.fn(async () => new Blob([new Uint8Array([1])]));
    const pdf = vi.fn(async () => new Blob([new Uint8Array([2])]));
    const t = setup({ image, pdf, pick: async () => "/x/b.pdf" });
    await handleExport({ ...DEFAULT_EXPORT_OPTIONS, format: "pdf" }, context, t.deps);
    expect(pdf).toHaveBeenCalledTimes(1);
    expect(t.pick).toHaveBeenCalledWith("Moods_ spring.pdf", "pdf");
    await handleExport({ ...DEFAULT_EXPORT_OPTIONS, format: "jpeg", transparent: true, quality: 0.5 }, context, t.deps);
    expect(image).toHaveBeenCalledWith(context.elements, expect.objectContaining({ format: "jpeg", transparent: false, quality: 0.5 }));
  });
});
