import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { getOnboardingStore, resetOnboardingStoreForTests } from "../milestones/onboardingStore";
import { decideWelcome, resetWelcomeDecisionForTests } from "./welcomeGate";

let disk: FakeBoardDisk;
beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  disk = installFakeBoards(installFakeBridge());
  resetOnboardingStoreForTests();
  resetWelcomeDecisionForTests();
});

describe("welcome decision", () => {
  it("shows the welcome screen on a first run with no boards", async () => {
    expect(await decideWelcome()).toBe(true);
    expect(getOnboardingStore().getState().checklistBackfillSettled).toBe(true);
  });

  it("treats a board already present as an existing install: no welcome, checklist dismissed with create-board done", async () => {
    disk.add(makeBoard({ name: "Old" }));
    expect(await decideWelcome()).toBe(false);
    expect(getOnboardingStore().getState().state).toMatchObject({
      welcomeCompleted: true,
      checklistDismissed: true,
      checklist: { "create-board": { done: true } },
    });
  });

  it("shows no welcome when the list cannot be read, and asks again next launch", async () => {
    disk.failNext.set("list_boards", "Permission denied");
    expect(await decideWelcome()).toBe(false);
    expect(getOnboardingStore().getState().state.welcomeCompleted).toBe(false);
  });
});
