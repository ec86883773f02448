import { useEffect } from "react";
import { useShallow } from "zustand/react/shallow";
import { checkForUpdates, dismissUpdate, installUpdate, runStartupCheckOnce, useUpdateStore } from "./updateStore";

/** The update store's fields and its actions; the first use on a page checks once. */
export function useUpdater() {
  const state = useUpdateStore(useShallow((s) => s));
  useEffect(() => {
    runStartupCheckOnce();
  }, []);
  return { ...state, checkForUpdates, installUpdate, dismissUpdate };
}
