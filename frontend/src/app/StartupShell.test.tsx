import { act, render, screen } from "@testing-library/react";
import type { ComponentType } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { ErrorBoundary } from "./ErrorBoundary";

// The first frame shows the window's layout from what the page already
// knows; the application loads after that frame and takes its place.

let bridge: FakeBridge;
let frames: FrameRequestCallback[];

beforeEach(() => {
  // Each test starts a page of its own: the first frame is once per page.
  vi.resetModules();
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener: () => {}, removeEventListener: () => {} }) as unknown as MediaQueryList);
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  bridge = installFakeBridge();
  localStorage.clear();
});

/** Draws the frame the page asked for, then runs what waited for it. */
async function drawFrame() {
  await act(async () => {
    for (const callback of frames.splice(0)) callback(performance.now());
    await new Promise((resolve) => setTimeout(resolve, 0));
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

const Loaded: ComponentType = () => <div data-testid="loaded-app">the application</div>;

async function startPage(load: () => Promise<ComponentType>) {
  const { StartupShell } = await import("./StartupShell");
  render(
    <ErrorBoundary>
      <StartupShell load={load} />
    </ErrorBoundary>,
  );
}

describe("the first frame", () => {
  it("is the shell, asks the native side for nothing, and the application loads only after it is drawn", async () => {
    const load = vi.fn(() => Promise.resolve(Loaded));
    await startPage(load);
    expect(screen.getByTestId("app-shell")).toBeTruthy();
    expect(screen.queryByTestId("loaded-app")).toBeNull();
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(load).not.toHaveBeenCalled();
    expect(bridge.calls.map((call) => call.cmd)).toEqual([]);

    await drawFrame();
    expect(load).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("loaded-app")).toBeTruthy();
  });

  it.each([
    ["a light theme and an open sidebar", "light", "true", "light", true],
    ["no stored theme and a closed sidebar", null, "false", "dark", false],
  ])("draws the layout the last run left: %s", async (_name, storedTheme, sidebarOpen, theme, sidebar) => {
    if (storedTheme) localStorage.setItem("quenza-theme", storedTheme);
    localStorage.setItem("quenza-sidebar-open", sidebarOpen);
    await startPage(() => new Promise<ComponentType>(() => {}));
    expect(document.documentElement.getAttribute("data-theme")).toBe(theme);
    expect(screen.queryByTestId("sidebar-placeholder") !== null).toBe(sidebar);
  });

  it("puts a part that does not load in the error panel, not a blank window", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await startPage(() => Promise.reject(new Error("Importing a module script failed.")));
    await drawFrame();
    expect(screen.getByText("Application Error")).toBeTruthy();
    expect(screen.getByText(/Importing a module script failed/)).toBeTruthy();
  });
});
