import { CircleHelp } from "lucide-react";
import { useDialogStore } from "../ui/dialogStore";
import { Menu, MenuEntry } from "../ui/Menu";
import { notifications } from "../notifications/notifications";
import { useIsNarrowWindow } from "../platform/platform";
import { getOnboardingStore } from "../milestones/onboardingStore";

export function HelpMenu() {
  const narrow = useIsNarrowWindow();
  return (
    <Menu trigger={<CircleHelp size={16} />} triggerLabel="Help" triggerTestId="help-menu-button" triggerClassName="btn-icon btn-ghost rounded-sm p-1" label="Help" testId="help-menu">
      <MenuEntry testId="help-menu-shortcuts" onSelect={() => useDialogStore.getState().show({ kind: "shortcuts" })}>
        Keyboard shortcuts
      </MenuEntry>
      <MenuEntry
        testId="help-menu-replay-tips"
        onSelect={() => {
          getOnboardingStore().getState().resetHintsSeen();
          notifications.success("Tips will show again as you work.");
        }}
      >
        Replay tips
      </MenuEntry>
      {!narrow && (
        <MenuEntry testId="help-menu-checklist" onSelect={() => getOnboardingStore().getState().showChecklist()}>
          Getting started
        </MenuEntry>
      )}
    </Menu>
  );
}
