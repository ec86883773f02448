import { RefreshCw } from "lucide-react";
import { notifications } from "../notifications/notifications";
import { useUpdater } from "./useUpdater";
import { useUpdateStore } from "./updateStore";

export const CHECK_TEXTS = {
  check: "Check for updates",
  checking: "Checking for updates",
  upToDateTitle: "You're up to date!",
  upToDateMessage: "Running the latest version of Quenza.",
  failedTitle: "Update Check Failed",
  failedGeneric: "An error occurred while checking for updates. Please try again later.",
} as const;

/** Runs a manual check and reports what the notice does not show. */
export async function runManualCheck(check: () => Promise<string>): Promise<void> {
  const outcome = await check();
  if (outcome === "up-to-date") {
    notifications.info(CHECK_TEXTS.upToDateTitle, CHECK_TEXTS.upToDateMessage);
  } else if (outcome === "error") {
    // The failure of this check, as the store now holds it.
    const error = useUpdateStore.getState().error;
    notifications.error(CHECK_TEXTS.failedTitle, error ? `An error occurred: ${error}` : CHECK_TEXTS.failedGeneric);
  }
}

/** The sidebar footer's button. */
export function CheckForUpdatesButton() {
  const { checking, checkForUpdates } = useUpdater();
  const label = checking ? CHECK_TEXTS.checking : CHECK_TEXTS.check;
  return (
    <button
      type="button"
      data-testid="check-for-updates"
      aria-label={label}
      title={label}
      disabled={checking}
      onClick={() => void runManualCheck(() => checkForUpdates("manual"))}
      className="btn btn-xs btn-ghost"
    >
      <RefreshCw size={14} aria-hidden className={checking ? "animate-spin" : undefined} />
    </button>
  );
}
