import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import type { CanvasMode } from "../../host/boardHost";
import type { Element } from "../../model";
import { note } from "../test/fixtures";
import { Editor, type DomPointerEvent } from "./Editor";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  useBoardStore.getState().clearBoard();
  useBoardStore.getState().setCurrentBoard(null);
});

/** An editor over the real board store; the canvas has no size, so client points are board points. */
function setup(elements: Element[], mode: CanvasMode = "default") {
  const s = useBoardStore.getState();
  s.setCurrentBoard({ id: "b", name: "B" } as never);
  s.setElements(elements);
  s.setCanvasMode(mode);
  const canvas = document.createElement("canvas");
  const menus: (string | null)[] = [];
  const editor = new Editor({
    canvas: () => canvas,
    view: () => ({ zoom: 1, panX: 0, panY: 0 }),
    step: () => {},
    flushViewport: () => {},
    requestRender: () => {},
    requestInteractionFrame: () => {},
    openContextMenu: (target) => void menus.push(target?.id ?? null),
    showMenu: () => {},
    theme: () => "light",
  });
  const detach = editor.attach(canvas);
  const held = new Map<number, number>();
  const bit = (button: number) => [1, 4, 2][button] ?? 0;
  const send = (phase: "down" | "move" | "up", x: number, y: number, o: { button?: number; pointerType?: string; pointerId?: number } = {}) => {
    const pointerId = o.pointerId ?? 1;
    const button = o.button ?? (phase === "move" ? -1 : 0);
    const before = held.get(pointerId) ?? 0;
    const buttons = phase === "down" ? before | bit(button) : phase === "up" ? before & ~bit(button) : before;
    held.set(pointerId, buttons);
    const ev: DomPointerEvent = { pointerId, clientX: x, clientY: y, button, buttons, shiftKey: false, altKey: false, pointerType: o.pointerType ?? "mouse" };
    editor.pointer(phase, ev);
  };
  return { editor, send, menus, detach };
}

type Step = [phase: "down" | "move" | "up", x: number, y: number, options: { button?: number; pointerType?: string }, state: string];

describe("the tool tree follows the canvas mode", () => {
  it.each([
    ["default", "select.idle"],
    ["connector-drawing", "connector.idle"],
    ["pen-drawing", "pen.idle"],
  ] as const)("%s turns on %s", (mode, state) => {
    expect(setup([], mode).editor.state()).toBe(state);
  });

  it("changes tool when the mode changes, however it is changed", () => {
    const t = setup([]);
    useBoardStore.getState().togglePenMode();
    expect(t.editor.state()).toBe("pen.idle");
    useBoardStore.getState().setCanvasMode("connector-drawing");
    expect(t.editor.state()).toBe("connector.idle");
    useBoardStore.getState().setCanvasMode("default");
    expect(t.editor.state()).toBe("select.idle");
    t.detach();
  });
});

describe("events move each tool through its states", () => {
  const cases: [name: string, mode: CanvasMode, steps: Step[]][] = [
    [
      "select: a drag on empty canvas draws the rubber band",
      "default",
      [
        ["down", 500, 500, {}, "select.rubber-band"],
        ["move", 520, 520, {}, "select.rubber-band"],
        ["up", 520, 520, {}, "select.idle"],
      ],
    ],
    [
      "select: a drag on a note moves it",
      "default",
      [
        ["down", 50, 50, {}, "select.dragging"],
        ["move", 80, 80, {}, "select.dragging"],
        ["up", 80, 80, {}, "select.idle"],
      ],
    ],
    [
      "select: the middle button pans, even over a note",
      "default",
      [
        ["down", 50, 50, { button: 1 }, "select.panning"],
        ["move", 90, 50, {}, "select.panning"],
        ["up", 90, 50, { button: 1 }, "select.idle"],
      ],
    ],
    [
      "select: the right button opens a menu and starts nothing",
      "default",
      [["down", 50, 50, { button: 2 }, "select.idle"]],
    ],
    [
      "connector: the first press starts the line, the second ends it and the tool",
      "connector-drawing",
      [
        ["down", 300, 300, {}, "connector.pointing"],
        ["up", 300, 300, {}, "connector.pointing"],
        ["move", 400, 350, {}, "connector.pointing"],
        ["down", 400, 350, {}, "select.idle"],
      ],
    ],
    [
      "connector: the middle button still pans",
      "connector-drawing",
      [
        ["down", 300, 300, { button: 1 }, "connector.idle"],
        ["up", 300, 300, { button: 1 }, "connector.idle"],
      ],
    ],
    [
      "pen: a press draws until its release",
      "pen-drawing",
      [
        ["down", 300, 300, {}, "pen.drawing"],
        ["move", 340, 320, {}, "pen.drawing"],
        ["move", 380, 360, {}, "pen.drawing"],
        ["up", 380, 360, {}, "pen.idle"],
      ],
    ],
    [
      "pen: a finger does not draw",
      "pen-drawing",
      [
        ["down", 300, 300, { pointerType: "touch" }, "pen.idle"],
        ["up", 300, 300, { pointerType: "touch" }, "pen.idle"],
      ],
    ],
  ];

  it.each(cases)("%s", (_name, mode, steps) => {
    const t = setup([note("n", 0, 0)], mode);
    const seen = steps.map(([phase, x, y, o]) => {
      t.send(phase, x, y, o);
      return t.editor.state();
    });
    expect(seen).toEqual(steps.map((s) => s[4]));
    t.detach();
  });
});

describe("what the tools leave on the board", () => {
  it("the connector tool adds one line between its two presses", () => {
    const t = setup([], "connector-drawing");
    t.send("down", 300, 300);
    t.send("up", 300, 300);
    t.send("down", 400, 350);
    t.send("up", 400, 350);
    const lines = useBoardStore.getState().elements.filter((e) => e.type === "connector");
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatchObject({ startEndpoint: { kind: "free", x: 300, y: 300 }, endEndpoint: { kind: "free", x: 400, y: 350 } });
    expect(useBoardStore.getState().canvasMode).toBe("default");
    t.detach();
  });

  it("Escape drops a started line and keeps the connector tool on", () => {
    const t = setup([], "connector-drawing");
    t.send("down", 300, 300);
    t.send("up", 300, 300);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(t.editor.state()).toBe("connector.idle");
    expect(useBoardStore.getState().elements).toEqual([]);
    t.detach();
  });

  it("the pen adds one drawing per stroke and keeps the selection", () => {
    const t = setup([note("n", 0, 0)], "pen-drawing");
    useBoardStore.getState().selectElements(["n"]);
    t.send("down", 300, 300);
    t.send("move", 340, 320);
    t.send("up", 380, 360);
    const s = useBoardStore.getState();
    expect(s.elements.filter((e) => e.type === "drawing")).toHaveLength(1);
    expect([...s.selection.selectedIds]).toEqual(["n"]);
    t.detach();
  });

  it("a read-only board leaves the pen idle and adds nothing", () => {
    const t = setup([], "pen-drawing");
    useBoardStore.getState().setSharedBoardAccess({ accessLevel: "view", ownerEmail: null, readOnly: true });
    t.send("down", 300, 300);
    t.send("move", 340, 320);
    t.send("up", 340, 320);
    expect(t.editor.state()).toBe("pen.idle");
    expect(useBoardStore.getState().elements).toEqual([]);
    useBoardStore.getState().setSharedBoardAccess(null);
    t.detach();
  });
});
