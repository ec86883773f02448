import { beforeEach, describe, expect, it } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { getElementAtPosition } from "../../canvas/selection/hitTest";
import { LOCAL_KEYS } from "../../settings/localKeys";
import { resetStores } from "../../test/resetStores";
import { validateElement, type Element } from "../../model/element";
import { createGuide, createGuidesOnImages, saveGuideSettings } from "./controller";
import { drawableLines } from "./draw";
import { guideSavePatch, guidesOnImages, previewAspect, sizeForRatio, toggleGroup, isGroupOn } from "./guide";
import { DEFAULT_GUIDE_LINES } from "../../model/guideLines";
import type { GuideElement } from "../../model/guide";
import { builtInGuideDefaults, parseGuideDefaults, useGuideDefaultsStore } from "./settings";

const guide = (fields: Record<string, unknown> = {}): GuideElement =>
  validateElement({
    id: "g",
    type: "guide",
    x: 0,
    y: 0,
    width: 400,
    height: 400,
    rotation: 0,
    zIndex: 1,
    guideKind: "armature",
    enabledLines: ["diag-tl-br"],
    lineColor: "#808080",
    lineWidth: 2,
    ...fields,
  }) as GuideElement;

const image = (id: string, fields: Record<string, unknown> = {}): Element =>
  validateElement({ id, type: "image", x: 10, y: 20, width: 300, height: 200, rotation: 0, zIndex: 1, src: `${id}.png`, originalWidth: 300, originalHeight: 200, ...fields });

describe("stored defaults for new guides", () => {
  it.each([
    ["nothing stored", undefined, builtInGuideDefaults()],
    ["a version 2 record", { version: 2, enabledLines: ["v-1-2"], lineColor: "#ff0000", lineWidth: 4 }, builtInGuideDefaults()],
    ["a list", [1, 2], builtInGuideDefaults()],
    [
      "lines out of order with an unknown id and a repeat",
      { version: 1, enabledLines: ["h-1-2", "bogus", "v-1-2", "h-1-2"], lineColor: "#abc", lineWidth: 20 },
      { enabledLines: ["v-1-2", "h-1-2"], lineColor: "#aabbcc", lineWidth: 8 },
    ],
    [
      "only unknown lines, a bad colour and a bad width",
      { version: 1, enabledLines: ["bogus"], lineColor: "red", lineWidth: "wide" },
      builtInGuideDefaults(),
    ],
    ["an eight-digit colour", { version: 1, enabledLines: ["v-1-2"], lineColor: "#11223344", lineWidth: 0 }, { enabledLines: ["v-1-2"], lineColor: "#112233", lineWidth: 1 }],
  ])("%s", (_n, stored, expected) => expect(parseGuideDefaults(stored)).toEqual(expected));

  it("the built-in defaults are the 14 default-on lines in #808080, 2 wide", () => {
    expect(builtInGuideDefaults()).toEqual({ enabledLines: DEFAULT_GUIDE_LINES, lineColor: "#808080", lineWidth: 2 });
    expect(DEFAULT_GUIDE_LINES).toHaveLength(14);
  });
});

describe("creating guides", () => {
  beforeEach(() => {
    localStorage.clear();
    resetStores();
    useGuideDefaultsStore.setState({ defaults: builtInGuideDefaults() });
    useBoardStore.getState().setCurrentBoard({ id: "b", name: "B" } as never);
  });

  it("adds a 400 × 400 guide at the point with the stored defaults; non-finite coordinates become 0", () => {
    useBoardStore.getState().setElements([image("i", { zIndex: 7 })]);
    const g = createGuide(Number.NaN, 50) as GuideElement;
    expect(g).toMatchObject({ x: 0, y: 50, width: 400, height: 400, rotation: 0, zIndex: 8, guideKind: "armature", lineColor: "#808080", lineWidth: 2 });
    expect(g.enabledLines).toEqual(DEFAULT_GUIDE_LINES);
  });

  it("lays guides exactly over the selected images, each in front, with their turn and mirroring", () => {
    const a = image("a", { rotation: 30, mirroredX: true, zIndex: 3 });
    const b = image("b", { x: 500, zIndex: 4 });
    const c = image("c", { x: 900, zIndex: 5 });
    useBoardStore.getState().setElements([a, b, c]);
    useBoardStore.getState().selectElements(["a", "b"]);
    const made = createGuidesOnImages(a) as GuideElement[];
    expect(made.map((g) => [g.x, g.y, g.width, g.height, g.rotation, g.mirroredX === true, g.zIndex])).toEqual([
      [10, 20, 300, 200, 30, true, 6],
      [500, 20, 300, 200, 0, false, 7],
    ]);
    // A pressed image outside the selection gets a guide of its own only.
    expect(createGuidesOnImages(c)).toHaveLength(1);
  });

  it("saving the dialog with only the vertical centre line makes later guides show only that line", () => {
    useBoardStore.getState().setElements([guide()]);
    saveGuideSettings(guide(), { lines: new Set(["v-1-2"]), lineColor: "#EF4444", lineWidth: 4 });
    expect(useBoardStore.getState().elements[0]).toMatchObject({ enabledLines: ["v-1-2"], lineColor: "#EF4444", lineWidth: 4 });
    expect(JSON.parse(localStorage.getItem(LOCAL_KEYS.guideSettings)!)).toEqual({ version: 1, enabledLines: ["v-1-2"], lineColor: "#EF4444", lineWidth: 4 });
    expect((createGuide(0, 0) as GuideElement).enabledLines).toEqual(["v-1-2"]);
  });

  it("copies the stored lines, so a later change of the defaults leaves existing guides alone", () => {
    const first = guidesOnImages([image("a")], 1, () => "g1", useGuideDefaultsStore.getState().defaults)[0];
    useGuideDefaultsStore.getState().setSettings({ enabledLines: ["h-1-2"] });
    expect(first.enabledLines).toEqual(DEFAULT_GUIDE_LINES);
  });
});

