import { useEffect, useState } from "react";
import { Toaster } from "sonner";
import { useDialogStore, useOpenModals } from "./dialogStore";
import { placeToasts, type Rect, type ToastPlacement } from "../notifications/toastPlacement";

function rectOf(el: Element | null): Rect | null {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null;
}

function headerHeight(): number {
  const value = parseFloat(getComputedStyle(document.documentElement).getPropertyValue("--header-height"));
  return Number.isFinite(value) ? value : 56;
}

function measure(): ToastPlacement {
  const dialogs = [...document.querySelectorAll('[role="dialog"][aria-modal="true"]')].map(rectOf).filter((r): r is Rect => r !== null);
  const toolbar = document.querySelector('[data-testid="element-toolbar"]');
  const selectionBar = toolbar?.querySelector('[role="group"][aria-label="Selection"]') ? rectOf(toolbar) : null;
  // Several dialogs (one over another): the area they cover together.
  const dialog = dialogs.length === 0 ? null : dialogs.reduce((a, b) => ({ left: Math.min(a.left, b.left), top: Math.min(a.top, b.top), right: Math.max(a.right, b.right), bottom: Math.max(a.bottom, b.bottom) }));
  return placeToasts({ windowWidth: window.innerWidth, windowHeight: window.innerHeight, headerHeight: headerHeight(), dialog, selectionBar });
}

const same = (a: ToastPlacement, b: ToastPlacement) =>
  a.position === b.position && a.width === b.width && a.offset.top === b.offset.top && a.offset.bottom === b.offset.bottom && a.offset.right === b.offset.right;

/** Follows the open dialogs and the selection bar, which come, go and change size. */
function useToastPlacement(): ToastPlacement {
  const [placement, setPlacement] = useState(measure);
  const dialog = useDialogStore((s) => s.open);
  const modals = useOpenModals((s) => s.count);
  useEffect(() => {
    let frame = 0;
    const update = () => {
      frame = 0;
      const next = measure();
      setPlacement((p) => (same(p, next) ? p : next));
    };
    const soon = () => {
      if (!frame) frame = requestAnimationFrame(update);
    };
    update();
    window.addEventListener("resize", soon);
    const mutations = typeof MutationObserver === "undefined" ? null : new MutationObserver(soon);
    mutations?.observe(document.body, { childList: true, subtree: true });
    return () => {
      window.removeEventListener("resize", soon);
      mutations?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [dialog, modals]);
  return placement;
}

/**
 * The one toast area of the page, top right below the header (clear of its
 * buttons), in the application's theme; it moves aside for an open dialog
 * and for the selection bar.
 */
export function ToastArea({ theme }: { theme: "light" | "dark" }) {
  const placement = useToastPlacement();
  return (
    <Toaster
      position={placement.position}
      offset={placement.offset}
      theme={theme}
      toastOptions={{
        style: {
          background: "var(--surface-elevated)",
          color: "var(--text-primary)",
          border: "1px solid var(--border-medium)",
          fontFamily: "var(--font-body)",
        },
      }}
      style={{ zIndex: "var(--z-notification)", "--width": `${placement.width}px` } as React.CSSProperties}
    />
  );
}
