import { describe, expect, it } from "vitest";
import { PICTURE_BURST_MS, PictureBurst } from "./pictureBurst";

type Step = ["arrive", number] | ["drawn", number];

describe("PictureBurst", () => {
  // Each case: what happened, then the times at which frames may draw shadows (true) or not (false).
  const cases: { name: string; steps: Step[]; shadows: [number, boolean][] }[] = [
    { name: "a picture arriving alone keeps its shadow", steps: [["arrive", 1000], ["drawn", 1005]], shadows: [[1000, true], [1005, true]] },
    {
      name: "pictures arriving close together draw without shadows until a while after the last",
      steps: [["arrive", 1000], ["drawn", 1004], ["arrive", 1020], ["drawn", 1024], ["arrive", 1040]],
      shadows: [[1000, true], [1020, false], [1040 + PICTURE_BURST_MS - 1, false], [1040 + PICTURE_BURST_MS, true]],
    },
    {
      // The board opening with hundreds of thumbnails: each frame takes longer than the gap that ends a burst.
      name: "pictures queued behind a slow frame are a burst",
      steps: [["arrive", 1000], ["drawn", 1400], ["arrive", 1410]],
      shadows: [[1410, false], [1410 + PICTURE_BURST_MS, true]],
    },
    {
      name: "pictures far apart each keep their shadows",
      steps: [["arrive", 1000], ["drawn", 1005], ["arrive", 1005 + PICTURE_BURST_MS], ["drawn", 1160], ["arrive", 1400]],
      shadows: [[1005 + PICTURE_BURST_MS, true], [1400, true]],
    },
  ];

  it.each(cases)("$name", ({ steps, shadows }) => {
    const burst = new PictureBurst();
    const answers: [number, boolean][] = [];
    const asked = [...shadows];
    for (const [what, at] of steps) {
      while (asked.length > 0 && asked[0][0] < at) {
        const [t] = asked.shift()!;
        answers.push([t, burst.shadowsAt(t)]);
      }
      if (what === "arrive") burst.arrived(at);
      else burst.drawn(at);
      while (asked.length > 0 && asked[0][0] === at) {
        const [t] = asked.shift()!;
        answers.push([t, burst.shadowsAt(t)]);
      }
    }
    for (const [t] of asked) answers.push([t, burst.shadowsAt(t)]);
    expect(answers).toEqual(shadows);
  });
});
