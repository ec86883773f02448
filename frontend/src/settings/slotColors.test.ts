import { describe, expect, it } from "vitest";
import { slotFromPickedColor } from "./slotColors";

describe("picked slot colours", () => {
  it.each([
    ["#ffffff", "#000"],
    ["#f2dd9d", "#000"],
    // Either side of the 0.179 luminance where black and white text read equally well.
    ["#767676", "#000"],
    ["#757575", "#fff"],
    ["#000000", "#fff"],
    ["#fff", "#000"],
  ])("text on %s is %s", (background, text) => {
    const slot = slotFromPickedColor({ background: "#123456", backgroundStrong: "#111111", border: "#222222", accent: "#333333", text: "#fff" }, background);
    expect(slot).toMatchObject({ background, text, border: "#222222" });
  });
});
