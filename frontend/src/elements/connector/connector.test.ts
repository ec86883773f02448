import { beforeEach, describe, expect, it, vi } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { CANVAS_THEMES } from "../../draw/theme";
import { resetStores } from "../../test/resetStores";
import { validateElement, type Element } from "../../model/element";
import { anchorPoint } from "../../model/anchors";
import { ConnectorController, patchChanges } from "./controller";
import { fakeCanvas } from "../../canvas/test/fakeCanvas";
import { drawConnector } from "./draw";
import {
  arrowheads,
  boxForEndpoints,
  connectorBox,
  connectorDistance,
  curveControlPoint,
  FACE_ANCHORS,
  IMAGE_SIDE_ANCHORS,
  isConnectorHit,
  labelPoint,
  nearestAnchor,
  offeredAnchors,
  resolveConnector,
  resolveEndpoint,
} from "./geometry";
import type { ConnectorElement } from "../../model/connector";
import { connectorMenuItems, connectorSelectionColorItems, switchToCurve, switchToStraight } from "./operations";
import { ConnectorDraw, ConnectorEdit, type ConnectorToolHost } from "./tool";

const box = (id: string, type: "note" | "image", x: number, y: number, w: number, h: number, extra: Record<string, unknown> = {}): Element =>
  validateElement(
    type === "note"
      ? { id, type, x, y, width: w, height: h, rotation: 0, zIndex: 1, title: "", content: "", ...extra }
      : { id, type, x, y, width: w, height: h, rotation: 0, zIndex: 1, src: `${id}.png`, originalWidth: w, originalHeight: h, ...extra },
  );

const connector = (fields: Record<string, unknown>): ConnectorElement =>
  validateElement({
    id: "c",
    type: "connector",
    x: 0,
    y: 0,
    width: 1,
    height: 1,
    rotation: 0,
    zIndex: 5,
    startEndpoint: { kind: "free", x: 0, y: 0 },
    endEndpoint: { kind: "free", x: 100, y: 0 },
    ...fields,
  }) as ConnectorElement;

const close = (p: { x: number; y: number } | null, x: number, y: number) => {
  expect(p).not.toBeNull();
  expect(p!.x).toBeCloseTo(x, 6);
  expect(p!.y).toBeCloseTo(y, 6);
};

describe("anchor points", () => {
  const el = { x: 100, y: 200, width: 160, height: 80, rotation: 0 };
  it.each([
    ["top-left", 140, 200],
    ["top-center", 180, 200],
    ["right-top", 260, 220],
    ["right-bottom", 260, 260],
    ["bottom-left", 140, 280],
    ["left-center", 100, 240],
    ["top-3", 130, 200],
    ["right-15", 260, 275],
    ["bottom-1", 110, 280],
    ["left-8", 100, 240],
    ["face-8-8", 180, 240],
    ["face-1-15", 110, 275],
    // Names outside the grammar mean the centre, so a damaged anchor still lands somewhere.
    ["middle", 180, 240],
    ["top-16", 180, 240],
    ["face-0-3", 180, 240],
  ])("%s of an unturned box", (anchor, x, y) => close(anchorPoint(el, anchor), x, y));

  it.each([
    // A quarter turn clockwise carries the top edge onto the right side.
    ["top-center", 90, 220, 240],
    ["right-center", 90, 180, 320],
    ["top-center", 180, 180, 280],
    ["left-center", 270, 180, 320],
    ["left-center", 90, 180, 160],
    ["face-8-8", 45, 180, 240],
  ])("%s of a box turned by %d°", (anchor, rotation, x, y) => close(anchorPoint({ ...el, rotation }, anchor), x, y));

  it("ignores mirroring: a mirrored image keeps its anchors where the unmirrored one has them", () => {
    const plain = box("i", "image", 100, 200, 160, 80);
    const mirrored = box("m", "image", 100, 200, 160, 80, { mirroredX: true, mirroredY: true });
    for (const a of ["top-left", "right-3", "face-2-13"]) expect(anchorPoint(mirrored, a)).toEqual(anchorPoint(plain, a));
  });

  it("offers 12 named anchors on most kinds, and side and face anchors on images, none on connectors", () => {
    const note = box("n", "note", 0, 0, 100, 100);
    const img = box("i", "image", 0, 0, 100, 100);
    expect(offeredAnchors(note)).toHaveLength(12);
    expect(IMAGE_SIDE_ANCHORS).toHaveLength(4 * 12);
    expect(IMAGE_SIDE_ANCHORS).not.toContain("top-4");
    expect(IMAGE_SIDE_ANCHORS).not.toContain("left-12");
    expect(FACE_ANCHORS).toHaveLength(225);
    expect(offeredAnchors(img)).toHaveLength(12 + 48 + 225);
    expect(offeredAnchors(connector({}))).toEqual([]);
  });
});