describe("the settings dialog's arithmetic", () => {
  it.each([
    ["16:9 of a 400 square", 400, 400, 16 / 9, 533.33, 300],
    ["1:1 of 800 × 200", 800, 200, 1, 400, 400],
    ["20:1 of a tiny box grows its short side to 20", 10, 10, 20, 400, 20],
  ])("%s", (_n, w, h, r, ew, eh) => {
    const s = sizeForRatio(w, h, r)!;
    expect(s.width).toBeCloseTo(ew, 1);
    expect(s.height).toBeCloseTo(eh, 1);
  });

  it.each([[21], [1 / 21], [0], [Number.NaN]])("refuses the ratio %d", (r) => expect(sizeForRatio(400, 400, r)).toBeNull());

  it("writes known lines in canonical order after which the unknown ids follow, capped at 64, and centres a new size", () => {
    const unknown = Array.from({ length: 70 }, (_, i) => `x-${i}`);
    const g = guide({ x: 100, y: 100, enabledLines: ["diag-tl-br", ...unknown] });
    const patch = guideSavePatch(g, { lines: new Set(["h-1-2", "diag-tr-bl"]), lineColor: "#abc", lineWidth: 12, opacity: 0.5, size: { width: 533, height: 300 } });
    const lines = patch.enabledLines as string[];
    expect(lines.slice(0, 3)).toEqual(["diag-tr-bl", "h-1-2", "x-0"]);
    expect(lines).toHaveLength(64);
    expect(patch).toMatchObject({ lineColor: "#aabbcc", lineWidth: 8, opacity: 0.5, x: 300 - 266.5, y: 150, width: 533, height: 300 });
    // A locked guide keeps its shape; an untouched slider leaves the opacity out.
    const locked = guideSavePatch(guide({ locked: true }), { lines: new Set(["v-1-2"]), lineColor: "#808080", lineWidth: 2, size: { width: 1, height: 1 } });
    expect(locked).not.toHaveProperty("width");
    expect(locked).not.toHaveProperty("opacity");
  });

  it("group buttons turn a whole group on, or off when it was all on", () => {
    const none = new Set<string>();
    const on = toggleGroup(none, "diagonals");
    expect([...on]).toEqual(["diag-tl-br", "diag-tr-bl"]);
    expect(isGroupOn(on, "diagonals")).toBe(true);
    expect([...toggleGroup(new Set(["diag-tl-br"]), "diagonals")].sort()).toEqual(["diag-tl-br", "diag-tr-bl"]);
    expect([...toggleGroup(on, "diagonals")]).toEqual([]);
  });

  it.each([
    [400, 400, 1, false],
    [900, 300, 2, true],
    [100, 300, 0.5, true],
  ])("a %d × %d guide previews at aspect %d (schematic: %s)", (w, h, aspect, schematic) => expect(previewAspect(w, h)).toEqual({ aspect, schematic }));
});

describe("lines and picking", () => {
  it("draws only known lines of an armature guide", () => {
    expect(drawableLines(guide({ enabledLines: ["v-1-2", "nope", "diag-tl-br"] })).map((l) => l.id)).toEqual(["diag-tl-br", "v-1-2"]);
    expect(drawableLines({ guideKind: "other", enabledLines: ["v-1-2"] })).toEqual([]);
  });

  it("a click inside a guide over an image picks the guide on a line and the image elsewhere", () => {
    const img = image("i", { x: 0, y: 0, width: 400, height: 400, zIndex: 1 });
    const g = guide({ zIndex: 2 });
    expect(getElementAtPosition([img, g], { x: 200, y: 205 }, 1)?.id).toBe("g");
    expect(getElementAtPosition([img, g], { x: 200, y: 220 }, 1)?.id).toBe("i");
  });
});
