import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyElementUpdate, type Element, type ElementPatch } from "../../model";
import { PointerRouter, type PointerInput, type RouterHost } from "./router";
import type { ColumnElement } from "../../model";
import { column, image, note } from "../test/fixtures";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** Screen and board coincide (zoom 1, no pan), so client points are board points. */
function setup(elements: Element[], opts: { selected?: string[]; readOnly?: boolean; grid?: boolean } = {}) {
  const s = { elements, selected: new Set(opts.selected ?? []) as ReadonlySet<string>, cursor: "default", pans: [] as number[][], menus: [] as (string | null)[], edits: [] as string[] };
  const host: RouterHost = {
    getElements: () => s.elements,
    getSelectedIds: () => s.selected,
    updateElements(patches: ReadonlyMap<string, ElementPatch>) {
      s.elements = s.elements.map((e) => (patches.has(e.id) ? applyElementUpdate(e, patches.get(e.id)!) : e));
    },
    getGrid: () => ({ enabled: opts.grid ?? false, size: 20 }),
    getZoom: () => 1,
    toBoard: (x, y) => ({ x, y }),
    selectElements: (ids) => void (s.selected = new Set(ids)),
    toggleSelection: (id) => {
      const n = new Set(s.selected);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      s.selected = n;
    },
    deselectElement: (id) => {
      const n = new Set(s.selected);
      n.delete(id);
      s.selected = n;
    },
    deselectAll: () => void (s.selected = new Set()),
    isReadOnly: () => opts.readOnly ?? false,
    isSpaceHeld: () => false,
    panBy: (dx, dy) => void s.pans.push([dx, dy]),
    flushViewport: () => {},
    setMousePosition: () => {},
    requestRender: () => {},
    setCursor: (c) => void (s.cursor = c),
    openContextMenu: (t) => void s.menus.push(t?.id ?? null),
    startEditing: (e) => void s.edits.push(e.id),
  };
  const r = new PointerRouter(host);
  const ev = (x: number, y: number, extra: Partial<PointerInput> = {}): PointerInput => ({
    pointerId: 1,
    clientX: x,
    clientY: y,
    button: 0,
    shiftKey: false,
    altKey: false,
    pointerType: "mouse",
    ...extra,
  });
  const drag = (from: [number, number], to: [number, number], extra: Partial<PointerInput> = {}) => {
    r.pointerDown(ev(from[0], from[1], extra));
    r.pointerMove(ev(to[0], to[1], extra));
    r.pointerUp(ev(to[0], to[1], extra));
  };
  const get = (id: string) => s.elements.find((e) => e.id === id)!;
  const sel = () => [...s.selected].sort();
  return { s, r, ev, drag, get, sel };
}

describe("pointer capture", () => {
  it("a right press opens the menu without keeping the pointer captured", () => {
    const t = setup([note("a", 0, 0)]);
    const held = new Set<number>();
    t.r["host"].capture = (id: number) => void held.add(id);
    t.r["host"].release = (id: number) => void held.delete(id);
    t.r.pointerDown(t.ev(50, 50, { button: 2 }));
    expect(t.s.menus).toEqual(["a"]);
    expect([...held]).toEqual([]);
    t.r.pointerDown(t.ev(50, 50));
    expect([...held]).toEqual([1]);
    t.r.pointerUp(t.ev(50, 50));
    expect([...held]).toEqual([]);
  });
});

