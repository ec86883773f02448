import { useEffect, useState } from "react";

// Rows are drawn only around the visible part of the tree: a folder list of
// thousands of boards would otherwise take hundreds of milliseconds to draw.
export const ROW_HEIGHT = 32;
const OVERSCAN = 12;

/** The rows [first, last) of a list of `count` rows to draw in the scroller; all of them unless `windowed`. */
export function useVisibleRange(scroller: React.RefObject<HTMLElement | null>, count: number, windowed: boolean): [number, number] {
  const [view, setView] = useState<{ top: number; height: number }>({ top: 0, height: 0 });
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
    el.addEventListener("scroll", measure, { passive: true });
    // The observer reports the first size after layout; reading it here
    // would force a layout of the whole page in the middle of the commit.
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    if (observer) observer.observe(el);
    else measure();
    return () => {
      el.removeEventListener("scroll", measure);
      observer?.disconnect();
    };
  }, [scroller]);
  if (!windowed) return [0, count];
  // Before the first layout (and where nothing is laid out) the window's
  // height stands in for the list's.
  const height = view.height > 0 ? view.height : window.innerHeight;
  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(count, Math.ceil((view.top + height) / ROW_HEIGHT) + OVERSCAN);
  return [first, last];
}
