import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAuthStore } from "../auth/authStore";
import type { ExportCommands } from "../export/exportCommands";
import { flushPromises, installFakeBridge } from "../test/fakeBridge";
import { resetStores } from "../test/resetStores";
import { AccountDataSection } from "./AccountDataSection";
import { exportMyData } from "./dataExport";
import { EdgeFunctionError, daysLeft, nativeEdgeFunctions, readDeletionStatus, type EdgeFunctionCall } from "./edgeFunctions";

const notified = vi.hoisted(() => [] as Array<{ type: string; title: string }>);
vi.mock("../notifications/notifications", async (original) => {
  const real = await original<typeof import("../notifications/notifications")>();
  const push = (type: string) => (title: string) => (notified.push({ type, title }), "n");
  return { ...real, notifications: { ...real.notifications, success: push("success"), info: push("info"), error: push("error") } };
});

function files(path: string | null, save: (path: string, bytes: Uint8Array) => Promise<void> = async () => undefined) {
  const written: Array<[string, string]> = [];
  const commands: ExportCommands = {
    pickExportPath: vi.fn(async () => path),
    saveExportFile: vi.fn(async (p: string, bytes: Uint8Array) => {
      await save(p, bytes);
      written.push([p, new TextDecoder().decode(bytes)]);
    }),
  };
  return { commands, written };
}

const NOW = new Date("2026-12-27T08:00:00Z");

describe("the data export", () => {
  it("writes the export to the chosen file and only then reports it saved", async () => {
    const f = files("/home/u/quenza-data-export-2026-12-27.json");
    const call: EdgeFunctionCall = vi.fn(async () => '{"boards":[]}');
    expect(await exportMyData(call, f.commands, NOW)).toEqual({ kind: "saved", path: "/home/u/quenza-data-export-2026-12-27.json" });
    expect(f.commands.pickExportPath).toHaveBeenCalledWith("quenza-data-export-2026-12-27.json", "json");
    expect(call).toHaveBeenCalledWith("export-my-data", "POST", "{}");
    expect(f.written).toEqual([["/home/u/quenza-data-export-2026-12-27.json", '{"boards":[]}']]);
  });

  it("does not use up the day's export when the dialog is cancelled", async () => {
    const call: EdgeFunctionCall = vi.fn(async () => "{}");
    expect(await exportMyData(call, files(null).commands, NOW)).toEqual({ kind: "cancelled" });
    expect(call).not.toHaveBeenCalled();
  });

  it.each([
    ["a refused write", async () => "{}", async () => Promise.reject("Failed to write export: No space left on device"), "Failed to write export: No space left on device"],
    ["a coded refusal", async () => Promise.reject(new EdgeFunctionError("EXPORT_RATE_LIMITED", "x")), async () => undefined, "You can export once every 24 hours."],
    ["a text failure", async () => Promise.reject("Network error: timed out"), async () => undefined, "Network error: timed out"],
    ["a bare failure", async () => Promise.reject({}), async () => undefined, "Export failed"],
  ])("reports %s as a failure, never as saved", async (_, call, save, message) => {
    const f = files("/home/u/e.json", save);
    expect(await exportMyData(call as EdgeFunctionCall, f.commands, NOW)).toEqual({ kind: "failed", message });
    expect(f.written).toEqual([]);
  });
});

