import { describe, expect, it } from "vitest";
import type { Element } from "../../model";
import { elementBounds } from "../elementGeometry";
import { rectsTouch } from "../../geometry/geometry";
import { freeConnector, image, note, swatch } from "../test/fixtures";
import { elementsTouching } from "./cullIndex";
import { exposedStrips } from "./sceneLayer";

describe("strips a pan uncovers", () => {
  it.each([
    [25, 0, [{ x: 0, y: 0, width: 25, height: 100 }]],
    [-25, 0, [{ x: 175, y: 0, width: 25, height: 100 }]],
    [0, 8, [{ x: 0, y: 0, width: 200, height: 8 }]],
    [0, -8, [{ x: 0, y: 92, width: 200, height: 8 }]],
    [25, -8, [{ x: 0, y: 0, width: 25, height: 100 }, { x: 25, y: 92, width: 175, height: 8 }]],
    [-25, 8, [{ x: 175, y: 0, width: 25, height: 100 }, { x: 0, y: 0, width: 175, height: 8 }]],
    [0, 0, []],
  ])("a move by (%d, %d) on 200 x 100 pixels", (dx, dy, strips) => expect(exposedStrips(dx, dy, 200, 100)).toEqual(strips));
});

describe("culling through the grid index", () => {
  // A board spread over many cells, with huge, turned and titled elements and a free connector.
  const board: Element[] = [];
  for (let i = 0; i < 300; i++) {
    const x = ((i * 7919) % 6000) - 3000;
    const y = ((i * 104729) % 4000) - 2000;
    board.push(i % 3 === 0 ? image(`i${i}`, x, y, 120, 80, { rotation: i % 9 === 0 ? 30 : 0, title: i % 4 === 0 ? "t" : undefined }) : i % 3 === 1 ? note(`n${i}`, x, y) : swatch(`s${i}`, x, y));
  }
  board.push(note("huge", -50_000, -50_000, 100_000, 100_000));
  board.push(freeConnector("c", [10, 10], [900, 700]));
  const lookup = (id: string) => board.find((e) => e.id === id);

  it.each([
    { x: -400, y: -300, width: 800, height: 600 },
    { x: 2000, y: 1000, width: 37, height: 2000 },
    { x: -3100, y: -2100, width: 6200, height: 4200 },
    { x: 40_000, y: 40_000, width: 10, height: 10 },
  ])("finds exactly what a walk over the list finds, in the same order ($x, $y)", (area) => {
    const walked = board.filter((e) => {
      const b = elementBounds(e, lookup);
      return b === null || rectsTouch(b, area);
    });
    expect(elementsTouching(board, area, lookup)).toEqual(walked);
  });
});
