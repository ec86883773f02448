import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { EventsAdapter } from "../adapters/types";
import { flushPromises } from "../test/fakeBridge";
import { applyProgress, IDLE_MIGRATION, ImageMigrationSection, progressPercent, progressText, type MigrationProgress, type MigrationResult } from "./ImageMigrationSection";

function fakeEvents() {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const events: EventsAdapter & { send(name: string, payload: unknown): void; count(name: string): number } = {
    listen<T>(name: string, cb: (p: T) => void) {
      const set = listeners.get(name) ?? new Set();
      listeners.set(name, set);
      set.add(cb as (p: unknown) => void);
      return () => set.delete(cb as (p: unknown) => void);
    },
    emit: async () => {},
    send: (name, payload) => act(() => listeners.get(name)?.forEach((cb) => cb(payload))),
    count: (name) => listeners.get(name)?.size ?? 0,
  };
  return events;
}

const p = (phase: MigrationProgress["phase"], processed = 0, total = 0, error?: string): MigrationProgress => ({ phase, processed, total, current_image: null, error });

describe("migration progress", () => {
  it.each([
    [p("scanning"), "Scanning boards...", null],
    [p("processing", 3, 8), "Processing 3 of 8 images...", 38],
    [p("processing", 0, 0), "Processing 0 of 0 images...", null],
    [p("complete", 8, 8), null, null],
  ])("%j reads %j with a bar at %j", (progress, text, percent) => {
    expect(progressText(progress)).toBe(text);
    expect(progressPercent(progress)).toBe(percent);
  });

  it.each([
    [p("processing", 1, 2), { running: true, failure: null }],
    [p("complete", 2, 2), { running: false, failure: null }],
    [p("error", 1, 2, "disk full"), { running: false, failure: "disk full" }],
    [p("error", 1, 2), { running: false, failure: "Unknown error occurred" }],
  ])("the event %j leaves the section %j", (progress, expected) => {
    expect(applyProgress({ ...IDLE_MIGRATION, running: true }, progress)).toMatchObject(expected);
  });
});

describe("the Optimize Existing Images section", () => {
  const answer = (over: Partial<MigrationResult> = {}): MigrationResult => ({ thumbnails_generated: 0, skipped: 4, errors: 0, error_messages: [], ...over });

  it("runs, shows the progress it hears, then the result; Dismiss goes back to idle", async () => {
    const events = fakeEvents();
    let finish: (r: MigrationResult) => void = () => {};
    render(<ImageMigrationSection events={events} migrate={() => new Promise((resolve) => (finish = resolve))} />);
    expect(screen.getByText("Optimize Existing Images")).toBeTruthy();
    fireEvent.click(screen.getByText("Optimize Images"));
    events.send("image-migration-progress", p("scanning"));
    expect(screen.getByTestId("image-migration-progress").textContent).toBe("Scanning boards...");
    events.send("image-migration-progress", p("processing", 1, 4));
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("25");
    events.send("image-migration-progress", p("complete", 4, 4));
    await act(async () => {
      finish(answer({ thumbnails_generated: 3, errors: 1 }));
      await flushPromises(3);
    });
    expect(screen.getByText("Migration Complete")).toBeTruthy();
    expect(screen.getByText("3 thumbnails generated")).toBeTruthy();
    expect(screen.getByText("1 errors occurred")).toBeTruthy();
    fireEvent.click(screen.getByText("Dismiss"));
    expect(screen.getByText("Optimize Images")).toBeTruthy();
  });

  it("nothing to do ends with All images already optimized!", async () => {
    render(<ImageMigrationSection events={fakeEvents()} migrate={async () => answer()} />);
    fireEvent.click(screen.getByText("Optimize Images"));
    await act(() => flushPromises(3));
    expect(screen.getByText("All images already optimized!")).toBeTruthy();
    expect(screen.queryByText(/errors occurred/)).toBeNull();
  });

  it.each([
    ["a failed command", () => Promise.reject("Another migration is running"), null, "Another migration is running"],
    ["an error event", () => new Promise<MigrationResult>(() => {}), p("error", 0, 0, "Board file unreadable"), "Board file unreadable"],
  ])("%s shows Migration Failed with its message; Try Again returns to idle", async (_name, migrate, event, message) => {
    const events = fakeEvents();
    render(<ImageMigrationSection events={events} migrate={migrate as () => Promise<MigrationResult>} />);
    fireEvent.click(screen.getByText("Optimize Images"));
    if (event) events.send("image-migration-progress", event);
    await act(() => flushPromises(3));
    expect(screen.getByText("Migration Failed")).toBeTruthy();
    expect(screen.getByTestId("image-migration-failure").textContent).toBe(message);
    fireEvent.click(screen.getByText("Try Again"));
    expect(screen.getByText("Optimize Images")).toBeTruthy();
  });

  it("a run started before the section opened shows the next event it hears, and closing stops listening", () => {
    const events = fakeEvents();
    const { unmount } = render(<ImageMigrationSection events={events} migrate={async () => answer()} />);
    events.send("image-migration-progress", p("processing", 5, 10));
    expect(screen.getByTestId("image-migration-progress").textContent).toBe("Processing 5 of 10 images...");
    unmount();
    expect(events.count("image-migration-progress")).toBe(0);
  });
});
