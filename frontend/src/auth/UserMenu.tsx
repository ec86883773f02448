import { useEffect, useRef, useState } from "react";
import { openUrl } from "../adapters/openUrl";
import { Modal } from "../ui/Modal";
import { useDialogStore } from "../ui/dialogStore";
import { useDesktopAuth } from "./useDesktopAuth";

const WEB_BASE_URL: string = (import.meta.env.VITE_QUENZA_FRONTEND_URL as string | undefined) ?? "";

/** True once `flag` has stayed true for 200 ms (no flicker for quick checks). */
function useLingering(flag: boolean): boolean {
  const [on, setOn] = useState(false);
  useEffect(() => {
    if (!flag) {
      setOn(false);
      return;
    }
    const t = setTimeout(() => setOn(true), 200);
    return () => clearTimeout(t);
  }, [flag]);
  return on;
}

export function SignOutConfirmDialog({
  sharedBoards = 0,
  unsyncedSharedBoards = 0,
  onCancel,
  onConfirm,
}: {
  sharedBoards?: number;
  unsyncedSharedBoards?: number;
  onCancel(): void;
  onConfirm(): void;
}) {
  return (
    <Modal
      title="Sign out of cloud sync?"
      testId="sign-out-confirm"
      onClose={onCancel}
      footer={
        <div className="flex gap-2">
          <button type="button" className="btn btn-ghost" onClick={onCancel}>Cancel</button>
          <button type="button" className="btn btn-primary" data-testid="sign-out-anyway" onClick={onConfirm}>Sign Out Anyway</button>
        </div>
      }
    >
      <div className="flex flex-col gap-2 text-sm">
        <p>Boards you own stay on this device and remain available as local-only boards. They sync again when you sign back in.</p>
        {/* Only an account with boards of others here has any to lose. */}
        {sharedBoards > 0 && (
          <p data-testid="sign-out-shared">
            {sharedBoards === 1 ? "1 board shared with you is" : `${sharedBoards} boards shared with you are`} removed from this device, along with their images. They come
            back when you sign in again, as long as you still have access.
          </p>
        )}
        <p>If you sign in with a different account, these boards won't be accessible from that account.</p>
        {unsyncedSharedBoards > 0 && (
          <p className="font-semibold" data-testid="sign-out-unsynced">
            {unsyncedSharedBoards === 1
              ? "1 board shared with you has changes that have not synced yet. They will be lost."
              : `${unsyncedSharedBoards} boards shared with you have changes that have not synced yet. They will be lost.`}
          </p>
        )}
      </div>
    </Modal>
  );
}

/** Sign-out as the menu and the settings offer it: asked first when the account has something to lose. */
function useSignOutWithConfirmation(onProceed?: () => void) {
  const auth = useDesktopAuth();
  const [confirming, setConfirming] = useState<{ sharedBoards: number; unsyncedSharedBoards: number } | null>(null);
  const proceed = () => {
    onProceed?.();
    void auth.signOut();
  };
  const start = async () => {
    const check = await auth.requestSignOut();
    if (check.requiresConfirmation) setConfirming({ sharedBoards: check.sharedBoards, unsyncedSharedBoards: check.unsyncedSharedBoards });
    else proceed();
  };
  const dialog = confirming && (
    <SignOutConfirmDialog
      sharedBoards={confirming.sharedBoards}
      unsyncedSharedBoards={confirming.unsyncedSharedBoards}
      onCancel={() => setConfirming(null)}
      onConfirm={() => {
        setConfirming(null);
        proceed();
      }}
    />
  );
  return { start: () => void start(), dialog };
}

