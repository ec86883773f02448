import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useDialogStore } from "../ui/dialogStore";
import { Modal } from "../ui/Modal";
import { emitAppEvent } from "../events/appEventBus";
import { ChecklistPanel } from "./ChecklistPanel";
import { LivePill } from "../realtime/LivePill";
import { useRealtimeStatusStore } from "../realtime/realtimeStatusStore";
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

  // An 800 x 600 window as the shell lays it out: the content column right of
  // the sidebar, the canvas footer at its lower right, and the Live pill 8 px
  // in from the column's lower-left corner.
  it.each([["its list", false], ["its pill", true]])("in the lower-left corner, %s keeps clear of the Live pill", (_name, collapse) => {
    const boxes: Record<string, { left: number; top: number; width: number; height: number }> = {
      "app-shell-content": { left: 180, top: 40, width: 620, height: 560 },
      "canvas-footer": { left: 440, top: 548, width: 344, height: 36 },
      "realtime-live-pill": { left: 188, top: 572, width: 52, height: 20 },
    };
    const shown = { "activation-checklist": { width: 256, height: 190 }, "activation-checklist-pill": { width: 90, height: 28 } } as const;
    const boxOf = (el: Element) => {
      const id = el.getAttribute("data-testid") ?? "";
      if (boxes[id]) return boxes[id];
      if (id in shown) {
        const holder = el.parentElement as HTMLElement;
        const size = shown[id as keyof typeof shown];
        return { left: parseFloat(holder.style.left), top: 600 - parseFloat(holder.style.bottom) - size.height, ...size };
      }
      return { left: 0, top: 0, width: 0, height: 0 };
    };
    const rect = vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const b = boxOf(this);
      return { ...b, x: b.left, y: b.top, right: b.left + b.width, bottom: b.top + b.height, toJSON: () => b } as DOMRect;
    });
    const size = { w: window.innerWidth, h: window.innerHeight };
    Object.assign(window, { innerWidth: 800, innerHeight: 600 });
    try {
      useRealtimeStatusStore.getState().recordStatus("connected");
      act(() => getOnboardingStore().getState().settleChecklistBackfill());
      render(
        <>
          <div data-testid="app-shell-content" />
          <div data-testid="canvas-footer" />
          <LivePill />
          <ChecklistPanel />
        </>,
      );
      if (collapse) fireEvent.click(screen.getByLabelText("Collapse the getting started list"));
      act(() => vi.advanceTimersByTime(50));
      const checklist = screen.queryByTestId("activation-checklist") ?? screen.getByTestId("activation-checklist-pill");
      const a = boxOf(checklist);
      const live = boxOf(screen.getByTestId("realtime-live-pill"));
      const overlap = a.left < live.left + live.width && live.left < a.left + a.width && a.top < live.top + live.height && live.top < a.top + a.height;
      expect(overlap, JSON.stringify({ checklist: a, live })).toBe(false);
      expect(a.left + a.width <= 800 && a.top >= 40).toBe(true);
    } finally {
      rect.mockRestore();
      Object.assign(window, { innerWidth: size.w, innerHeight: size.h });
      useRealtimeStatusStore.setState({ status: "unknown" });
    }
  });
});