describe("account deletion", () => {
  beforeEach(() => {
    notified.length = 0;
    resetStores();
    installFakeBridge();
    useAuthStore.setState({ status: "authenticated", session: { userId: "u1", accessToken: "", refreshToken: "", expiresAt: "2031-01-01T00:00:00Z" }, profile: { userId: "u1", email: "ada@example.com", displayName: "Ada" } });
  });

  it("counts whole days left and none once the cool-off has ended", () => {
    const now = Date.parse("2026-12-27T08:00:00Z");
    expect(daysLeft("2026-12-28T07:00:00Z", now)).toBe(1);
    expect(daysLeft("2027-01-26T08:00:00Z", now)).toBe(30);
    expect(daysLeft("2026-12-27T07:00:00Z", now)).toBe(0);
    expect(readDeletionStatus('{"hasPendingDeletion":false,"confirmation":{"method":"reauth","providers":["github","google"]}}').confirmation).toEqual({ method: "reauth", providers: ["google"] });
  });

  it("shows a cool-off that ended an hour ago without the days or the cancel button", async () => {
    const ended = new Date(Date.now() - 3_600_000).toISOString();
    const call: EdgeFunctionCall = async () => JSON.stringify({ hasPendingDeletion: true, request: { id: "r1", requestedAt: "2026-11-01T00:00:00Z", cooloffEndsAt: ended } });
    render(<AccountDataSection call={call} files={files(null).commands} />);
    await act(flushPromises);
    const box = screen.getByTestId("deletion-scheduled");
    expect(box.textContent).toContain("Your account is scheduled for deletion.");
    expect(box.textContent).not.toContain("to cancel");
    expect(screen.queryByText("Cancel Deletion")).toBeNull();
  });

  it("disables export and deletion while the account status cannot be read", async () => {
    render(<AccountDataSection call={async () => Promise.reject("Network error: refused")} files={files(null).commands} />);
    await act(flushPromises);
    expect(screen.getByText(/Unable to load account status. Some options may be unavailable./)).toBeTruthy();
    expect((screen.getByTestId("export-my-data") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId("delete-my-account").getAttribute("title")).toBe("Cannot verify account status. Please retry above.");
  });

  it("sends the password only in the request and shows a known refusal in place", async () => {
    const calls: Array<[string, string, string | undefined]> = [];
    const call: EdgeFunctionCall = async (name, method, body) => {
      calls.push([name, method, body]);
      if (method === "GET") return '{"hasPendingDeletion":false,"confirmation":{"method":"password"}}';
      throw Object.assign(new Error("Incorrect password."), { code: "INVALID_PASSWORD" });
    };
    render(<AccountDataSection call={call} files={files(null).commands} />);
    await act(flushPromises);
    fireEvent.click(screen.getByTestId("delete-my-account"));
    fireEvent.change(screen.getByTestId("delete-account-password"), { target: { value: "hunter2" } });
    fireEvent.click(screen.getByTestId("delete-account-confirm"));
    await act(flushPromises);
    expect(calls[1]).toEqual(["delete-my-data", "POST", '{"password":"hunter2"}']);
    expect(screen.getByTestId("delete-account-error").textContent).toBe("Incorrect password.");
  });
});

describe("the password of a deletion request", () => {
  it("goes only into the command's body, never into a log line", async () => {
    resetStores();
    const bridge = installFakeBridge()
      .on("invoke_edge_function", ({ method }) => {
        if (method === "GET") return '{"hasPendingDeletion":false,"confirmation":{"method":"password"}}';
        throw "Incorrect password.";
      })
      .on("plugin:log|log", () => null);
    useAuthStore.setState({ status: "authenticated", session: { userId: "u1", accessToken: "", refreshToken: "", expiresAt: "2031-01-01T00:00:00Z" }, profile: null });
    const consoleLines: unknown[][] = [];
    for (const level of ["log", "info", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation((...args) => void consoleLines.push(args));
    render(<AccountDataSection call={nativeEdgeFunctions} files={files(null).commands} />);
    await act(flushPromises);
    fireEvent.click(screen.getByTestId("delete-my-account"));
    fireEvent.change(screen.getByTestId("delete-account-password"), { target: { value: "S3cret-Passw0rd" } });
    fireEvent.click(screen.getByTestId("delete-account-confirm"));
    await act(flushPromises);
    expect(screen.getByTestId("delete-account-error").textContent).toBe("Incorrect password.");
    const carrying = bridge.calls.filter((c) => JSON.stringify(c.args ?? null).includes("S3cret-Passw0rd"));
    expect(carrying.map((c) => c.cmd)).toEqual(["invoke_edge_function"]);
    expect(JSON.stringify(consoleLines.map((l) => l.map(String)))).not.toContain("S3cret-Passw0rd");
  });
});