describe("nearestAnchor", () => {
  const note = box("n", "note", 0, 0, 300, 48);
  const img = box("i", "image", 400, 0, 160, 160, { zIndex: 2 });
  const els = [note, img, connector({})];

  it.each([
    ["just off a note's right edge middle", 315, 24, "n", "right-center"],
    ["on an image's middle (its 8/16 face anchor)", 480, 80, "i", "face-8-8"],
    ["near an image's side anchor", 400, 11, "i", "left-1"],
  ])("%s", (_n, x, y, id, anchor) => {
    const hit = nearestAnchor(x, y, els, 20);
    expect(hit?.element.id).toBe(id);
    expect(hit?.anchor).toBe(anchor);
  });

  it("finds nothing beyond the radius, and never a connector", () => {
    expect(nearestAnchor(321, 24, els, 20)).toBeNull();
    expect(nearestAnchor(-50, -50, [connector({ startEndpoint: { kind: "free", x: -50, y: -50 } })], 20)).toBeNull();
  });
});

describe("resolving and the stored box", () => {
  const note = box("n", "note", 0, 0, 300, 48);
  it("resolves free points and anchors, and nothing for a missing or connector target", () => {
    expect(resolveEndpoint({ kind: "free", x: 3, y: 4 }, [])).toEqual({ x: 3, y: 4 });
    close(resolveEndpoint({ kind: "attached", elementId: "n", anchor: "right-center" }, [note]), 300, 24);
    expect(resolveEndpoint({ kind: "attached", elementId: "gone", anchor: "top-left" }, [note])).toBeNull();
    expect(resolveEndpoint({ kind: "attached", elementId: "c", anchor: "top-left" }, [connector({})])).toBeNull();
  });

  it.each([
    ["two points", [{ x: 10, y: 20 }, { x: 110, y: 20 }], { x: 6, y: 16, width: 108, height: 8 }],
    ["with a control point", [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 50, y: 60 }], { x: -4, y: -4, width: 108, height: 68 }],
    ["one point", [{ x: 5, y: 5 }, null], { x: 1, y: 1, width: 8, height: 8 }],
    ["nothing", [null, null], { x: 0, y: 0, width: 1, height: 1 }],
  ])("box of %s", (_n, pts, expected) => expect(connectorBox(pts as never)).toEqual(expected));

  it("computes the box from the attached element's anchor", () => {
    expect(boxForEndpoints({ kind: "attached", elementId: "n", anchor: "right-center" }, { kind: "free", x: 400, y: 24 }, null, [note])).toEqual({
      x: 296,
      y: 20,
      width: 108,
      height: 8,
    });
  });
});

describe("picking", () => {
  const note = box("n", "note", 0, 0, 100, 100);
  it.each([
    ["on a straight line", {}, 50, 4, 1, true],
    ["5 screen pixels off at zoom 1", {}, 50, 5, 1, true],
    ["6 screen pixels off at zoom 1", {}, 50, 6, 1, false],
    ["3 board units off at zoom 2 (6 screen pixels)", {}, 50, 3, 2, false],
    ["on the chord of a curve, far from the curve", { lineType: "quadratic", controlPoint: { x: 50, y: 100 } }, 50, 0, 1, false],
    ["on a curve's middle", { lineType: "quadratic", controlPoint: { x: 50, y: 100 } }, 50, 50, 1, true],
    ["a curve type without a control point is a straight line", { lineType: "quadratic" }, 50, 0, 1, true],
  ])("%s", (_n, fields, x, y, zoom, hit) => expect(isConnectorHit(x, y, connector(fields), [note], zoom)).toBe(hit));

  it("never hits a connector whose attached element is missing", () => {
    const c = connector({ startEndpoint: { kind: "attached", elementId: "gone", anchor: "top-left" } });
    expect(connectorDistance(50, 0, c, [note])).toBe(Infinity);
  });
});

