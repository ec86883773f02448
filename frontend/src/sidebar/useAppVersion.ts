import { useEffect, useState } from "react";
import { invoke } from "../bridge";
import { createBridgedLogger } from "../logging/logger";

const logger = createBridgedLogger({ module: "Sidebar" });

export const FALLBACK_VERSION = "0.4.0";

/** The app's version as the native side names it; null until it answers. */
export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invoke<string>("plugin:app|version")
      .then((v) => live && setVersion(v))
      .catch((error) => {
        logger.error("Failed to get app version:", error);
        if (live) setVersion(FALLBACK_VERSION);
      });
    return () => {
      live = false;
    };
  }, []);
  return version;
}
