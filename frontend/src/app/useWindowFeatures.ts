import { useCallback, useEffect, useMemo, useRef } from "react";
import { useAppStore } from "../boards/appStore";
import { buildShortcuts } from "../canvas/shortcuts/table";
import { useShortcuts } from "../canvas/shortcuts/useShortcuts";
import { compactBarElement } from "../window/compactBarRect";
import { trackClickThrough } from "../window/clickThroughTracking";
import type { PageRect } from "../window/windowCommands";
import { useWindowFlags, type WindowFlags } from "../window/windowFlags";
import { togglePinWindow, useWindowPinStore } from "../window/windowPinStore";
import { WindowShapeStream } from "../window/windowShapeStream";

const WINDOW_SHORTCUTS = new Set(["toggle-pin-window", "toggle-compact-mode"]);

/** Ctrl+Shift+P and Ctrl+Shift+M, with or without a board, also in text fields. */
function useWindowShortcuts(): void {
  const table = useMemo(
    () =>
      buildShortcuts(
        {
          context: () => ({ editable: false, selectedCount: 0, selectedKinds: [], canUndo: false, canRedo: false, hasElementClipboard: false, dialogOpen: false, arrangeableSelection: false }),
          togglePinWindow: () => togglePinWindow(),
          toggleCompactMode: () => useAppStore.getState().toggleCompactMode(),
        },
        { desktop: true },
      ).filter((record) => WINDOW_SHORTCUTS.has(record.id)),
    [],
  );
  useShortcuts(table);
}

/** The attribute the stylesheet makes the page transparent by. */
function useSeeThroughAttribute(on: boolean): void {
  useEffect(() => {
    const root = document.documentElement;
    root.toggleAttribute("data-see-through", on);
    return () => root.removeAttribute("data-see-through");
  }, [on]);
}

/** Shape see-through: the canvas's rectangles go to the window shape; when it ends, the whole window comes back. */
function useWindowShape(active: boolean): (rects: PageRect[], canvasRect: DOMRect) => void {
  const stream = useRef<WindowShapeStream | null>(null);
  stream.current ??= new WindowShapeStream();
  const activeRef = useRef(active);
  activeRef.current = active;

  useEffect(() => {
    const s = stream.current!;
    if (!active) {
      // Also at the page's start: whatever shape an earlier page left goes.
      s.stop();
      return;
    }
    // The bar and the overlays are part of the shape: when the bar grows (a
    // button appears) or an overlay shows, the shape must follow even if the
    // canvas does not draw again.
    const bar = compactBarElement();
    const resized = bar && typeof ResizeObserver !== "undefined" ? new ResizeObserver(() => s.refresh()) : null;
    if (bar) resized?.observe(bar);
    // Notifications, tooltips, menus and dialogs come and go, and slide in and out, without a canvas frame.
    const added = typeof MutationObserver !== "undefined" ? new MutationObserver(() => s.refresh()) : null;
    added?.observe(document.body, { childList: true, subtree: true });
    const settled = () => s.refresh();
    document.addEventListener("transitionend", settled, true);
    document.addEventListener("animationend", settled, true);
    return () => {
      resized?.disconnect();
      added?.disconnect();
      document.removeEventListener("transitionend", settled, true);
      document.removeEventListener("animationend", settled, true);
    };
  }, [active]);

  return useCallback((rects, canvasRect) => {
    if (activeRef.current) stream.current!.report(rects, canvasRect);
  }, []);
}

/** Click-through follows its effective flag; a request that can no longer take effect is dropped. */
function useClickThrough(flags: WindowFlags): void {
  const requested = useWindowPinStore((s) => s.clickThrough);
  useEffect(() => {
    if (!flags.clickThroughEffective) return;
    return trackClickThrough();
  }, [flags.clickThroughEffective]);
  useEffect(() => {
    if (requested && !flags.seeThroughActive) useWindowPinStore.setState({ clickThrough: false });
  }, [requested, flags.seeThroughActive]);
}

export interface WindowFeatures {
  flags: WindowFlags;
  /** For the canvas: the visible rectangles after each frame in see-through mode. */
  onSeeThroughRects: (rects: PageRect[], canvasRect: DOMRect) => void;
}

/**
 * Pinning, compact layout, see-through and click-through for the application
 * component: checks once whether the window can be pinned (restoring a pin
 * kept from the last run), and keeps the window's shape and mouse handling
 * in step with the flags.
 */
export function useWindowFeatures(): WindowFeatures {
  const flags = useWindowFlags();
  useEffect(() => {
    void useWindowPinStore.getState().init();
  }, []);
  useSeeThroughAttribute(flags.transparentSeeThrough);
  useClickThrough(flags);
  const onSeeThroughRects = useWindowShape(flags.shapeSeeThrough);
  useWindowShortcuts();
  return { flags, onSeeThroughRects };
}
