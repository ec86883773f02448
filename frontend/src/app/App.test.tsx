import { act, fireEvent, render, screen } from "@testing-library/react";
import { useBoardStore } from "../boards/boardStore";
import { useRenameRequest } from "../boards/renameRequest";
import { describe, expect, it, vi } from "vitest";
import { AdapterProvider, createDesktopAdapters } from "../adapters";
import { installFakeBridge } from "../test/fakeBridge";
import { resetStores } from "../test/resetStores";
import { App } from "./App";
import { AppShell, CompactHidden } from "./AppShell";

function mockWidth(narrow: boolean) {
  vi.stubGlobal("matchMedia", 
    (query: string) =>
      ({
        matches: query === "(max-width: 767px)" ? narrow : false,
        media: query,
        addEventListener: () => {},
        removeEventListener: () => {},
      }) as unknown as MediaQueryList,
  );
}

function renderApp() {
  // The page-wide stores read the storage when they start; a test's storage
  // is set just before rendering, so the stores start again here.
  resetStores();
  installFakeBridge().on("list_boards", () => []).on("plugin:app|version", () => "0.8.15");
  return render(
    <AdapterProvider adapters={createDesktopAdapters()}>
      <App />
    </AdapterProvider>,
  );
}

describe("AppShell", () => {
  it("nests header, canvas, footer and toolbar in the content column beside the sidebar", () => {
    render(
      <AppShell
        banner={<div data-testid="banner" />}
        sidebar={<aside data-testid="side" />}
        header={<header data-testid="head" />}
        canvas={<div data-testid="canvas" />}
        footer={<footer data-testid="foot" />}
        toolbar={<div data-testid="tools" />}
        overlays={<div data-testid="over" />}
      />,
    );
    const shell = screen.getByTestId("app-shell");
    expect(shell.getAttribute("data-platform")).toBe("desktop");
    const area = screen.getByTestId("app-shell-area");
    const content = screen.getByTestId("app-shell-content");
    expect(area.parentElement).toBe(shell);
    expect(screen.getByTestId("side").parentElement).toBe(area);
    expect(content.parentElement).toBe(area);
    const order = Array.from(content.querySelectorAll("[data-testid]")).map((e) => e.getAttribute("data-testid"));
    expect(order).toEqual(["head", "canvas", "foot", "tools"]);
    expect(screen.getByTestId("banner").parentElement).toBe(shell);
    expect(screen.getByTestId("over").parentElement).toBe(shell);
    expect(shell.style.background).toBe("var(--canvas)");
    expect(shell.style.color).toBe("var(--text-primary)");
  });

  it("is transparent in the transparent see-through mode", () => {
    render(<AppShell transparentBackground />);
    expect(screen.getByTestId("app-shell").style.background).toBe("transparent");
  });

  it("hides compact-layout slots without unmounting them", () => {
    const { rerender } = render(
      <CompactHidden hidden={false}>
        <input data-testid="kept" defaultValue="typed" />
      </CompactHidden>,
    );
    const input = screen.getByTestId("kept") as HTMLInputElement;
    input.value = "state survives";
    expect(input.parentElement!.className).toBe("contents");
    expect(input.parentElement!.hasAttribute("inert")).toBe(false);
    rerender(
      <CompactHidden hidden>
        <input data-testid="kept" defaultValue="typed" />
      </CompactHidden>,
    );
    const hiddenInput = screen.getByTestId("kept") as HTMLInputElement;
    expect(hiddenInput).toBe(input);
    expect(hiddenInput.value).toBe("state survives");
    const wrapper = hiddenInput.parentElement!;
    expect(wrapper.className).toBe("hidden");
    expect(wrapper.getAttribute("aria-hidden")).toBe("true");
    expect(wrapper.hasAttribute("inert")).toBe(true);
  });
});

describe("App with no board open", () => {
  it("shows the empty header, the sidebar region and no footer or toolbar", () => {
    mockWidth(false);
    renderApp();
    expect(screen.getByTestId("no-board").textContent).toBe("No board selected");
    expect(screen.getByTestId("sidebar")).toBeTruthy();
    expect(screen.getByTestId("board-canvas-area").style.background).toBe("var(--canvas)");
    const content = screen.getByTestId("app-shell-content");
    expect(content.querySelector("footer")).toBeNull();
  });

  it("leaves the docked sidebar out on narrow windows", () => {
    mockWidth(true);
    renderApp();
    expect(screen.queryByTestId("sidebar")).toBeNull();
  });

  it.each<[string | null, string]>([
    [null, "dark"],
    ["light", "light"],
    ["dark", "dark"],
    ["sepia", "dark"],
  ])("stored theme %j sets data-theme %s", (stored, theme) => {
    mockWidth(false);
    if (stored !== null) localStorage.setItem("quenza-theme", stored);
    renderApp();
    expect(document.documentElement.getAttribute("data-theme")).toBe(theme);
  });
});

describe("App keyboard", () => {
  it("opens the shortcuts list with ? and closes it with Escape; F2 renames the open board in the header", async () => {
    mockWidth(false);
    renderApp();
    fireEvent.keyDown(window, { key: "?" });
    expect(screen.getByTestId("shortcuts-dialog")).toBeTruthy();
    fireEvent.keyDown(screen.getByTestId("shortcuts-dialog"), { key: "Escape" });
    expect(screen.queryByTestId("shortcuts-dialog")).toBeNull();
    act(() =>
      useBoardStore.getState().loadBoard({
        board: { id: "00000000-0000-4000-8000-000000000abc", name: "Open", createdAt: "", updatedAt: "" },
        elements: [],
        viewport: { zoom: 1, panX: 0, panY: 0 },
      }),
    );
    fireEvent.keyDown(window, { key: "F2" });
    expect((screen.getByTestId("board-title-input") as HTMLInputElement).value).toBe("Open");
  });

  const OPEN = { id: "00000000-0000-4000-8000-000000000abd", name: "Shared", createdAt: "", updatedAt: "" };
  it.each([
    ["on an editable board, one rename request", false, false, [OPEN.id]],
    ["on a view-only shared board, none", true, false, []],
    ["while a text field has the focus, none", false, true, []],
  ])("F2 %s", (_name, viewOnly, inField, expected) => {
    mockWidth(false);
    renderApp();
    act(() => {
      useBoardStore.getState().loadBoard({ board: OPEN, elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } });
      if (viewOnly) useBoardStore.getState().setSharedBoardAccess({ accessLevel: "view", ownerEmail: null, readOnly: true });
    });
    const requests: (string | null)[] = [];
    const unsub = useRenameRequest.subscribe((s, prev) => {
      if (s.boardId !== prev.boardId || s.boardId !== null) requests.push(s.boardId);
    });
    const field = document.body.appendChild(document.createElement("input"));
    field.focus();
    fireEvent.keyDown(inField ? field : window, { key: "F2" });
    unsub();
    field.remove();
    expect(requests.filter((id) => id !== null)).toEqual(expected);
  });
});
