import * as Dialog from "@radix-ui/react-dialog";
import { useAppStore } from "../boards/appStore";
import { Sidebar } from "./Sidebar";

/** The sidebar on narrow windows: a modal drawer over a dimming backdrop. */
export function SidebarDrawer() {
  const open = useAppStore((s) => s.sidebarOpen);
  if (!open) return null;
  const close = () => useAppStore.getState().setSidebarOpen(false);
  return (
    <Dialog.Root open onOpenChange={(next) => !next && close()}>
      <Dialog.Portal>
        <Dialog.Overlay asChild>
          <button
            type="button"
            aria-label="Close sidebar"
            data-testid="sidebar-drawer-backdrop"
            className="fixed inset-0 bg-black/40"
            style={{ zIndex: "var(--z-modal)" }}
            onClick={close}
          />
        </Dialog.Overlay>
        <Dialog.Content
          aria-modal="true"
          aria-label="Board navigation"
          aria-describedby={undefined}
          className="fixed inset-y-0 left-0 outline-none"
          style={{ width: "min(288px, 85vw)", zIndex: "var(--z-modal)" }}
          onOpenAutoFocus={(e) => {
            const first = (e.currentTarget as HTMLElement).querySelector<HTMLElement>("button, input, [tabindex='0']");
            if (first) {
              e.preventDefault();
              first.focus();
            }
          }}
        >
          <Dialog.Title className="sr-only">Board navigation</Dialog.Title>
          <Sidebar variant="drawer" />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