describe("arrowheads", () => {
  const straight = { start: { x: 0, y: 0 }, end: { x: 100, y: 0 }, control: null };

  it.each([
    // Sizes are screen pixels: at zoom 2 a 12-pixel head is 6 board units long.
    [2, 2, 6, 2.5],
    [8, 1, 16, 6],
    [8, 2, 8, 3],
    [40, 1, 80, 30],
  ])("thickness %d at zoom %d: length %d, half-width %d board units", (thickness, zoom, length, half) => {
    const [head] = arrowheads(straight, "end", thickness, zoom);
    expect(head.tip).toEqual({ x: 100, y: 0 });
    expect(100 - (head.left.x + head.right.x) / 2).toBeCloseTo(length, 6);
    expect(Math.abs(head.left.y - head.right.y) / 2).toBeCloseTo(half, 6);
  });

  it.each([
    ["none", 0],
    ["end", 1],
    ["start", 1],
    ["both", 2],
  ] as const)("direction %s draws %d heads", (dir, n) => expect(arrowheads(straight, dir, 2, 1)).toHaveLength(n));

  it("points both heads of a curve outward along its tangents", () => {
    const curve = { start: { x: 0, y: 0 }, end: { x: 100, y: 0 }, control: { x: 50, y: 50 } };
    const [end, start] = arrowheads(curve, "both", 2, 1);
    // The tangent at the end runs from the control point to the end: the head's base lies back toward (50, 50).
    const endBase = { x: (end.left.x + end.right.x) / 2, y: (end.left.y + end.right.y) / 2 };
    expect(endBase.x).toBeLessThan(100);
    expect(endBase.y).toBeGreaterThan(0);
    expect((100 - endBase.x) / endBase.y).toBeCloseTo(1, 6);
    const startBase = { x: (start.left.x + start.right.x) / 2, y: (start.left.y + start.right.y) / 2 };
    expect(startBase.x).toBeGreaterThan(0);
    expect(startBase.x / startBase.y).toBeCloseTo(1, 6);
  });

  it("draws no head on a line of zero length instead of one with NaN corners", () => {
    const point = { start: { x: 5, y: 5 }, end: { x: 5, y: 5 }, control: null };
    expect(arrowheads(point, "both", 2, 1)).toEqual([]);
    // A control point on the end falls back to the chord's direction.
    const [h] = arrowheads({ start: { x: 0, y: 0 }, end: { x: 100, y: 0 }, control: { x: 100, y: 0 } }, "end", 2, 1);
    expect(Number.isFinite(h.left.x) && Number.isFinite(h.left.y)).toBe(true);
  });
});

describe("drawing", () => {
  function recorder() {
    const strokes: { lineWidth: number; dash: number[] }[] = [];
    let dash: number[] = [];
    const ctx = new Proxy(
      { lineWidth: 1, fillStyle: "", strokeStyle: "", font: "" } as Record<string, unknown>,
      {
        get(target, key) {
          if (key in target) return target[key as string];
          if (key === "setLineDash") return (d: number[]) => (dash = d);
          if (key === "stroke") return () => strokes.push({ lineWidth: target.lineWidth as number, dash });
          if (key === "measureText") return (t: string) => ({ width: t.length * 7 });
          return () => undefined;
        },
        set(target, key, value) {
          target[key as string] = value;
          return true;
        },
      },
    );
    return { ctx: ctx as unknown as CanvasRenderingContext2D, strokes };
  }

  it.each([
    ["solid", 2, 2, 1, []],
    ["dashed", 2, 1, 2, [8, 4]],
    ["dotted", 4, 2, 2, [1, 2]],
  ] as const)("a %s line of thickness %d at zoom %d keeps its screen width and dash", (dashStyle, lineThickness, zoom, width, dashes) => {
    const { ctx, strokes } = recorder();
    drawConnector(ctx, connector({ dashStyle, lineThickness }), zoom, "light", CANVAS_THEMES.light, []);
    expect(strokes[0].lineWidth).toBeCloseTo(width, 6);
    expect(strokes[0].dash).toEqual(dashes);
  });

  it.each([
    ["a straight line at its midpoint", null, 50, 10],
    ["a curve at a quarter start, half control, quarter end", { x: 50, y: 90 }, 50, 50],
  ])("puts the label of %s", (_n, control, x, y) => {
    expect(labelPoint({ start: { x: 0, y: 10 }, end: { x: 100, y: 10 }, control })).toEqual({ x, y });
  });

  it("draws nothing when an endpoint doesn't resolve", () => {
    const { ctx, strokes } = recorder();
    drawConnector(ctx, connector({ endEndpoint: { kind: "attached", elementId: "gone", anchor: "top-left" } }), 1, "light", CANVAS_THEMES.light, []);
    expect(strokes).toHaveLength(0);
  });
});