export function UserMenu() {
  const auth = useDesktopAuth();
  const busy = useLingering(auth.isLoading);
  const [open, setOpen] = useState(false);
  const signingOut = useSignOutWithConfirmation();
  const avatar = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    menu.current?.querySelector<HTMLElement>("[role=menuitem]:not([disabled])")?.focus();
    const outside = (e: MouseEvent) => {
      if (!menu.current?.contains(e.target as Node) && !avatar.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);

  if (!auth.isAuthenticated)
    return (
      <button type="button" data-testid="enable-cloud-sync" className="btn btn-secondary text-sm" onClick={() => useDialogStore.getState().show({ kind: "signIn" })}>
        {busy ? "Checking..." : "Enable Cloud Sync"}
      </button>
    );

  const close = () => {
    setOpen(false);
    avatar.current?.focus();
  };
  const signOut = () => {
    close();
    signingOut.start();
  };
  const items: { label: string; run(): void; disabled?: boolean; testId: string }[] = [
    ...(WEB_BASE_URL ? [{ label: "Account", testId: "menu-account", run: () => void openUrl(`${WEB_BASE_URL.replace(/\/+$/, "")}/account`) }] : []),
    { label: "Settings", testId: "menu-settings", run: () => useDialogStore.getState().show({ kind: "settings", tab: "account" }) },
    { label: busy ? "Signing out..." : "Sign out", testId: "menu-sign-out", run: signOut, disabled: busy },
  ];
  const onKey = (e: React.KeyboardEvent) => {
    const enabled = [...(menu.current?.querySelectorAll<HTMLElement>("[role=menuitem]:not([disabled])") ?? [])];
    const at = enabled.indexOf(document.activeElement as HTMLElement);
    const move = (d: number) => enabled[(at + d + enabled.length) % enabled.length]?.focus();
    if (e.key === "ArrowDown" || (e.key === "Tab" && !e.shiftKey)) move(1);
    else if (e.key === "ArrowUp" || (e.key === "Tab" && e.shiftKey)) move(-1);
    else if (e.key === "Escape") close();
    else return;
    e.preventDefault();
  };

  return (
    <div className="relative">
      <button
        ref={avatar}
        type="button"
        data-testid="user-avatar"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label="Account menu"
        className="flex h-7 w-7 items-center justify-center rounded-full bg-accent text-sm font-semibold text-white"
        onClick={() => setOpen(!open)}
      >
        {(auth.email?.[0] ?? "U").toUpperCase()}
      </button>
      {open && (
        <div ref={menu} role="menu" className="absolute right-0 top-8 z-50 min-w-48 rounded border border-border bg-surface p-1 shadow-lg" onKeyDown={onKey}>
          <div className="px-2 py-1 text-xs text-text-secondary" data-testid="menu-email">{auth.email}</div>
          {items.map((item) => (
            <button
              key={item.testId}
              type="button"
              role="menuitem"
              data-testid={item.testId}
              disabled={item.disabled}
              className="block w-full rounded px-2 py-1 text-left text-sm hover:bg-surface-hover"
              onClick={() => {
                if (item.testId !== "menu-sign-out") close();
                item.run();
              }}
            >
              {item.label}
            </button>
          ))}
        </div>
      )}
      {signingOut.dialog}
    </div>
  );
}

/** The settings' account section: who is signed in, and signing out. */
export function AccountSettings() {
  const auth = useDesktopAuth();
  const signingOut = useSignOutWithConfirmation(() => useDialogStore.getState().close());
  if (!auth.isAuthenticated)
    return (
      <section className="text-sm" data-testid="account-settings">
        <p>Not signed in. Your boards stay on this device.</p>
        <button type="button" className="btn btn-secondary mt-2" onClick={() => useDialogStore.getState().show({ kind: "signIn" })}>Enable Cloud Sync</button>
      </section>
    );
  return (
    <section className="text-sm" data-testid="account-settings">
      <p>Signed in as <span data-testid="account-email">{auth.email}</span></p>
      <button type="button" className="btn btn-secondary mt-2" data-testid="account-sign-out" onClick={signingOut.start}>Sign out</button>
      {signingOut.dialog}
    </section>
  );
}
