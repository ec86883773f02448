import { afterEach, describe, expect, it, vi } from "vitest";
import type { DragDropRecord } from "../adapters/types";
import type { BatchProgress } from "./batchProgress";
import { installImageIntake, MIDDLE_CLICK_PASTE_GUARD_MS, type ImageIntakeDeps } from "./imageIntake";

const png = (name = "a.png") => new File([new Uint8Array([137, 80, 78, 71])], name, { type: "image/png" });

function setup(extra: Partial<ImageIntakeDeps> = {}) {
  let dropListener: ((e: DragDropRecord) => void) | null = null;
  const uploads: Array<{ type: string; x: number; y: number }> = [];
  const log: string[] = [];
  const batch: BatchProgress = {
    succeeded: () => log.push("ok"),
    failed: () => log.push("failed"),
    noteFailureReason: () => {},
    finish: () => log.push("finish"),
    dismiss: () => log.push("dismiss"),
  };
  let time = 10_000;
  const state = {
    elements: [] as unknown[],
    currentBoard: { id: "b1" },
    viewport: { zoom: 2, panX: 100, panY: 50, canvasWidth: 800, canvasHeight: 600 },
    getFitToContentViewport: () => null,
    setZoom: () => {},
    setPan: () => {},
  };
  const deps: ImageIntakeDeps = {
    upload: {
      uploadImage: vi.fn(async (blob: Blob, x: number, y: number) => {
        uploads.push({ type: blob.type, x, y });
      }),
      reservePlaceholder: () => "reserved",
      releasePlaceholder: () => {},
      dispose: () => {},
    },
    file: { readFile: vi.fn(async () => new Uint8Array([1, 2, 3])) },
    clipboard: { readImage: vi.fn(async () => null) },
    dragDrop: {
      subscribe: (listener) => {
        dropListener = listener;
        return () => {
          dropListener = null;
        };
      },
    },
    openDialog: vi.fn(async () => ["/home/u/a.png", "/home/u/b.jpg"]),
    store: { getState: () => state },
    isViewOnly: () => false,
    isModalOpen: () => false,
    isPanning: () => false,
    pasteText: vi.fn(),
    importPureRef: vi.fn(async () => true),
    creationPosition: () => ({ x: 7, y: 8 }),
    setDragging: vi.fn(),
    notices: { warning: vi.fn(), error: vi.fn() },
    startBatch: () => batch,
    naturalSize: async () => ({ width: 100, height: 60 }),
    canvasRect: () => ({ left: 200, top: 40, width: 1000, height: 800 }),
    now: () => time,
    logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() },
    ...extra,
  };
  const intake = installImageIntake(deps);
  installed.push(intake);
  return {
    deps,
    intake,
    uploads,
    log,
    drop: (e: DragDropRecord) => dropListener?.(e),
    hasDropListener: () => dropListener !== null,
    advance: (ms: number) => {
      time += ms;
    },
  };
}

const installed: Array<{ dispose(): void }> = [];
afterEach(() => {
  for (const i of installed.splice(0)) i.dispose();
  document.body.innerHTML = "";
});