describe("pressing and dragging", () => {
  it("selects and moves an unselected element", () => {
    const t = setup([note("a", 0, 0), note("b", 300, 0)], { selected: ["b"] });
    t.drag([50, 50], [60, 70]);
    expect(t.sel()).toEqual(["a"]);
    expect([t.get("a").x, t.get("a").y, t.get("b").x]).toEqual([10, 20, 300]);
  });

  it("drags the whole selection when a selected element is grabbed", () => {
    const t = setup([note("a", 0, 0), note("b", 300, 0)], { selected: ["a", "b"] });
    t.drag([50, 50], [55, 50]);
    expect([t.get("a").x, t.get("b").x]).toEqual([5, 305]);
  });

  it("shift-click on a selected element without moving deselects it; a drag of 4 px moves everything and keeps it", () => {
    const t = setup([note("a", 0, 0), note("b", 300, 0)], { selected: ["a", "b"] });
    t.drag([50, 50], [52, 51], { shiftKey: true });
    expect(t.sel()).toEqual(["b"]);
    expect(t.get("a").x).toBe(0);
    const u = setup([note("a", 0, 0), note("b", 300, 0)], { selected: ["a", "b"] });
    u.drag([50, 50], [54, 50], { shiftKey: true });
    expect(u.sel()).toEqual(["a", "b"]);
    expect([u.get("a").x, u.get("b").x]).toEqual([4, 304]);
  });

  it("shift-click on an unselected element adds it and drags the lot", () => {
    const t = setup([note("a", 0, 0), note("b", 300, 0)], { selected: ["b"] });
    t.drag([50, 50], [60, 50], { shiftKey: true });
    expect(t.sel()).toEqual(["a", "b"]);
    expect([t.get("a").x, t.get("b").x]).toEqual([10, 310]);
  });

  it("a press on empty canvas clears the selection and draws a rubber band", () => {
    const t = setup([note("a", 100, 100), note("b", 400, 400)], { selected: ["b"] });
    t.r.pointerDown(t.ev(50, 50));
    expect(t.sel()).toEqual([]);
    t.r.pointerMove(t.ev(150, 150));
    expect(t.r.band.getSelectionRect()).toEqual({ x: 50, y: 50, width: 100, height: 100 });
    t.r.pointerUp(t.ev(150, 150));
    expect(t.sel()).toEqual(["a"]);
  });

  it("a cancelled rubber band changes nothing", () => {
    const t = setup([note("a", 100, 100)]);
    t.r.pointerDown(t.ev(50, 50));
    t.r.pointerMove(t.ev(150, 150));
    t.r.pointerCancel(t.ev(150, 150));
    expect(t.sel()).toEqual([]);
  });
});

describe("handles", () => {
  it("a press just outside a selected image's corner resizes it, even over another element", () => {
    const t = setup([image("img", 100, 100, 200, 100), note("other", 300, 200, 100, 100, { zIndex: 5 })], { selected: ["img"] });
    t.r.pointerDown(t.ev(310, 210));
    expect(t.r.state).toBe("resizing");
    t.r.pointerMove(t.ev(410, 210));
    t.r.pointerUp(t.ev(410, 210));
    expect(t.get("img")).toMatchObject({ width: 300, height: 150 });
  });

  it("on a read-only board handles neither react to presses nor show a cursor", () => {
    const t = setup([image("img", 100, 100, 200, 100)], { selected: ["img"], readOnly: true });
    t.r.pointerMove(t.ev(300, 200));
    expect(t.s.cursor).toBe("default");
    t.drag([300, 200], [400, 200]);
    expect(t.get("img")).toMatchObject({ x: 100, width: 200 });
    expect(t.r.findResizeHandle({ x: 300, y: 200 }, null)).toBeNull();
  });

  it("in read-only mode a click selects but never drags", () => {
    const t = setup([note("a", 0, 0)], { readOnly: true });
    t.drag([50, 50], [80, 80]);
    expect(t.sel()).toEqual(["a"]);
    expect(t.get("a").x).toBe(0);
  });

  it("rotates the single selected image by its handle, in 15-degree steps with Shift", () => {
    const t = setup([image("img", 0, 0, 100, 100)], { selected: ["img"] });
    t.r.pointerMove(t.ev(50, -30));
    expect(t.s.cursor).toBe("alias");
    t.r.pointerDown(t.ev(50, -30));
    expect(t.r.state).toBe("rotating");
    t.r.pointerMove(t.ev(130, 40, { shiftKey: true }));
    t.r.pointerUp(t.ev(130, 40));
    expect(t.get("img").rotation).toBe(90);
  });

  it("shows the resize cursor over a handle and move while dragging", () => {
    const t = setup([note("a", 0, 0, 200, 100)], { selected: ["a"] });
    t.r.pointerMove(t.ev(200, 100));
    expect(t.s.cursor).toBe("nwse-resize");
    t.r.pointerDown(t.ev(100, 50));
    t.r.pointerMove(t.ev(110, 50));
    expect(t.s.cursor).toBe("move");
  });
});

