import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyElementUpdate, type Element, type ElementPatch } from "../../model";
import { note } from "../test/fixtures";
import { PointerButtons, type PointerPhase, type PointerStep } from "./buttons";
import { PointerRouter, type PointerInput, type RouterHost } from "./router";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

type Raw = [phase: PointerPhase, button: number, buttons: number];

describe("presses and releases read from the held buttons", () => {
  it.each<[string, Raw[], PointerStep[][]]>([
    ["a plain click is one press and one release", [["down", 0, 1], ["move", -1, 1], ["up", 0, 0]], [[{ phase: "down", button: 0 }], [{ phase: "move", button: -1 }], [{ phase: "up", button: 0 }]]],
    [
      "a left press while the right button is held arrives as a move and becomes a press",
      [["down", 2, 2], ["move", -1, 3], ["move", -1, 2]],
      [
        [{ phase: "down", button: 2 }],
        [{ phase: "down", button: 0 }, { phase: "move", button: -1 }],
        [{ phase: "up", button: 0 }, { phase: "move", button: -1 }],
      ],
    ],
    [
      "a release lost before the next move is taken from the move; the late pointerup is not a second release",
      [["down", 0, 1], ["move", -1, 0], ["up", 0, 0]],
      [[{ phase: "down", button: 0 }], [{ phase: "up", button: 0 }, { phase: "move", button: -1 }], []],
    ],
    [
      "a second right click while the first one's release is still missing presses again",
      [["down", 2, 2], ["move", -1, 2], ["move", 2, 2], ["move", 0, 2]],
      [[{ phase: "down", button: 2 }], [{ phase: "move", button: -1 }], [{ phase: "down", button: 2 }, { phase: "move", button: -1 }], [{ phase: "move", button: -1 }]],
    ],
    ["a pointer first seen moving with a button down presses nothing", [["move", -1, 1], ["move", -1, 1]], [[{ phase: "move", button: -1 }], [{ phase: "move", button: -1 }]]],
    ["a cancel is passed on as it came", [["down", 0, 1], ["cancel", 0, 0]], [[{ phase: "down", button: 0 }], [{ phase: "cancel", button: 0 }]]],
    [
      "a middle press swapped for a left one in one move releases before it presses",
      [["down", 1, 4], ["move", -1, 1]],
      [[{ phase: "down", button: 1 }], [{ phase: "up", button: 1 }, { phase: "down", button: 0 }, { phase: "move", button: -1 }]],
    ],
  ])("%s", (_name, raw, expected) => {
    const b = new PointerButtons();
    expect(raw.map(([phase, button, buttons]) => b.next(phase, { pointerId: 1, button, buttons }))).toEqual(expected);
  });

  it("a pointer that left is learnt again when it comes back", () => {
    const b = new PointerButtons();
    b.next("down", { pointerId: 1, button: 2, buttons: 2 });
    b.forget(1);
    expect(b.next("move", { pointerId: 1, button: -1, buttons: 2 })).toEqual([{ phase: "move", button: -1 }]);
    expect(b.next("move", { pointerId: 1, button: -1, buttons: 3 })[0]).toEqual({ phase: "down", button: 0 });
  });
});

/** The canvas's wiring in small: raw events through the button reader into the router. Screen and board coincide. */
function canvas(elements: Element[]) {
  const s = { elements, selected: new Set<string>() as ReadonlySet<string>, menus: [] as (string | null)[], captured: new Set<number>() };
  const host: RouterHost = {
    getElements: () => s.elements,
    getSelectedIds: () => s.selected,
    updateElements(patches: ReadonlyMap<string, ElementPatch>) {
      s.elements = s.elements.map((e) => (patches.has(e.id) ? applyElementUpdate(e, patches.get(e.id)!) : e));
    },
    getGrid: () => ({ enabled: false, size: 20 }),
    getZoom: () => 1,
    toBoard: (x, y) => ({ x, y }),
    selectElements: (ids) => void (s.selected = new Set(ids)),
    toggleSelection: () => {},
    deselectElement: () => {},
    deselectAll: () => void (s.selected = new Set()),
    isReadOnly: () => false,
    isSpaceHeld: () => false,
    panBy: () => {},
    flushViewport: () => {},
    setMousePosition: () => {},
    requestRender: () => {},
    setCursor: () => {},
    capture: (id) => void s.captured.add(id),
    release: (id) => void s.captured.delete(id),
    openContextMenu: (t) => void s.menus.push(t?.id ?? null),
  };
  const router = new PointerRouter(host);
  const buttons = new PointerButtons();
  const feed = (phase: PointerPhase, x: number, y: number, button: number, held: number) => {
    for (const st of buttons.next(phase, { pointerId: 1, button, buttons: held })) {
      const ev: PointerInput = { pointerId: 1, clientX: x, clientY: y, button: st.button, buttons: held, shiftKey: false, altKey: false, pointerType: "mouse" };
      if (st.phase === "down") router.pointerDown(ev);
      else if (st.phase === "move") router.pointerMove(ev);
      else if (st.phase === "up") router.pointerUp(ev);
      else router.pointerCancel(ev);
    }
  };
  const at = (id: string) => s.elements.find((e) => e.id === id)!;
  return { s, router, feed, at };
}

