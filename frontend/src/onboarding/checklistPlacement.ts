// Where the getting-started panel goes: in the lower left of the board area,
// clear of every control it could cover (the welcome card, the empty-board
// prompt, the canvas footer). When its full list does not fit anywhere clear,
// it shows as its small pill; when not even that fits, it waits.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

/** A place for the panel: `left` from the window's left, `bottom` from the window's bottom. */
export interface Dock {
  left: number;
  bottom: number;
}

export interface Placement extends Dock {
  /** Shown as the pill although the list is open: there is no room for it. */
  compact: boolean;
}

export const PANEL_GAP = 16;

function overlaps(a: Box, b: Box): boolean {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;
}

/**
 * The docks to try, best first: 16 px right of the content column's left
 * edge and 16 px above its bottom (the footer keeps to the right, so in a
 * wide window the two sit side by side), then the same left edge 16 px above
 * the footer.
 */
export function checklistDocks(content: Box | null, footer: Box | null, windowHeight: number): Dock[] {
  const left = (content?.left ?? 0) + PANEL_GAP;
  const bottom = content ? Math.max(PANEL_GAP, windowHeight - (content.top + content.height) + PANEL_GAP) : PANEL_GAP;
  const docks: Dock[] = [{ left, bottom }];
  if (footer) {
    const above = windowHeight - footer.top + PANEL_GAP;
    if (above !== bottom) docks.push({ left, bottom: above });
  }
  return docks;
}

/**
 * The first dock where the panel, or failing that its pill, stays inside
 * `area` and covers none of `obstacles`: low on the board and small rather
 * than higher up over the board; null when nothing fits.
 */
export function placeChecklist(opts: {
  docks: readonly Dock[];
  expanded: boolean;
  panel: Size;
  pill: Size;
  obstacles: readonly Box[];
  area: Box;
  windowHeight: number;
}): Placement | null {
  const fits = (dock: Dock, size: Size) => {
    const box = { left: dock.left, top: opts.windowHeight - dock.bottom - size.height, width: size.width, height: size.height };
    const inside =
      box.left >= opts.area.left && box.top >= opts.area.top && box.left + box.width <= opts.area.left + opts.area.width && box.top + box.height <= opts.area.top + opts.area.height;
    return inside && !opts.obstacles.some((o) => o.width > 0 && o.height > 0 && overlaps(box, o));
  };
  for (const dock of opts.docks) {
    if (opts.expanded && fits(dock, opts.panel)) return { ...dock, compact: false };
    if (fits(dock, opts.pill)) return { ...dock, compact: opts.expanded };
  }
  return null;
}
