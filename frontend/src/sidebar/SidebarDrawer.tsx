import { useEffect, useRef } from "react";
import { trapTabKey } from "../app/focusTrap";
import { useAppStore } from "../boards/appStore";
import { useDialogStore } from "../app/dialogStore";
import { Sidebar } from "./Sidebar";

/** The sidebar on narrow windows: a modal drawer over a dimming backdrop. */
export function SidebarDrawer() {
  const open = useAppStore((s) => s.sidebarOpen);
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    panel.current?.querySelector<HTMLElement>("button, input, [tabindex='0']")?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && useDialogStore.getState().open === null) useAppStore.getState().setSidebarOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);
  if (!open) return null;
  return (
    <div className="fixed inset-0" style={{ zIndex: "var(--z-modal)" }}>
      <button type="button" aria-label="Close sidebar" data-testid="sidebar-drawer-backdrop" className="absolute inset-0 bg-black/40" onClick={() => useAppStore.getState().setSidebarOpen(false)} />
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label="Board navigation"
        className="absolute inset-y-0 left-0"
        style={{ width: "min(288px, 85vw)" }}
        onKeyDown={(e) => trapTabKey(e, panel.current)}
      >
        <Sidebar variant="drawer" />
      </div>
    </div>
  );
}