describe("menu and line types", () => {
  const noop = { update: vi.fn(), lookup: () => undefined };

  it("marks the defaults of a connector without style fields as current", () => {
    const labels = connectorMenuItems(connector({}), noop).map((i) => i.label);
    expect(labels.filter((l) => l.endsWith(" ✓"))).toEqual(["Normal (2px) ✓", "Solid ✓", "Arrow at End ✓"]);
    expect(labels.at(-1)).toBe("Switch to Curve");
    expect(connectorMenuItems(connector({ lineType: "quadratic", controlPoint: { x: 1, y: 1 } }), noop).at(-1)?.label).toBe("Switch to Straight");
  });

  it("applies choices as patches; Default removes the connector's own colour", () => {
    const update = vi.fn();
    const items = connectorMenuItems(connector({ lineColor: "#EF4444", lineThickness: 8, dashStyle: "dashed", arrowDirection: "none" }), { update, lookup: () => undefined });
    expect(items.filter((i) => i.label.endsWith(" ✓")).map((i) => i.label)).toEqual(["Extra Thick (8px) ✓", "Dashed ✓", "No Arrow ✓"]);
    items.find((i) => i.label === "Default")!.action();
    items.find((i) => i.label === "Dotted")!.action();
    items.find((i) => i.label === "Arrows Both")!.action();
    expect(update.mock.calls).toEqual([
      [["c"], { lineColor: undefined }],
      [["c"], { dashStyle: "dotted" }],
      [["c"], { arrowDirection: "both" }],
    ]);
  });

  it.each([
    ["the current dash", {}, { dashStyle: "dashed" }, false],
    ["another dash", {}, { dashStyle: "solid" }, true],
    ["Default on a connector without a colour", { dashStyle: "dashed" }, { lineColor: undefined }, false],
    ["Default on a coloured connector", { lineColor: "#EF4444" }, { lineColor: undefined }, true],
    ["the same control point", { controlPoint: { x: 1, y: 2 } }, { controlPoint: { x: 1, y: 2 } }, false],
  ])("choosing %s changes the record: %s", (_n, fields, patch, changes) => {
    expect(patchChanges(connector({ dashStyle: "dashed", ...fields }), patch)).toBe(changes);
  });

  it("offers colour chips for several selected connectors only", () => {
    const a = connector({});
    const b = { ...connector({}), id: "d" } as ConnectorElement;
    expect(connectorSelectionColorItems([a, b], noop)?.map((i) => i.label)).toEqual(["Default", "Red", "Orange", "Green", "Blue", "Purple", "Gray"]);
    expect(connectorSelectionColorItems([a, box("n", "note", 0, 0, 10, 10)], noop)).toBeNull();
  });

  it.each([
    ["100 wide and 0 high: 25 below the centre", { x: 0, y: 10, width: 100, height: 0 }, 50, 35],
    ["nothing wide: the length counts as 1", { x: 5, y: 5, width: 0, height: 0 }, 5, 5],
    ["long diagonals: the offset stops at 80", { x: 0, y: 0, width: 600, height: 800 }, 300 - 0.8 * 80, 400 + 0.6 * 80],
  ])("Switch to Curve on a box %s", (_n, b, x, y) => close(curveControlPoint(b), x, y));

  it("switches to a curve and back through full validation, the box following the control point", () => {
    useBoardStore.setState({ elements: [connector({ x: 0, y: 0, width: 100, height: 0 })] });
    const c = useBoardStore.getState().elements[0] as ConnectorElement;
    const patch = switchToCurve(c, () => undefined);
    expect(patch).toMatchObject({ lineType: "quadratic", controlPoint: { x: 50, y: 25 }, x: -4, y: -4, width: 108, height: 33 });
    useBoardStore.getState().updateElement("c", patch);
    const curved = useBoardStore.getState().elements[0] as ConnectorElement;
    useBoardStore.getState().updateElement("c", switchToStraight(curved, () => undefined));
    const straight = useBoardStore.getState().elements[0] as ConnectorElement;
    expect(straight.lineType).toBe("straight");
    expect("controlPoint" in straight).toBe(false);
    expect(straight.height).toBe(8);
  });
});