function pasteEvent(target: EventTarget, data: { files?: File[]; text?: string }) {
  const event = new Event("paste", { bubbles: true, cancelable: true });
  const items = (data.files ?? []).map((f) => ({ kind: "file", type: f.type, getAsFile: () => f }));
  Object.defineProperty(event, "clipboardData", {
    value: { items, getData: (type: string) => (type === "text/plain" ? (data.text ?? "") : "") },
  });
  target.dispatchEvent(event);
  return event;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("drops reported by the shell", () => {
  it("shows the overlay from enter to drop, reads exactly the dropped paths and centres the image on the drop point", async () => {
    const t = setup();
    t.drop({ type: "enter", paths: ["/d/a.png"], position: { x: 600, y: 400 } });
    t.drop({ type: "over", position: { x: 600, y: 400 } });
    expect(t.deps.setDragging).toHaveBeenLastCalledWith(true);
    t.drop({ type: "drop", paths: ["/d/a.png", "/d/notes.txt"], position: { x: 800, y: 440 } });
    expect(t.deps.setDragging).toHaveBeenLastCalledWith(false);
    await vi.waitFor(() => expect(t.log).toContain("finish"));
    expect(vi.mocked(t.deps.file.readFile).mock.calls).toEqual([["/d/a.png"]]);
    // Through the canvas at (200, 40): (800 - 200 - 500) / 2 + 100 - 50, (440 - 40 - 400) / 2 + 50 - 30
    expect(t.uploads).toEqual([{ type: "image/png", x: 100, y: 20 }]);
  });

  it("a leave hides the overlay and disposing ends the subscription", () => {
    const t = setup();
    t.drop({ type: "enter", paths: [], position: { x: 0, y: 0 } });
    t.drop({ type: "leave" });
    expect(t.deps.setDragging).toHaveBeenLastCalledWith(false);
    t.intake.dispose();
    expect(t.hasDropListener()).toBe(false);
  });
});

describe("pastes", () => {
  const cases: Array<{ name: string; build: () => EventTarget; data: { files?: File[]; text?: string }; middleClick?: boolean; panning?: boolean; uploads: number; text: number; prevented: boolean }> = [
    { name: "an image on the canvas is uploaded at the view's pan", build: () => document.body, data: { files: [png()] }, uploads: 1, text: 0, prevented: true },
    { name: "text on the canvas becomes an element", build: () => document.body, data: { text: " hello " }, uploads: 0, text: 1, prevented: true },
    {
      name: "a paste into a text field stays in the field",
      build: () => document.body.appendChild(document.createElement("textarea")),
      data: { files: [png()], text: "x" },
      uploads: 0,
      text: 0,
      prevented: false,
    },
    { name: "a paste right after a middle click is stopped", build: () => document.body, data: { text: "primary" }, middleClick: true, uploads: 0, text: 0, prevented: true },
    { name: "a paste while panning is stopped", build: () => document.body, data: { files: [png()] }, panning: true, uploads: 0, text: 0, prevented: true },
  ];
  it.each(cases)("$name", async (c) => {
    const t = setup({ isPanning: () => c.panning === true });
    if (c.middleClick) document.body.dispatchEvent(new MouseEvent("mousedown", { button: 1, bubbles: true }));
    const event = pasteEvent(c.build(), c.data);
    await settle();
    await settle();
    expect(event.defaultPrevented).toBe(c.prevented);
    expect(t.uploads.length).toBe(c.uploads);
    expect(vi.mocked(t.deps.pasteText).mock.calls.length).toBe(c.text);
    if (c.uploads > 0) expect(t.uploads[0]).toMatchObject({ x: 100, y: 50 });
  });

  it("the guard after a middle click lasts 500 ms", async () => {
    const t = setup();
    document.body.dispatchEvent(new MouseEvent("mousedown", { button: 1, bubbles: true }));
    t.advance(MIDDLE_CLICK_PASTE_GUARD_MS);
    pasteEvent(document.body, { text: "later" });
    await settle();
    expect(t.deps.pasteText).toHaveBeenCalledWith("later");
  });

  it("text is not added to a view-only board", async () => {
    const t = setup({ isViewOnly: () => true });
    pasteEvent(document.body, { text: "hello" });
    await settle();
    expect(t.deps.pasteText).not.toHaveBeenCalled();
  });

  it("cancels WebKit's beforepaste outside text fields only, so the board gets the paste", () => {
    setup();
    const onCanvas = new Event("beforepaste", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(onCanvas);
    const inField = new Event("beforepaste", { bubbles: true, cancelable: true });
    document.body.appendChild(document.createElement("input")).dispatchEvent(inField);
    expect([onCanvas.defaultPrevented, inField.defaultPrevented]).toEqual([true, false]);
  });
});

describe("a picture on the system clipboard before an in-app paste", () => {
  const image = { width: 1, height: 1, rgbaData: new Uint8Array([1, 2, 3, 255]) };
  it.each([
    ["a picture is pasted at the view's pan instead", image, false, true, 1],
    ["no picture leaves the paste to the in-app clipboard", null, false, false, 0],
    ["a view-only board takes no picture", image, true, false, 0],
  ])("%s", async (_name, picture, viewOnly, taken, uploads) => {
    const t = setup({ clipboard: { readImage: vi.fn(async () => picture) }, isViewOnly: () => viewOnly });
    const encoded = new Blob([new Uint8Array([137])], { type: "image/png" });
    const context = vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue({ putImageData: () => {} } as never);
    const encode = vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((done) => done(encoded));
    const ImageDataShim = globalThis.ImageData ?? class { constructor(public data: Uint8ClampedArray, public width: number, public height: number) {} };
    vi.stubGlobal("ImageData", ImageDataShim);
    try {
      expect(await t.intake.pastePlatformPicture()).toBe(taken);
      expect(t.uploads).toEqual(uploads ? [{ type: "image/png", x: 100, y: 50 }] : []);
    } finally {
      context.mockRestore();
      encode.mockRestore();
      vi.unstubAllGlobals();
    }
  });
});

describe("file picking", () => {
  it("reads exactly the chosen files and places each at the given point", async () => {
    const t = setup();
    await t.intake.pickImages(() => ({ x: 5, y: 6 }));
    expect(t.deps.openDialog).toHaveBeenCalledWith({
      title: "Add Images",
      multiple: true,
      filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "gif", "webp", "bmp", "svg"] }],
    });
    expect(vi.mocked(t.deps.file.readFile).mock.calls).toEqual([["/home/u/a.png"], ["/home/u/b.jpg"]]);
    expect(t.uploads).toEqual([
      { type: "image/png", x: 5, y: 6 },
      { type: "image/jpeg", x: 5, y: 6 },
    ]);
  });

  it.each([
    ["a cancelled dialog", null],
    ["an empty choice", []],
  ])("%s uploads nothing", async (_name, answer) => {
    const t = setup({ openDialog: vi.fn(async () => answer as string[] | null) });
    await t.intake.pickImages(() => ({ x: 0, y: 0 }));
    expect(t.deps.file.readFile).not.toHaveBeenCalled();
    expect(t.uploads).toEqual([]);
  });

  it("a second request while the dialog is open does nothing", async () => {
    let answer: (paths: string[]) => void = () => {};
    const t = setup({ openDialog: vi.fn(() => new Promise<string[]>((r) => (answer = r))) });
    const first = t.intake.pickImages(() => ({ x: 0, y: 0 }));
    await t.intake.pickImages(() => ({ x: 0, y: 0 }));
    answer(["/a.png"]);
    await first;
    expect(t.deps.openDialog).toHaveBeenCalledTimes(1);
    expect(t.uploads.length).toBe(1);
  });

  it("files from the webview's chooser take the next creation positions and skip non-images", async () => {
    const t = setup();
    await t.intake.uploadChosenFiles([png(), new File(["x"], "notes.pdf", { type: "application/pdf" })]);
    expect(t.uploads).toEqual([{ type: "image/png", x: 7, y: 8 }]);
  });
});

