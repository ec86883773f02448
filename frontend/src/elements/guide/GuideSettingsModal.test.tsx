import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { resetStores } from "../../test/resetStores";
import { validateElement } from "../../model/element";
import { GuideSettingsModal } from "./GuideSettingsModal";
import type { GuideElement } from "../../model/guide";
import { builtInGuideDefaults, useGuideDefaultsStore } from "./settings";

const guide = (fields: Record<string, unknown> = {}) =>
  validateElement({
    id: "g",
    type: "guide",
    x: 0,
    y: 0,
    width: 400,
    height: 400,
    rotation: 0,
    zIndex: 1,
    guideKind: "armature",
    enabledLines: ["diag-tl-br", "diag-tr-bl"],
    lineColor: "#808080",
    lineWidth: 2,
    ...fields,
  }) as GuideElement;

describe("the guide settings dialog", () => {
  beforeEach(() => {
    localStorage.clear();
    resetStores();
    useGuideDefaultsStore.setState({ defaults: builtInGuideDefaults() });
  });

  const open = (g: GuideElement) => {
    useBoardStore.getState().setElements([g]);
    const onClose = vi.fn();
    render(<GuideSettingsModal guide={g} onClose={onClose} />);
    return onClose;
  };

  it("cannot save without a line, and turning a group off and on again enables it", () => {
    open(guide());
    const save = screen.getByTestId("guide-settings-save") as HTMLButtonElement;
    fireEvent.click(screen.getByRole("button", { name: "Diagonals" }));
    expect(save.disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Center" }));
    expect(save.disabled).toBe(false);
  });

  it("switching a 400 × 400 guide to 16:9 saves about 533 × 300 centred where it was", () => {
    const onClose = open(guide());
    fireEvent.click(screen.getByRole("tab", { name: "Aspect" }));
    fireEvent.click(screen.getByRole("button", { name: "16:9" }));
    fireEvent.click(screen.getByTestId("guide-settings-save"));
    const saved = useBoardStore.getState().elements[0] as GuideElement;
    expect(saved.width).toBeCloseTo(533.33, 1);
    expect(saved.height).toBeCloseTo(300, 1);
    expect(saved.x + saved.width / 2).toBeCloseTo(200, 6);
    expect(saved.y + saved.height / 2).toBeCloseTo(200, 6);
    expect(onClose).toHaveBeenCalled();
  });

  it("keeps a locked guide's shape: the Aspect tab is disabled with its reason", () => {
    open(guide({ locked: true }));
    const tab = screen.getByRole("tab", { name: "Aspect" }) as HTMLButtonElement;
    expect(tab.disabled).toBe(true);
    expect(tab.title).toBe("Unlock the guide to change its shape");
  });
});

describe("the guide's Aspect tab", () => {
  beforeEach(() => {
    localStorage.clear();
    resetStores();
  });

  const openAspect = (g: GuideElement) => {
    useBoardStore.getState().setElements([g]);
    render(<GuideSettingsModal guide={g} onClose={() => {}} />);
    fireEvent.click(screen.getByRole("tab", { name: "Aspect" }));
  };
  const saved = () => useBoardStore.getState().elements[0] as GuideElement;
  const type = (w: string, h: string) => {
    fireEvent.change(screen.getByLabelText("Custom ratio width"), { target: { value: w } });
    fireEvent.change(screen.getByLabelText("Custom ratio height"), { target: { value: h } });
  };

  it("offers the crop editor's aspect controls without Original and Free, the orientation switch named for what it switches to", () => {
    openAspect(guide({ width: 300, height: 600 }));
    const group = screen.getByRole("group", { name: "Aspect ratio" });
    const names = within(group)
      .getAllByRole("button")
      .map((b) => b.textContent);
    expect(names).toContain("Custom");
    expect(names).not.toContain("Original");
    expect(names).not.toContain("Free");
    // A guide taller than wide starts in portrait.
    expect(screen.getByRole("button", { name: "Switch to landscape" }).textContent).toBe("Portrait");
    expect(screen.queryByText("X")).toBeNull();
  });

  const switchTo = (side: string) => fireEvent.click(screen.getByRole("button", { name: `Switch to ${side}` }));
  it.each([
    ["a typed 2:1", null, () => type("2", "1"), { width: 565.69, height: 282.84 }, { width: 2, height: 1 }],
    ["a typed 2:1 turned to portrait", null, () => (type("2", "1"), switchTo("portrait")), { width: 282.84, height: 565.69 }, { width: 1, height: 2 }],
    ["the remembered 4:1 chosen with Custom", { width: 4, height: 1 }, () => fireEvent.click(screen.getByRole("button", { name: "Custom" })), { width: 800, height: 200 }, { width: 4, height: 1 }],
  ])("%s keeps the area, centred, and is remembered for the next guide", (_name, stored, steps, size, remembered) => {
    if (stored) localStorage.setItem("quenza-guide-custom-ratio", JSON.stringify(stored));
    openAspect(guide());
    steps();
    fireEvent.click(screen.getByTestId("guide-settings-save"));
    expect(saved().width).toBeCloseTo(size.width, 1);
    expect(saved().height).toBeCloseTo(size.height, 1);
    expect(saved().x + saved().width / 2).toBeCloseTo(200, 6);
    expect(saved().y + saved().height / 2).toBeCloseTo(200, 6);
    expect(JSON.parse(localStorage.getItem("quenza-guide-custom-ratio") ?? "null")).toEqual(remembered);
  });

  it("marks a custom ratio beyond 20:1 as invalid and keeps the shape", () => {
    openAspect(guide());
    type("2", "1");
    type("30", "1");
    expect(screen.getByLabelText("Custom ratio width").getAttribute("aria-invalid")).toBe("true");
    fireEvent.click(screen.getByTestId("guide-settings-save"));
    expect(saved().width).toBeCloseTo(565.69, 1);
    expect(JSON.parse(localStorage.getItem("quenza-guide-custom-ratio") ?? "null")).toEqual({ width: 2, height: 1 });
  });
});
