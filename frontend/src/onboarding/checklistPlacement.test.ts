import { describe, expect, it } from "vitest";
import { checklistDocks, placeChecklist, type Box } from "./checklistPlacement";

// An 800 x 600 window: a 240 px sidebar, a 48 px header, the board area below.
const content: Box = { left: 240, top: 48, width: 560, height: 552 };
const footer: Box = { left: 530, top: 556, width: 258, height: 32 };
const footerObstacle = footer;
const panel = { width: 256, height: 190 };
const pill = { width: 90, height: 28 };
const docks = checklistDocks(content, footer, 600);
const place = (obstacles: Box[], expanded = true) =>
  placeChecklist({ docks, expanded, panel, pill, obstacles: [footerObstacle, ...obstacles], area: content, windowHeight: 600 });

describe("where the getting-started panel goes", () => {
  it("tries above the footer first, then the board area's lower left corner", () => {
    expect(docks).toEqual([
      { left: 256, bottom: 60 },
      { left: 256, bottom: 16 },
    ]);
  });

  it.each<[string, Box[], boolean, ReturnType<typeof place>]>([
    ["nothing in the way: the list above the footer", [], true, { left: 256, bottom: 60, compact: false }],
    // The welcome card in the middle of the board area reaches down to y 390 or 420.
    ["the welcome card in the way: the list moves down beside the footer", [{ left: 310, top: 230, width: 420, height: 160 }], true, { left: 256, bottom: 16, compact: false }],
    [
      "the welcome card and the empty-board prompt both in the way: only the pill",
      [
        { left: 310, top: 240, width: 420, height: 180 },
        { left: 420, top: 430, width: 200, height: 98 },
      ],
      true,
      { left: 256, bottom: 60, compact: true },
    ],
    ["a footer as wide as the board area and the welcome card: only the pill", [{ left: 250, top: 556, width: 540, height: 32 }, { left: 310, top: 240, width: 420, height: 180 }], true, { left: 256, bottom: 60, compact: true }],
    ["a collapsed list is a pill wherever the pill fits", [{ left: 250, top: 500, width: 100, height: 50 }], false, { left: 256, bottom: 16, compact: false }],
    ["no room even for the pill: it waits", [{ left: 240, top: 300, width: 560, height: 300 }], true, null],
  ])("%s", (_name, obstacles, expanded, expected) => {
    expect(place(obstacles, expanded)).toEqual(expected);
  });

  it("never leaves the board area: a short window shows the pill", () => {
    const short: Box = { left: 240, top: 48, width: 560, height: 200 };
    expect(placeChecklist({ docks: checklistDocks(short, null, 248), expanded: true, panel, pill, obstacles: [], area: short, windowHeight: 248 })).toEqual({
      left: 256,
      bottom: 16,
      compact: true,
    });
  });
});
