import { act, screen } from "@testing-library/react";
import { createRoot } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import type { RenderApp } from "./startPage";

// The page's start: the first frame is the shell's skeleton, drawn from what
// the page already knows; the application loads after that frame and takes
// its place.

let bridge: FakeBridge;
let frames: FrameRequestCallback[];
let root: HTMLElement;

beforeEach(() => {
  // Each test is a page of its own: the first frame comes once per page.
  vi.resetModules();
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener: () => {}, removeEventListener: () => {} }) as unknown as MediaQueryList);
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  bridge = installFakeBridge();
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  root = document.body.appendChild(document.createElement("div"));
  root.id = "root";
  return () => root.remove();
});

const tasks = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Draws the frame the page asked for, then runs what waited for it. */
async function drawFrame() {
  await act(async () => {
    for (const callback of frames.splice(0)) callback(performance.now());
    for (let i = 0; i < 3; i++) await tasks();
  });
}

async function start(load: () => Promise<RenderApp>) {
  const { startPage } = await import("./startPage");
  void startPage(root, load);
}

const reactApp: RenderApp = (into) => createRoot(into).render(<div data-testid="loaded-app">the application</div>);

describe("the page's start", () => {
  it("draws the shell first, asks the native side for nothing, and loads the application only after that frame", async () => {
    const load = vi.fn(() => Promise.resolve(reactApp));
    await start(load);
    expect(root.querySelector('[data-testid="app-shell"]')).not.toBeNull();
    await tasks();
    expect(load).not.toHaveBeenCalled();
    expect(bridge.calls.map((call) => call.cmd)).toEqual([]);

    await drawFrame();
    expect(load).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("loaded-app")).toBeTruthy();
    // The application's first render takes the skeleton's place.
    expect(root.querySelector('[data-testid="app-shell"]')).toBeNull();
    expect(root.children).toHaveLength(1);
  });

  it.each([
    ["a light theme and an open sidebar", "light", "true", "light", true],
    ["no stored theme and a closed sidebar", null, "false", "dark", false],
    ["a dark theme and no stored sidebar", "dark", null, "dark", true],
  ])("draws the layout the last run left: %s", async (_name, storedTheme, sidebarOpen, theme, sidebar) => {
    if (storedTheme) localStorage.setItem("quenza-theme", storedTheme);
    if (sidebarOpen) localStorage.setItem("quenza-sidebar-open", sidebarOpen);
    await start(() => new Promise<RenderApp>(() => {}));
    expect(document.documentElement.getAttribute("data-theme")).toBe(theme);
    expect(root.querySelector('[data-testid="sidebar-placeholder"]') !== null).toBe(sidebar);
    expect(root.querySelector('[data-testid="app-shell"]')!.getAttribute("data-platform")).toBe("desktop");
  });

  it("shows the error panel, not a blank window, when the application does not load", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await start(() => Promise.reject(new Error("Importing a module script failed.")));
    await drawFrame();
    expect(screen.getByText("Application Error")).toBeTruthy();
    expect(screen.getByText(/Importing a module script failed/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Reload Application" })).toBeTruthy();
  });
});