function fakeHost(elements: () => readonly Element[]) {
  const added: Record<string, unknown>[] = [];
  const updates: [string, Record<string, unknown>][] = [];
  let left = 0;
  let n = 0;
  const host: ConnectorToolHost = {
    getElements: elements,
    getZoom: () => 1,
    addConnector: (r) => added.push(r),
    updateConnector: (id, p) => updates.push([id, p]),
    leaveMode: () => left++,
    newId: () => `new-${++n}`,
    nextZIndex: () => 9,
    requestRender: () => {},
  };
  return { host, added, updates, left: () => left };
}

describe("the connector tool", () => {
  const note = box("n", "note", 0, 0, 300, 48);

  it("makes a connector of two free ends from two presses on empty canvas, then leaves the mode", () => {
    const f = fakeHost(() => [note]);
    const tool = new ConnectorDraw(f.host);
    tool.handleClick(500, 500);
    expect(tool.drawing).toBe(true);
    expect(f.left()).toBe(0);
    tool.updatePreview(560, 540);
    expect(tool.previewEnd()).toEqual({ x: 560, y: 540 });
    tool.handleClick(600, 520);
    expect(f.added).toEqual([
      {
        id: "new-1",
        type: "connector",
        x: 496,
        y: 496,
        width: 108,
        height: 28,
        rotation: 0,
        zIndex: 9,
        startEndpoint: { kind: "free", x: 500, y: 500 },
        endEndpoint: { kind: "free", x: 600, y: 520 },
      },
    ]);
    expect(f.left()).toBe(1);
    expect(tool.drawing).toBe(false);
  });

  it("attaches to the anchor in reach and previews to it", () => {
    const f = fakeHost(() => [note]);
    const tool = new ConnectorDraw(f.host);
    tool.handleClick(312, 26);
    expect(tool.startEndpoint).toEqual({ kind: "attached", elementId: "n", anchor: "right-center" });
    tool.updatePreview(76, 60);
    expect(tool.hoveredAnchor).toBe("bottom-left");
    expect(tool.previewEnd()).toEqual({ x: 75, y: 48 });
  });

  it("abandons a started line first, and leaves the mode when none is started", () => {
    const f = fakeHost(() => [note]);
    const tool = new ConnectorDraw(f.host);
    tool.handleClick(500, 500);
    tool.cancelDraw();
    expect(tool.drawing).toBe(false);
    expect(f.left()).toBe(0);
    tool.cancelDraw();
    expect(f.left()).toBe(1);
    expect(f.added).toEqual([]);
  });
});

