import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ImportPureRefDialog } from "./ImportPureRefDialog";

describe("ImportPureRefDialog", () => {
  it("offers the file choice and disables it while an import runs", () => {
    const onChoose = vi.fn();
    const onClose = vi.fn();
    const { rerender } = render(<ImportPureRefDialog isImporting={false} onChoose={onChoose} onClose={onClose} />);
    expect(screen.getByRole("dialog", { name: "Import PureRef board" }).textContent).toContain("Boards saved by PureRef 1.10, 1.11 and 2.1 can be imported.");
    fireEvent.click(screen.getByRole("button", { name: "Choose file…" }));
    expect(onChoose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    rerender(<ImportPureRefDialog isImporting onChoose={onChoose} onClose={onClose} />);
    expect((screen.getByRole("button", { name: "Choose file…" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
