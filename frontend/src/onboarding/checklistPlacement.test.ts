import { describe, expect, it } from "vitest";
import { checklistDocks, placeChecklist, type Box } from "./checklistPlacement";

// An 800 x 600 window: a 240 px sidebar, a 48 px header, the board area below
// it, the canvas footer in its lower right corner.
const content: Box = { left: 240, top: 48, width: 560, height: 552 };
const wideFooter: Box = { left: 448, top: 556, width: 340, height: 32 };
const narrowFooter: Box = { left: 530, top: 556, width: 258, height: 32 };
const welcomeCard: Box = { left: 310, top: 233, width: 420, height: 190 };
const panel = { width: 256, height: 190 };
const pill = { width: 90, height: 28 };
const docks = checklistDocks(content, wideFooter, 600);
const place = (obstacles: Box[], expanded = true) => placeChecklist({ docks, expanded, panel, pill, obstacles, area: content, windowHeight: 600 });

describe("where the getting-started panel goes", () => {
  it("tries the board area's lower left corner first, then above the footer", () => {
    expect(docks).toEqual([
      { left: 256, bottom: 16 },
      { left: 256, bottom: 60 },
    ]);
  });

  it("a maximised window has room for the list beside the footer", () => {
    const big: Box = { left: 240, top: 56, width: 1680, height: 1024 };
    const footer: Box = { left: 1450, top: 1036, width: 458, height: 32 };
    expect(placeChecklist({ docks: checklistDocks(big, footer, 1080), expanded: true, panel, pill, obstacles: [footer], area: big, windowHeight: 1080 })).toEqual({
      left: 256,
      bottom: 16,
      compact: false,
    });
  });

  it.each<[string, Box[], boolean, ReturnType<typeof place>]>([
    ["a footer that leaves room: the list in the corner", [narrowFooter], true, { left: 256, bottom: 16, compact: false }],
    ["a footer reaching under the list: the pill in the corner, not the list over the board", [wideFooter], true, { left: 256, bottom: 16, compact: true }],
    ["the welcome card reaching down to the list: the pill", [narrowFooter, welcomeCard], true, { left: 256, bottom: 16, compact: true }],
    ["a footer as wide as the board area: the list above it", [{ left: 250, top: 556, width: 540, height: 32 }], true, { left: 256, bottom: 60, compact: false }],
    ["a collapsed list is a pill wherever the pill fits", [wideFooter], false, { left: 256, bottom: 16, compact: false }],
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
