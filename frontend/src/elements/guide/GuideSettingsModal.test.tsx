import { fireEvent, render, screen } from "@testing-library/react";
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
