import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AdapterProvider, createDesktopAdapters } from "../adapters";
import { useAppStore } from "../boards/appStore";
import { loadBoardData } from "../boards/boardOperations";
import { signIn, signOut } from "../auth/useDesktopAuth";
import { getOnboardingStore } from "../milestones/onboardingStore";
import { resetWelcomeDecisionForTests } from "../onboarding/welcomeGate";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { resetStores } from "../test/resetStores";
import { App } from "./App";

// What the window asks of the user when no board is open: one prompt at a
// time (the welcome, or the sidebar's empty list), and no tools.

let bridge: FakeBridge;
let disk: FakeBoardDisk;

beforeEach(() => {
  for (const method of ["log", "info", "warn", "error", "debug"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener: () => {}, removeEventListener: () => {} }) as unknown as MediaQueryList);
  resetStores();
  resetWelcomeDecisionForTests();
  bridge = installFakeBridge()
    .on("plugin:app|version", () => "0.8.15")
    .on("check_local_boards", () => ({ hasLocalBoards: false }))
    .on("get_sync_state", () => ({ deviceId: "d1", pendingOperations: [] }))
    .on("sign_in", () => ({ userId: "me", expiresAt: "2031-05-04T09:08:07+00:00", email: "ada@example.com" }))
    .on("sign_out", () => null);
  disk = installFakeBoards(bridge);
});

async function renderApp() {
  render(
    <AdapterProvider adapters={createDesktopAdapters()}>
      <App />
    </AdapterProvider>,
  );
  await act(() => flushPromises(30));
}

const prompts = () => ({
  welcome: screen.queryByTestId("welcome-screen") !== null,
  sidebarEmpty: screen.queryByText("No boards yet. Create one to get started!") !== null,
  toolbar: screen.queryByTestId("element-toolbar") !== null,
});

describe("no board open", () => {
  it.each([
    ["a first start shows the welcome alone", false, { welcome: true, sidebarEmpty: false, toolbar: false }],
    ["an install whose boards are all gone shows the sidebar's prompt alone", true, { welcome: false, sidebarEmpty: true, toolbar: false }],
  ])("%s", async (_name, welcomeDone, shown) => {
    if (welcomeDone) getOnboardingStore().getState().completeWelcome();
    await renderApp();
    expect(prompts()).toEqual(shown);
  });

  it("the tools come with a board", async () => {
    const board = disk.add(makeBoard({ name: "Moods" }));
    await renderApp();
    expect(prompts().toolbar).toBe(false);
    await act(async () => {
      await loadBoardData(board.id);
      await flushPromises(10);
    });
    expect(prompts().toolbar).toBe(true);
  });
});

describe("after sign-out", () => {
  async function signedInThenOut(leftOnDevice: string[]) {
    disk.add(makeBoard({ name: "The account's board" }));
    await act(async () => {
      await signIn("ada@example.com", "pw");
      await flushPromises(10);
    });
    // The account's boards leave with it; what stays is this device's own.
    disk.list = [];
    disk.files.clear();
    for (const name of leftOnDevice) disk.add(makeBoard({ name }));
    await act(async () => {
      await signOut();
      await flushPromises(20);
    });
  }

  it("a device with no boards of its own shows the welcome, as at a first start", async () => {
    getOnboardingStore().getState().completeWelcome();
    await renderApp();
    await signedInThenOut([]);
    expect(prompts()).toEqual({ welcome: true, sidebarEmpty: false, toolbar: false });
  });

  it("a device with boards of its own shows them in the sidebar", async () => {
    getOnboardingStore().getState().completeWelcome();
    await renderApp();
    act(() => useAppStore.getState().setSidebarOpen(false));
    await signedInThenOut(["Kept here"]);
    expect(useAppStore.getState().sidebarOpen).toBe(true);
    expect(screen.getAllByTestId(/^board-name-/).map((e) => e.textContent)).toEqual(["Kept here"]);
    expect(prompts().welcome).toBe(false);
  });
});
