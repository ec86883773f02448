import { HelpButton } from "../feedback";
import { useDialogStore } from "../ui/dialogStore";
import { CheckForUpdatesButton } from "../updates";
import { useAppVersion } from "./useAppVersion";

/** The app's version, help and feedback, and the update check. */
export function SidebarFooter() {
  const version = useAppVersion();
  return (
    <footer className="flex items-center justify-between border-t border-border px-3 py-2 text-xs text-text-secondary">
      <span data-testid="sidebar-version">v{version ?? "..."}</span>
      <span className="flex items-center gap-1">
        <HelpButton onOpen={() => useDialogStore.getState().show({ kind: "feedback" })} />
        <CheckForUpdatesButton />
      </span>
    </footer>
  );
}