describe("the endpoint editor", () => {
  const note = box("n", "note", 0, 0, 300, 48);
  const curved = connector({
    startEndpoint: { kind: "free", x: 400, y: 24 },
    endEndpoint: { kind: "free", x: 600, y: 24 },
    lineType: "quadratic",
    controlPoint: { x: 500, y: 100 },
  });

  it.each([
    ["the start handle", 405, 24, "start"],
    ["the end handle", 600, 31, "end"],
    ["the control handle", 500, 95, "control"],
    ["nothing beyond 8 pixels", 500, 85, null],
  ])("a press catches %s", (_n, x, y, handle) => {
    const edit = new ConnectorEdit(fakeHost(() => [note, curved]).host);
    expect(edit.tryStartDrag("c", x, y)).toBe(handle !== null);
    expect(edit.dragging?.handle ?? null).toBe(handle);
  });

  it("attaches a released end to the nearest anchor and recomputes the box in the same update", () => {
    const f = fakeHost(() => [note, curved]);
    const edit = new ConnectorEdit(f.host);
    edit.tryStartDrag("c", 400, 24);
    edit.updateDrag(310, 26);
    expect(edit.dragging?.hovered?.anchor).toBe("right-center");
    expect(edit.previewRecord(curved).startEndpoint).toEqual({ kind: "free", x: 310, y: 26 });
    edit.completeDrag();
    expect(f.updates).toEqual([
      [
        "c",
        {
          x: 296,
          y: 20,
          width: 308,
          height: 84,
          startEndpoint: { kind: "attached", elementId: "n", anchor: "right-center" },
          endEndpoint: { kind: "free", x: 600, y: 24 },
        },
      ],
    ]);
  });

  it("writes nothing when a handle is put back where it was", () => {
    const placed = connector({ x: 396, y: 20, width: 208, height: 84, startEndpoint: { kind: "free", x: 400, y: 24 }, endEndpoint: { kind: "free", x: 600, y: 24 }, lineType: "quadratic", controlPoint: { x: 500, y: 100 } });
    const f = fakeHost(() => [note, placed]);
    const edit = new ConnectorEdit(f.host);
    edit.tryStartDrag("c", 601, 25);
    edit.updateDrag(650, 90);
    edit.updateDrag(600, 24);
    edit.completeDrag();
    expect(f.updates).toEqual([]);
  });

  it("moves the control point to the release point; a cancelled drag writes nothing", () => {
    const f = fakeHost(() => [note, curved]);
    const edit = new ConnectorEdit(f.host);
    edit.tryStartDrag("c", 500, 100);
    edit.updateDrag(500, -40);
    edit.completeDrag();
    expect(f.updates[0][1]).toMatchObject({ controlPoint: { x: 500, y: -40 }, y: -44 });
    edit.tryStartDrag("c", 600, 24);
    edit.updateDrag(900, 900);
    edit.cancelDrag();
    expect(f.updates).toHaveLength(1);
  });
});