describe("drops inside the page", () => {
  function pageDrop(data: { files?: File[]; uriList?: string; text?: string }) {
    const event = new Event("drop", { bubbles: true, cancelable: true }) as DragEvent;
    Object.defineProperty(event, "clientX", { value: 700 });
    Object.defineProperty(event, "clientY", { value: 440 });
    Object.defineProperty(event, "dataTransfer", {
      value: {
        files: data.files ?? [],
        types: [],
        getData: (type: string) => (type === "text/uri-list" ? (data.uriList ?? "") : type === "text/plain" ? (data.text ?? "") : ""),
      },
    });
    document.body.dispatchEvent(event);
    return event;
  }

  it("uploads dropped image files and hands .pur files to the PureRef import", async () => {
    const t = setup();
    pageDrop({ files: [png(), new File([new Uint8Array([1])], "board.PUR")] });
    await vi.waitFor(() => expect(t.deps.importPureRef).toHaveBeenCalled());
    expect(t.uploads).toEqual([{ type: "image/png", x: 50, y: 20 }]);
    expect(vi.mocked(t.deps.importPureRef).mock.calls[0][1]).toBe("board.PUR");
  });

  it.each([
    ["a web link", { uriList: "https://example.com/cat.jpg" }],
    ["a web address as text", { text: "https://example.com/cat.jpg" }],
  ])("%s only warns that browser drops are not supported", async (_name, data) => {
    const t = setup();
    pageDrop(data);
    await settle();
    expect(t.deps.notices.warning).toHaveBeenCalledWith("Can't drop from a browser", expect.any(String));
    expect(t.uploads).toEqual([]);
  });

  it("plain text becomes an element", async () => {
    const t = setup();
    pageDrop({ text: "a thought" });
    await settle();
    expect(t.deps.pasteText).toHaveBeenCalledWith("a thought");
  });

  it("a drag that began in the page (a sidebar row carrying its board id) adds nothing", async () => {
    const t = setup();
    document.body.dispatchEvent(new Event("dragstart", { bubbles: true }));
    const event = pageDrop({ text: "board-id-1" });
    await settle();
    expect(event.defaultPrevented).toBe(false);
    expect(t.deps.pasteText).not.toHaveBeenCalled();
    document.body.dispatchEvent(new Event("dragend", { bubbles: true }));
    pageDrop({ text: "from outside" });
    await settle();
    expect(t.deps.pasteText).toHaveBeenCalledWith("from outside");
  });
});
