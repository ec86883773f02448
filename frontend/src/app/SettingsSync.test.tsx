import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { resetStores } from "../test/resetStores";
import { useAuthStore } from "../auth/authStore";
import { SettingsDialog } from "./SettingsDialog";
import { SYNC_SETTING_DESCRIPTION } from "../settings/SyncSettingsTab";

let bridge: FakeBridge;
let stored: boolean;

beforeEach(() => {
  for (const level of ["log", "info", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  bridge = installFakeBridge();
  resetStores();
  stored = false;
  bridge
    .on("get_auto_delete_orphaned_boards", () => stored)
    .on("set_auto_delete_orphaned_boards", ({ enabled }: { enabled: boolean }) => {
      stored = enabled;
      return null;
    });
});

afterEach(cleanup);

const signIn = () =>
  act(() => useAuthStore.getState().setSession({ userId: "u-1", accessToken: "", refreshToken: "", expiresAt: "2099-01-01T00:00:00Z" }));
const tabLabels = () => screen.getAllByRole("tab").map((t) => t.textContent);
const box = () => screen.getByTestId("auto-delete-orphaned-boards") as HTMLInputElement;

describe("Settings → Sync", () => {
  it("is a tab only while signed in", () => {
    render(<SettingsDialog onClose={() => {}} />);
    expect(tabLabels()).not.toContain("Sync");
    signIn();
    expect(tabLabels()).toContain("Sync");
  });

  it("shows the stored value and stores a change", async () => {
    stored = true;
    signIn();
    render(<SettingsDialog initialTab="sync" onClose={() => {}} />);
    expect(screen.getByText("Cloud Sync")).toBeTruthy();
    expect(screen.getByText(SYNC_SETTING_DESCRIPTION)).toBeTruthy();
    await waitFor(() => expect(box().disabled).toBe(false));
    expect(box().checked).toBe(true);
    fireEvent.click(box());
    expect(box().checked).toBe(false);
    await waitFor(() => expect(stored).toBe(false));
    expect(bridge.callsOf("set_auto_delete_orphaned_boards").map((c) => c.args)).toEqual([{ enabled: false }]);
  });

  it("puts the old value back when the change cannot be stored", async () => {
    bridge.on("set_auto_delete_orphaned_boards", () => {
      throw "Failed to write sync state: No space left on device (os error 28)";
    });
    signIn();
    render(<SettingsDialog initialTab="sync" onClose={() => {}} />);
    await waitFor(() => expect(box().disabled).toBe(false));
    fireEvent.click(box());
    await waitFor(() => expect(box().disabled).toBe(false));
    expect(box().checked).toBe(false);
  });

  it("cannot be changed when it cannot be read, and reads again on Retry", async () => {
    let failing = true;
    bridge.on("get_auto_delete_orphaned_boards", () => {
      if (failing) throw "Failed to read sync state";
      return true;
    });
    signIn();
    render(<SettingsDialog initialTab="sync" onClose={() => {}} />);
    await screen.findByText("Couldn’t read this setting from your sync state.");
    expect(box().disabled).toBe(true);
    failing = false;
    fireEvent.click(screen.getByTestId("sync-setting-retry"));
    await waitFor(() => expect(box().checked).toBe(true));
    expect(box().disabled).toBe(false);
  });
});

describe("Settings → Notes and Todos", () => {
  it.each([
    ["notes", ["Note Title", "Note content goes here..."]],
    ["todos", ["Todo item"]],
  ])("%s shows a preview in the default colour", (tab, texts) => {
    render(<SettingsDialog initialTab={tab} onClose={() => {}} />);
    const preview = screen.getByTestId(`${tab === "notes" ? "note" : "todo"}-color-preview`);
    for (const text of texts) expect(preview.textContent).toContain(text);
    expect(preview.style.background).not.toBe("");
  });
});