describe("other presses", () => {
  it("right-clicking an unselected element adds it to the selection and opens its menu", () => {
    const t = setup([note("a", 0, 0), note("b", 200, 0), note("c", 400, 0)], { selected: ["a", "b"] });
    t.r.pointerDown(t.ev(450, 50, { button: 2 }));
    expect(t.sel()).toEqual(["a", "b", "c"]);
    expect(t.s.menus).toEqual(["c"]);
  });

  it("middle button and Shift+Alt pan the view", () => {
    const t = setup([note("a", 0, 0)]);
    t.drag([50, 50], [70, 60], { button: 1 });
    t.drag([50, 50], [40, 50], { shiftKey: true, altKey: true });
    expect(t.s.pans).toEqual([
      [20, 10],
      [-10, 0],
    ]);
    expect(t.get("a").x).toBe(0);
  });

  it("a long press with a finger opens the element's menu; moving 9 px first cancels it", () => {
    const t = setup([note("a", 0, 0)]);
    t.r.pointerDown(t.ev(50, 50, { pointerType: "touch" }));
    vi.advanceTimersByTime(500);
    expect(t.s.menus).toEqual(["a"]);
    const u = setup([note("a", 0, 0)]);
    u.r.pointerDown(u.ev(50, 50, { pointerType: "touch" }));
    u.r.pointerMove(u.ev(59, 50, { pointerType: "touch" }));
    vi.advanceTimersByTime(600);
    expect(u.s.menus).toEqual([]);
  });

  it("pressing on the only selected note and waiting starts editing; dragging it does not", () => {
    const t = setup([note("a", 0, 0)], { selected: ["a"] });
    t.r.pointerDown(t.ev(50, 50));
    t.r.pointerUp(t.ev(50, 50));
    vi.advanceTimersByTime(300);
    expect(t.s.edits).toEqual(["a"]);
    const u = setup([note("a", 0, 0)], { selected: ["a"] });
    u.r.pointerDown(u.ev(50, 50));
    u.r.pointerMove(u.ev(70, 50));
    vi.advanceTimersByTime(300);
    expect(u.s.edits).toEqual([]);
    expect(u.get("a").x).toBe(20);
  });
});

describe("columns", () => {
  // A column at (0, 0) 400 x 600 holding one image child; a free note beside it.
  const board = () => [
    column("col", 0, 0, 400, 600, ["pic"], { zIndex: 1 }),
    image("pic", 16, 60, 200, 100, { parentColumn: "col", zIndex: 2 }),
    note("free", 600, 0, 100, 100, { zIndex: 3 }),
  ];

  it("a drag over a column shows it as the drop target and drops into it on release", () => {
    const t = setup(board());
    t.r.pointerDown(t.ev(650, 50));
    t.r.pointerMove(t.ev(200, 400));
    expect(t.r.dropTarget()?.id).toBe("col");
    t.r.pointerMove(t.ev(200, 700));
    expect(t.r.dropTarget()).toBeNull();
    t.r.pointerMove(t.ev(200, 400));
    t.r.pointerUp(t.ev(200, 400));
    expect(t.r.dropTarget()).toBeNull();
    expect((t.get("col") as ColumnElement).children).toContain("free");
  });

  it("a selection holding a column drops into no column", () => {
    const t = setup([...board(), column("col2", 600, 200, 100, 100, [], { zIndex: 4 })], { selected: ["col2", "free"] });
    t.r.pointerDown(t.ev(650, 250));
    t.r.pointerMove(t.ev(200, 400));
    expect(t.r.dropTarget()).toBeNull();
    t.r.pointerUp(t.ev(200, 400));
    expect((t.get("col") as ColumnElement).children).toEqual(["pic"]);
  });

  it("a press on an image child's detach badge takes it out of its column where it is", () => {
    const t = setup(board());
    // The badge's press zone is centred 12 units in from the top-right corner.
    t.r.pointerMove(t.ev(204, 72));
    expect(t.r.detachBadgeHover()?.id).toBe("pic");
    expect(t.s.cursor).toBe("pointer");
    t.r.pointerDown(t.ev(204, 72));
    expect((t.get("col") as ColumnElement).children).toEqual([]);
    expect(t.get("pic")).toMatchObject({ x: 16, y: 60 });
    expect((t.get("pic") as { parentColumn?: string }).parentColumn).toBeUndefined();
    expect(t.r.state).toBe("idle");
  });

  it("on a read-only board the detach badge neither shows nor reacts", () => {
    const t = setup(board(), { readOnly: true });
    t.r.pointerMove(t.ev(204, 72));
    expect(t.r.detachBadgeHover()).toBeNull();
    t.r.pointerDown(t.ev(204, 72));
    t.r.pointerUp(t.ev(204, 72));
    expect((t.get("col") as ColumnElement).children).toEqual(["pic"]);
  });
});
