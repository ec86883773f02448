import { describe, expect, it } from "vitest";
import { displayStatus, filterSince, relativeTime, statusButtonTexts } from "./statusTexts";

const NOW = new Date("2026-12-27T12:00:00Z");
const ago = (seconds: number) => new Date(NOW.getTime() - seconds * 1000).toISOString();

describe("the sync status button", () => {
  it.each([
    ["idle", 2, 1, "conflict"],
    ["idle", 2, 0, "pending"],
    ["idle", 0, 0, "idle"],
    ["error", 2, 3, "error"],
    ["syncing", 1, 1, "syncing"],
  ] as const)("with status %s, %i pending and %i conflicts shows %s", (status, pending, conflicts, expected) => {
    expect(displayStatus(status, pending, conflicts)).toBe(expected);
  });

  it.each([
    ["idle", 2, 1, "offline"],
    ["error", 0, 0, "offline"],
    ["syncing", 1, 0, "syncing"],
  ] as const)("while the cloud cannot be reached, status %s with %i pending and %i conflicts shows %s", (status, pending, conflicts, expected) => {
    expect(displayStatus(status, pending, conflicts, true)).toBe(expected);
  });

  it.each([
    ["idle", 0, 0, "syncing"],
    ["idle", 1, 0, "pending"],
    ["idle", 0, 1, "conflict"],
    ["error", 0, 0, "error"],
  ] as const)("cut off from the realtime channels and not asked since, status %s with %i pending and %i conflicts shows %s", (status, pending, conflicts, expected) => {
    expect(displayStatus(status, pending, conflicts, false, true)).toBe(expected);
  });

  it.each([
    [0, "Offline", "Offline - click to retry"],
    [1, "Offline — 1 change waiting", "Offline — 1 change waiting - click to retry"],
    [4, "Offline — 4 changes waiting", "Offline — 4 changes waiting - click to retry"],
  ])("offline with %i operations queued reads %j / %j and says the changes are kept", (waiting, text, label) => {
    const t = statusButtonTexts("offline", { status: "error", progress: 100, error: "Network error: refused" }, 0, 0, NOW, waiting);
    expect([t.text, t.label]).toEqual([text, label]);
    expect(t.tooltip[0]).toMatch(/kept on this device/);
    expect(t.tooltip.at(-1)).toBe("Click to retry");
  });

  it.each([
    ["pending", { status: "idle", progress: 100 }, 1, 0, "1 pending", "1 pending change - click to sync"],
    ["pending", { status: "idle", progress: 100 }, 3, 0, "3 pending", "3 pending changes - click to sync"],
    ["conflict", { status: "idle", progress: 100 }, 0, 2, "2 conflicts", "2 conflicts - click to resolve"],
    ["idle", { status: "idle", progress: 100 }, 0, 0, "Synced", "Synced - click to sync"],
    ["syncing", { status: "syncing", progress: 40, currentOperation: "Uploading boards (2/5)..." }, 0, 0, "Uploading boards (2/5)...", "Syncing 40%"],
    ["syncing", { status: "syncing", progress: 0 }, 0, 0, "Syncing...", "Syncing"],
    ["error", { status: "error", progress: 100, error: "Network error: refused" }, 0, 0, "Sync error", "Sync error - click to retry"],
  ] as const)("in display %s reads %j / %j", (display, progress, pending, conflicts, text, label) => {
    const t = statusButtonTexts(display, progress, pending, conflicts, NOW);
    expect([t.text, t.label]).toEqual([text, label]);
  });

  it("lists the last sync, what waits and what to do in its tooltip", () => {
    const t = statusButtonTexts("conflict", { status: "idle", progress: 100, lastSyncAt: ago(300) }, 2, 1, NOW);
    expect(t.tooltip).toEqual(["Last synced: 5m ago", "2 pending changes", "1 conflict to resolve", "Click to resolve"]);
    const e = statusButtonTexts("error", { status: "error", progress: 100, error: "Server error (HTTP 500): down" }, 0, 0, NOW);
    expect(e.tooltip).toEqual(["Server error (HTTP 500): down", "Click to sync"]);
  });

  it.each([
    [30, "Just now"],
    [60, "1m ago"],
    [3599, "59m ago"],
    [3600, "1h ago"],
    [86_399, "23h ago"],
    [86_400, "1d ago"],
    [6 * 86_400, "6d ago"],
  ])("tells %i s ago as %s", (seconds, text) => {
    expect(relativeTime(ago(seconds), NOW)).toBe(text);
  });

  it("tells a week or more ago as the date", () => {
    expect(relativeTime(new Date(2026, 10, 3, 12).toISOString(), NOW)).toBe("Nov 3");
  });
});

describe("the conflict filter", () => {
  it.each([
    ["all", null],
    ["today", "2026-12-27T00:00:00.000Z"],
    ["week", "2026-12-20T12:00:00.000Z"],
    ["month", "2026-11-27T12:00:00.000Z"],
  ] as const)("%s keeps conflicts detected since %s", (filter, since) => {
    const at = filterSince(filter, NOW);
    expect(at === null ? null : new Date(at).toISOString()).toBe(since);
  });
});
