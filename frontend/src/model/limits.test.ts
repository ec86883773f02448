import { beforeEach, describe, expect, it, vi } from "vitest";
import { useBoardStore } from "../boards/boardStore";
import { createImageUploadService } from "../images/imageUpload";
import type { SavedImage } from "../images/imageBackend";
import { resetStores } from "../test/resetStores";
import { fitWithinMaxSize, keepWithinSaveLimits, MAX_COORDINATE, MAX_SIZE } from "./limits";

const note = (fields: Record<string, unknown> = {}) => ({ id: "n", type: "note", x: 0, y: 0, width: 300, height: 48, rotation: 0, zIndex: 1, title: "", content: "", ...fields });

const withinSave = (e: { x: number; y: number; width: number; height: number; rotation: number }) =>
  Math.abs(e.x) <= MAX_COORDINATE && Math.abs(e.y) <= MAX_COORDINATE && e.width > 0 && e.width <= MAX_SIZE && e.height > 0 && e.height <= MAX_SIZE && e.rotation >= 0 && e.rotation <= 360;

beforeEach(() => {
  resetStores();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("every element the store takes stays within what a save accepts", () => {
  it.each([
    ["an element far to the left, as an oversized SVG was placed", { x: -16_776_944, width: 640_000, height: 1 }, { x: -MAX_COORDINATE, width: MAX_SIZE, height: 1 }],
    ["an element below the bottom edge", { y: 3e7 }, { y: MAX_COORDINATE }],
    ["a negative rotation", { rotation: -30 }, { rotation: 330 }],
    ["a rotation past a full turn", { rotation: 725 }, { rotation: 5 }],
  ])("added: %s", (_what, fields, expected) => {
    useBoardStore.getState().addElement(note(fields));
    const [el] = useBoardStore.getState().elements;
    expect(el).toMatchObject(expected);
    expect(withinSave(el)).toBe(true);
  });

  it.each([
    ["moved far away", { x: 5e6, y: -5e6 }, { x: MAX_COORDINATE, y: -MAX_COORDINATE }],
    ["resized past the largest side", { width: 25_000, height: 12_000 }, { width: MAX_SIZE, height: MAX_SIZE }],
    ["changed in other fields too", { x: 1e9, content: "moved" }, { x: MAX_COORDINATE, content: "moved" }],
  ])("updated: %s", (_what, patch, expected) => {
    useBoardStore.getState().addElement(note());
    useBoardStore.getState().updateElement("n", patch);
    expect(useBoardStore.getState().elements[0]).toMatchObject(expected);
    useBoardStore.getState().upsertElement({ ...note(), id: "m", x: -1e8 });
    expect(useBoardStore.getState().elements[1].x).toBe(-MAX_COORDINATE);
  });

  it("an element within the bounds is the same record, so it is not sent again", () => {
    const el = note({ x: MAX_COORDINATE, width: MAX_SIZE, rotation: 360 });
    expect(keepWithinSaveLimits(el)).toBe(el);
  });

  it.each([
    [1e9, 150, MAX_SIZE, 1],
    [20_000, 10_000, MAX_SIZE, 5000],
    [300, 200, 300, 200],
  ])("a %i × %i size fits as %i × %i", (w, h, fw, fh) => {
    expect(fitWithinMaxSize(w, h)).toEqual({ width: fw, height: fh });
  });
});

const connector = (fields: Record<string, unknown> = {}) => ({
  id: "c",
  type: "connector",
  x: -4,
  y: -4,
  width: 108,
  height: 8,
  rotation: 0,
  zIndex: 2,
  startEndpoint: { kind: "free", x: 0, y: 0 },
  endEndpoint: { kind: "free", x: 100, y: 0 },
  ...fields,
});

describe("a connector's ends and control point stay within the board's bounds, as its box does", () => {
  it.each([
    [
      "a free end far to the right",
      { endEndpoint: { kind: "free", x: 5e6, y: 10 } },
      { startEndpoint: { kind: "free", x: 0, y: 0 }, endEndpoint: { kind: "free", x: MAX_COORDINATE, y: 10 } },
    ],
    [
      "both ends beyond opposite corners",
      { startEndpoint: { kind: "free", x: -3e7, y: 4e5 }, endEndpoint: { kind: "free", x: 9e5, y: -1e9 } },
      { startEndpoint: { kind: "free", x: -MAX_COORDINATE, y: MAX_COORDINATE }, endEndpoint: { kind: "free", x: MAX_COORDINATE, y: -MAX_COORDINATE } },
    ],
    [
      "a curve's control point far below",
      { lineType: "quadratic", controlPoint: { x: 50, y: 2e8 } },
      { controlPoint: { x: 50, y: MAX_COORDINATE } },
    ],
    [
      "an attached end beside a far free end",
      { startEndpoint: { kind: "attached", elementId: "n", anchor: "top-center" }, endEndpoint: { kind: "free", x: -1e7, y: 0 } },
      { startEndpoint: { kind: "attached", elementId: "n", anchor: "top-center" }, endEndpoint: { kind: "free", x: -MAX_COORDINATE, y: 0 } },
    ],
  ])("added: %s", (_what, fields, expected) => {
    useBoardStore.getState().addElement(connector(fields));
    const [el] = useBoardStore.getState().elements;
    expect(el).toMatchObject(expected);
  });

  it("an end dragged far out is kept at the edge, and the rest of the record is left as it was", () => {
    useBoardStore.getState().addElement(connector({ label: "flow" }));
    useBoardStore.getState().updateElement("c", { endEndpoint: { kind: "free", x: 1e12, y: -1e12 } });
    expect(useBoardStore.getState().elements[0]).toMatchObject({
      startEndpoint: { kind: "free", x: 0, y: 0 },
      endEndpoint: { kind: "free", x: MAX_COORDINATE, y: -MAX_COORDINATE },
      label: "flow",
      x: -4,
      width: 108,
    });
  });

  it("a connector within the bounds is the same record", () => {
    const el = connector({ endEndpoint: { kind: "free", x: MAX_COORDINATE, y: -MAX_COORDINATE }, controlPoint: { x: 0, y: MAX_COORDINATE } });
    expect(keepWithinSaveLimits(el)).toBe(el);
  });
});

describe("image placement", () => {
  it("an SVG that declares a width of 1,000,000,000 dropped far out lands within the bounds", async () => {
    useBoardStore.setState({ viewport: { zoom: 1, panX: 0, panY: 0, canvasWidth: 0, canvasHeight: 0 } });
    const saved: SavedImage = { url: "big.svg", width: 1_000_000_000, height: 150, pendingOptimization: false };
    const service = createImageUploadService({
      backend: { saveImage: async () => saved, onOptimized: () => () => {} },
      store: useBoardStore,
      notices: { error: vi.fn() },
      saveHints: () => ({ imageFormat: "original" }),
      sizePreset: () => "fit",
      newId: () => crypto.randomUUID(),
      logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() },
    });
    await service.uploadImage(new Blob([new Uint8Array(8)], { type: "image/png" }), -16_776_944, 12);
    const [el] = useBoardStore.getState().elements;
    expect(el).toMatchObject({ type: "image", x: -MAX_COORDINATE, y: 12, width: MAX_SIZE, height: 1, originalWidth: 1_000_000_000 });
  });
});
