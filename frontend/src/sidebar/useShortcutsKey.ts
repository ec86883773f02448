import { useEffect } from "react";
import { useDialogStore } from "../ui/dialogStore";

/** "?" opens the keyboard shortcuts, except while typing, while `held`, or over an open dialog. */
export function useShortcutsKey(held: boolean) {
  const showDialog = useDialogStore((s) => s.show);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "?") return;
      const target = event.target as HTMLElement | null;
      if (target && (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName))) return;
      if (held || useDialogStore.getState().open) return;
      showDialog({ kind: "shortcuts" });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [held, showDialog]);
}