describe("the canvas after a right click whose release was lost", () => {
  it("a normal click still selects, and a drag still moves", () => {
    const t = canvas([note("a", 0, 0), note("b", 300, 0)]);
    t.feed("down", 350, 50, 0, 1);
    t.feed("up", 350, 50, 0, 0);
    expect([...t.s.selected]).toEqual(["b"]);
    t.feed("down", 50, 50, 0, 1);
    t.feed("move", 70, 60, -1, 1);
    t.feed("up", 70, 60, 0, 0);
    expect([t.at("a").x, t.at("a").y]).toEqual([20, 10]);
    expect(t.router.state).toBe("idle");
  });

  it("left presses that arrive as moves still select, drag and end, and the menu kept no capture", () => {
    const t = canvas([note("a", 0, 0), note("b", 300, 0)]);
    t.feed("down", 50, 50, 2, 2);
    expect(t.s.menus).toEqual(["a"]);
    expect([...t.s.captured]).toEqual([]);
    // The right button's pointerup never comes; the page goes on seeing it held.
    t.feed("move", 350, 50, -1, 3);
    expect([...t.s.selected]).toEqual(["b"]);
    expect(t.router.state).toBe("dragging");
    t.feed("move", 360, 70, -1, 3);
    t.feed("move", 360, 70, -1, 2);
    expect([t.at("b").x, t.at("b").y]).toEqual([310, 20]);
    expect(t.router.state).toBe("idle");
    expect([...t.s.captured]).toEqual([]);
    // Empty canvas: a rubber band from a chorded press selects what it covers.
    t.feed("move", -10, -10, -1, 3);
    t.feed("move", 120, 120, -1, 3);
    t.feed("move", 120, 120, -1, 2);
    expect([...t.s.selected]).toEqual(["a"]);
  });

  it("a drag whose pointerup was lost ends at the first move without its button, where the pointer last dragged it", () => {
    const t = canvas([note("a", 0, 0)]);
    t.feed("down", 50, 50, 0, 1);
    t.feed("move", 60, 50, -1, 1);
    t.feed("move", 200, 200, -1, 0);
    t.feed("move", 300, 300, -1, 0);
    expect(t.router.state).toBe("idle");
    expect([t.at("a").x, t.at("a").y]).toEqual([10, 0]);
  });
});

describe("the router alone", () => {
  it.each<[string, number, number, number]>([
    ["a drag ends when its left button is no longer held", 0, 0, 10],
    ["a drag goes on while its button is held with another", 0, 3, 150],
  ])("%s", (_name, button, heldOnMove, expectedX) => {
    const t = canvas([note("a", 0, 0)]);
    const ev = (x: number, held: number): PointerInput => ({ pointerId: 1, clientX: x, clientY: 50, button, buttons: held, shiftKey: false, altKey: false, pointerType: "mouse" });
    t.router.pointerDown(ev(50, 1));
    t.router.pointerMove(ev(60, 1));
    t.router.pointerMove(ev(200, heldOnMove));
    expect(t.at("a").x).toBe(expectedX);
  });

  it("a right press during a drag opens its menu and leaves the drag to its own button", () => {
    const t = canvas([note("a", 0, 0), note("b", 300, 0)]);
    const ev = (x: number, button: number, held: number): PointerInput => ({ pointerId: 1, clientX: x, clientY: 50, button, buttons: held, shiftKey: false, altKey: false, pointerType: "mouse" });
    t.router.pointerDown(ev(50, 0, 1));
    t.router.pointerDown(ev(60, 2, 3));
    t.router.pointerMove(ev(80, -1, 3));
    expect(t.at("a").x).toBe(30);
    t.router.pointerMove(ev(90, -1, 2));
    expect(t.router.state).toBe("idle");
    expect(t.at("a").x).toBe(30);
  });

  it("a long press that opens a menu lets go of the pointer", () => {
    const t = canvas([note("a", 0, 0)]);
    t.router.pointerDown({ pointerId: 7, clientX: 50, clientY: 50, button: 0, buttons: 1, shiftKey: false, altKey: false, pointerType: "touch" });
    expect([...t.s.captured]).toEqual([7]);
    vi.advanceTimersByTime(500);
    expect(t.s.menus).toEqual(["a"]);
    expect([...t.s.captured]).toEqual([]);
  });
});
