import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useDialogStore, useOpenModals } from "./dialogStore";
import { Modal } from "./Modal";
import { Tip } from "./Tip";

afterEach(() => {
  useDialogStore.setState({ open: null, closedAt: 0 });
  useOpenModals.setState({ count: 0, closedAt: 0 });
});

function toolbarButton() {
  render(
    <Tip text="Add Image (I)">
      <button type="button" aria-label="Add Image">
        img
      </button>
    </Tip>,
  );
  act(() => {
    fireEvent.focus(screen.getByLabelText("Add Image"));
  });
  expect(screen.queryByRole("tooltip")?.textContent).toBe("Add Image (I)");
}

describe("a control's tooltip", () => {
  it.each([
    ["the dialog store opens Feedback", () => useDialogStore.getState().show({ kind: "feedback" })],
    ["the dialog store opens Settings", () => useDialogStore.getState().show({ kind: "settings" })],
    ["a dialog opens outside the store", () => void useOpenModals.getState().opened()],
  ])("closes when %s, and stays closed after it closes", (_name, open) => {
    toolbarButton();
    act(() => open());
    expect(screen.queryByRole("tooltip")).toBeNull();
    act(() => {
      useDialogStore.getState().close();
      useOpenModals.setState({ count: 0 });
    });
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("does not open over an open dialog", () => {
    render(
      <>
        <Tip text="Add Image (I)">
          <button type="button" aria-label="Add Image">
            img
          </button>
        </Tip>
        <Modal title="Settings" onClose={() => {}}>
          body
        </Modal>
      </>,
    );
    act(() => {
      fireEvent.focus(screen.getByLabelText("Add Image"));
    });
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
