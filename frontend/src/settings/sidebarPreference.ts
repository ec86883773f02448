import { createBridgedLogger } from "../logging/logger";
import { LOCAL_KEYS } from "./localKeys";

const logger = createBridgedLogger({ module: "AppStore" });

/** Whether the docked sidebar was left open: open unless the stored value says false. */
export function readSidebarPreference(): boolean {
  try {
    const raw = globalThis.localStorage?.getItem(LOCAL_KEYS.sidebarOpen);
    if (raw == null) return true;
    const value: unknown = JSON.parse(raw);
    return typeof value === "boolean" ? value : true;
  } catch (error) {
    logger.warn("Failed to load sidebar state from localStorage", error);
    return true;
  }
}
