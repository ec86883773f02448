import { useState } from "react";
import { DEFAULT_GUIDE_COLOR, DEFAULT_GUIDE_LINE_WIDTH, type GuideElement } from "../../model/guide";
import { DEFAULT_GUIDE_LINES, GUIDE_LINES } from "../../model/guideLines";
import { toggleGroup } from "./guide";

/** The pending lines, colour, thickness and opacity of a guide whose settings are open. */
export function useGuideLineStyle(guide: GuideElement) {
  const [lines, setLines] = useState<Set<string>>(() => new Set(guide.enabledLines));
  const [color, setColor] = useState(guide.lineColor);
  const [width, setWidth] = useState(guide.lineWidth);
  // Left out of the save until the slider is moved.
  const [opacity, setOpacity] = useState<number | undefined>(undefined);

  const toggleLine = (id: string) =>
    setLines((cur) => {
      const next = new Set(cur);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const toggleLineGroup = (group: string) => setLines((cur) => toggleGroup(cur, group));

  /** The built-in lines, colour and thickness; opacity and shape stay. */
  const reset = () => {
    setLines(new Set(DEFAULT_GUIDE_LINES));
    setColor(DEFAULT_GUIDE_COLOR);
    setWidth(DEFAULT_GUIDE_LINE_WIDTH);
  };

  return {
    lines,
    color,
    width,
    opacity,
    /** The opacity the slider shows: the pending one, else the guide's own. */
    shownOpacity: opacity ?? (typeof guide.opacity === "number" ? guide.opacity : 1),
    enabledCount: GUIDE_LINES.filter((l) => lines.has(l.id)).length,
    setColor,
    setWidth,
    setOpacity,
    toggleLine,
    toggleLineGroup,
    reset,
  };
}

export type GuideLineStyle = ReturnType<typeof useGuideLineStyle>;
