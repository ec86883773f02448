import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDialogStore } from "../ui/dialogStore";
import { Modal } from "../ui/Modal";
import { emitAppEvent } from "../events/appEventBus";
import { ChecklistPanel } from "./ChecklistPanel";
import { bindOnboardingStore, getOnboardingStore, resetOnboardingStoreForTests } from "../milestones/onboardingStore";

let unbind: () => void;
beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  resetOnboardingStoreForTests();
  useDialogStore.setState({ open: null, closedAt: 0 });
  unbind = bindOnboardingStore();
});
afterEach(() => {
  unbind();
  vi.useRealTimers();
});

describe("getting-started checklist", () => {
  it("waits for the welcome decision, then ticks items as events arrive", () => {
    render(<ChecklistPanel />);
    expect(screen.queryByTestId("activation-checklist")).toBeNull();
    act(() => getOnboardingStore().getState().settleChecklistBackfill());
    expect(screen.getByTestId("activation-checklist-progress").textContent).toBe("0 of 5");
    act(() => emitAppEvent({ type: "note.created" }));
    expect(screen.getByTestId("activation-checklist-item-create-note").getAttribute("data-done")).toBe("true");
    expect(screen.getByTestId("activation-checklist-progress").textContent).toBe("1 of 5");
    expect(getOnboardingStore().getState().state.checklistShownAt).toBeDefined();
  });

  it("hides while a dialog is open and collapses to a pill", () => {
    act(() => getOnboardingStore().getState().settleChecklistBackfill());
    render(<ChecklistPanel />);
    act(() => useDialogStore.getState().show({ kind: "settings" }));
    expect(screen.queryByTestId("activation-checklist")).toBeNull();
    act(() => useDialogStore.getState().close());
    act(() => vi.advanceTimersByTime(200));
    fireEvent.click(screen.getByLabelText("Collapse the getting started list"));
    expect(screen.getByTestId("activation-checklist-pill").textContent).toContain("0 of 5");
  });

  it("hides under any modal dialog, also one opened outside the dialog store (the PureRef import)", () => {
    act(() => getOnboardingStore().getState().settleChecklistBackfill());
    const view = render(
      <>
        <ChecklistPanel />
        <Modal title="Import PureRef board" onClose={() => {}}>
          <p>body</p>
        </Modal>
      </>,
    );
    expect(screen.getByRole("dialog", { name: "Import PureRef board" })).toBeTruthy();
    expect(screen.queryByTestId("activation-checklist")).toBeNull();
    view.rerender(<ChecklistPanel />);
    act(() => vi.advanceTimersByTime(200));
    expect(screen.getByTestId("activation-checklist")).toBeTruthy();
  });

  it("says so when all five are done and dismisses itself 4 s later", () => {
    act(() => getOnboardingStore().getState().settleChecklistBackfill());
    render(<ChecklistPanel />);
    act(() => {
      emitAppEvent({ type: "board.created", boardId: "b" });
      for (let i = 0; i < 5; i++) emitAppEvent({ type: "item.added", boardId: "b", elementType: "image" });
      emitAppEvent({ type: "note.created" });
      emitAppEvent({ type: "group.created" });
      emitAppEvent({ type: "export.done", kind: "export" });
    });
    expect(screen.getByTestId("activation-checklist-complete").textContent).toBe("That is all five. The list will not come back.");
    act(() => vi.advanceTimersByTime(3999));
    expect(getOnboardingStore().getState().state.checklistDismissed).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(getOnboardingStore().getState().state.checklistDismissed).toBe(true);
    expect(screen.queryByTestId("activation-checklist")).toBeNull();
  });
});
