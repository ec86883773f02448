import { describe, expect, it } from "vitest";
import { gridLabel, itemCountLabel, zoomLabels } from "./footerLabels";

describe("footer labels", () => {
  it.each([
    [1, 0, "1 item"],
    [0, 0, "0 items"],
    [5, 0, "5 items"],
    [5, 2, "2 of 5 items"],
  ])("%d elements with %d selected read %s", (n, k, text) => expect(itemCountLabel(n, k)).toBe(text));

  it("grid label", () => {
    expect(gridLabel(true, 20)).toBe("Grid: 20px");
    expect(gridLabel(false, 20)).toBe("Grid: off");
  });

  it("zoom labels round the percentage and say when a button has nothing to do", () => {
    const z = zoomLabels(0.1234, false, false);
    expect(z.fit).toEqual({ label: "Fit view to content (current zoom: 12%)", tooltip: "Fit to content", disabled: false });
    expect(z.zoomIn).toBe("Zoom in (current: 12%)");
    const done = zoomLabels(1, true, true);
    expect(done.fit).toEqual({ label: "View is already fitted to content", tooltip: "Already fitted", disabled: true });
    expect(done.reset).toEqual({ label: "View is already at origin", tooltip: "Already at origin", disabled: true });
  });
});