describe("connectors on the board", () => {
  beforeEach(() => resetStores());

  const setup = () => {
    const s = useBoardStore.getState();
    s.setCurrentBoard({ id: "b", name: "B" } as never);
    s.setElements([box("a", "note", 0, 0, 300, 48), box("b", "note", 600, 200, 300, 48)]);
    const controller = new ConnectorController({ zoom: () => 1, editable: () => true, requestRender: () => {} });
    const detach = controller.attach();
    return { controller, detach };
  };

  it("draws handles at the ends of the selected connectors alone, on a board that changes between frames", () => {
    const { controller, detach } = setup();
    const s = useBoardStore.getState();
    const line = (id: string, y: number) => connector({ id, startEndpoint: { kind: "free", x: 10, y }, endEndpoint: { kind: "free", x: 90, y } });
    s.addElement(line("c1", 500));
    useBoardStore.getState().addElement(line("c2", 600));
    const handles = () => {
      const f = fakeCanvas(800, 800);
      controller.drawOverlay(f.ctx, 1, "light", { x: 0, y: 0, width: 800, height: 800 });
      return f.calls.filter((c) => c.op === "arc").map((c) => [c.args[0], c.args[1]]);
    };
    const table: Array<[string, () => void, number[][]]> = [
      ["nothing selected", () => s.deselectAll(), []],
      ["a note selected", () => s.selectElements(["a"]), []],
      ["one connector", () => s.selectElements(["c2"]), [[10, 600], [90, 600]]],
      ["both and a note, in board order", () => s.selectElements(["c2", "a", "c1"]), [[10, 500], [90, 500], [10, 600], [90, 600]]],
      ["a connector added since the last frame", () => {
        useBoardStore.getState().addElement(line("c3", 700));
        useBoardStore.getState().selectElements(["c3"]);
      }, [[10, 700], [90, 700]]],
    ];
    for (const [name, act, expected] of table) {
      act();
      expect(handles(), name).toEqual(expected);
    }
    detach();
  });

  it("connects two notes with the tool, follows a moved note, and frees the end when that note is deleted", () => {
    const { controller, detach } = setup();
    useBoardStore.getState().toggleCanvasMode();
    controller.press({ x: 305, y: 24 });
    controller.move({ x: 590, y: 224 });
    controller.press({ x: 595, y: 224 });
    const s = useBoardStore.getState();
    expect(s.canvasMode).toBe("default");
    const c = s.elements.find((e) => e.type === "connector") as ConnectorElement;
    expect(c.startEndpoint).toEqual({ kind: "attached", elementId: "a", anchor: "right-center" });
    expect(c.endEndpoint).toEqual({ kind: "attached", elementId: "b", anchor: "left-center" });

    // Moving a note rewrites nothing in the connector: its end is resolved from the note.
    s.updateElement("b", { x: 700, y: 400 });
    const after = useBoardStore.getState();
    expect(after.elements.find((e) => e.id === c.id)).toBe(c);
    expect(resolveConnector(c, after.elements)?.end).toEqual({ x: 700, y: 424 });

    after.deleteElements(["b"]);
    const freed = useBoardStore.getState().elements.find((e) => e.id === c.id) as ConnectorElement;
    expect(freed.endEndpoint).toEqual({ kind: "free", x: 700, y: 424 });
    expect(freed.startEndpoint).toBe(c.startEndpoint);
    detach();
  });

  it("forgets a started line when the mode is left or another board loads", () => {
    const { controller, detach } = setup();
    useBoardStore.getState().toggleCanvasMode();
    controller.press({ x: 1000, y: 1000 });
    expect(controller.draw.drawing).toBe(true);
    useBoardStore.getState().toggleCanvasMode();
    expect(controller.draw.drawing).toBe(false);
    useBoardStore.getState().toggleCanvasMode();
    controller.press({ x: 1000, y: 1000 });
    useBoardStore.getState().loadBoard({ board: { id: "other", name: "Other" } as never, elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } });
    expect(controller.draw.drawing).toBe(false);
    expect(useBoardStore.getState().canvasMode).toBe("default");
    detach();
  });

  it("Escape abandons a started line and keeps the tool on", () => {
    const { controller, detach } = setup();
    useBoardStore.getState().toggleCanvasMode();
    controller.press({ x: 1000, y: 1000 });
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(controller.draw.drawing).toBe(false);
    expect(useBoardStore.getState().canvasMode).toBe("connector-drawing");
    detach();
    controller.press({ x: 1000, y: 1000 });
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(controller.draw.drawing).toBe(true);
  });

  it("leaves a dragged selection's connector where it is", async () => {
    const { MoveInteraction } = await import("../../canvas/transform/move");
    const { detach } = setup();
    const s = useBoardStore.getState();
    s.addElement(connector({ id: "free", x: 96, y: 496, width: 108, height: 8, startEndpoint: { kind: "free", x: 100, y: 500 }, endEndpoint: { kind: "free", x: 200, y: 500 } }));
    s.selectElements(["a", "free"]);
    const host = {
      getElements: () => useBoardStore.getState().elements,
      getSelectedIds: () => useBoardStore.getState().selection.selectedIds,
      updateElements: (p: ReadonlyMap<string, Record<string, unknown>>) => useBoardStore.getState().updateElements(p),
      getGrid: () => ({ enabled: false, size: 20 }),
      getZoom: () => 1,
    };
    const before = useBoardStore.getState().elements.find((e) => e.id === "free");
    const move = new MoveInteraction(host as never);
    move.startDrag({ x: 10, y: 10 }, "a");
    move.updateDrag({ x: 60, y: 60 }, false);
    move.endDrag({ x: 60, y: 60 });
    const els = useBoardStore.getState().elements;
    expect(els.find((e) => e.id === "a")).toMatchObject({ x: 50, y: 50 });
    expect(els.find((e) => e.id === "free")).toBe(before);
    detach();
  });
});
