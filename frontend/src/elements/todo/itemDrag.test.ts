import { describe, expect, it } from "vitest";
import { validateElement } from "../../model/element";
import { TodoItemDrag } from "./itemDrag";
import type { TodoElement } from "../../model/todo";

const measure = (t: string) => t.length * 8;
// Items of one line each: tops 12, 44, 76, 108 (height 24, 8 apart); centres 24, 56, 88, 120.
const todo = (n: number) =>
  validateElement({
    id: "t",
    type: "todo",
    x: 0,
    y: 0,
    width: 300,
    height: 200,
    rotation: 0,
    zIndex: 1,
    items: Array.from({ length: n }, (_, i) => ({ id: `i${i}`, text: `item ${i}`, completed: false })),
  }) as TodoElement;

describe("reordering items by drag", () => {
  it.each([
    ["down past one centre", 0, 40, 1, 1],
    ["down past two centres", 0, 70, 1, 2],
    ["not far enough down", 0, 31, 1, 0],
    ["up past one centre", 3, -40, 1, 2],
    ["up past all", 3, -100, 1, 0],
    ["screen travel at zoom 2 counts half in board units", 0, 70, 2, 1],
  ])("%s", (_, from, travel, zoom, target) => {
    const drag = new TodoItemDrag();
    drag.start(todo(4), from, 100, measure);
    drag.move(100 + travel, zoom);
    expect(drag.target()).toBe(target);
    const done = drag.end();
    expect(done).toEqual(target === from ? null : { todoId: "t", from, to: target });
    expect(drag.isDragging()).toBe(false);
  });

  it("never starts on a one-item to-do", () => {
    const drag = new TodoItemDrag();
    drag.start(todo(1), 0, 0, measure);
    expect(drag.isDragging()).toBe(false);
  });

  it("tints the dragged item and draws the landing line below a lower target or above a higher one", () => {
    const drag = new TodoItemDrag();
    drag.start(todo(4), 1, 0, measure);
    expect(drag.feedback()).toEqual({ todoId: "t", band: { x: 6, y: 44, width: 288, height: 24 }, line: null });
    drag.move(40, 1);
    expect(drag.feedback()?.line).toEqual({ y: 76 + 24 + 4, x1: 12, x2: 288 });
    drag.move(-40, 1);
    expect(drag.feedback()?.line).toEqual({ y: 12 - 4, x1: 12, x2: 288 });
    drag.cancel();
    expect(drag.feedback()).toBeNull();
  });
});
