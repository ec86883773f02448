import { useEffect, useRef } from "react";
import { dispatchShortcut, type ShortcutOptions, type ShortcutRecord } from "./matcher";

/** One window-wide key-down handler while the editor is shown. */
export function useShortcuts(table: readonly ShortcutRecord[], options: ShortcutOptions = {}): void {
  const latest = useRef({ table, options });
  latest.current = { table, options };
  useEffect(() => {
    const onKeyDown = (ev: KeyboardEvent) => {
      dispatchShortcut(ev, latest.current.table, latest.current.options);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
