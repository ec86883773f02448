import { act, render, waitFor } from "@testing-library/react";
import { toast } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";
import { ToastArea } from "./ToastArea";

afterEach(() => {
  vi.restoreAllMocks();
  act(() => void toast.dismiss());
});

// The share dialog in an 800 x 600 window: centred, 560 x 380.
const DIALOG = { left: 120, top: 110, width: 560, height: 380 };

describe("the toast area", () => {
  it("moves below an open dialog that leaves room there, and back when it closes", async () => {
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const b = this.getAttribute("role") === "dialog" ? DIALOG : { left: 0, top: 0, width: 0, height: 0 };
      return { ...b, x: b.left, y: b.top, right: b.left + b.width, bottom: b.top + b.height, toJSON: () => b } as DOMRect;
    });
    Object.assign(window, { innerWidth: 800, innerHeight: 600 });
    const view = render(
      <>
        <ToastArea theme="dark" />
        <Modal title="Share" onClose={() => {}}>
          body
        </Modal>
      </>,
    );
    act(() => void toast("Link created and copied to clipboard!"));
    const toaster = () => document.querySelector<HTMLElement>("[data-sonner-toaster]");
    await waitFor(() => expect(toaster()?.getAttribute("data-y-position")).toBe("bottom"));
    view.rerender(<ToastArea theme="dark" />);
    await waitFor(() => expect(toaster()?.getAttribute("data-y-position")).toBe("top"));
  });
});
