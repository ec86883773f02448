import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ShortcutsList } from "./ShortcutsList";

describe("shortcuts list", () => {
  it("lists the categories with Redo once and the modifier rows last", () => {
    render(<ShortcutsList />);
    const headings = screen.getAllByRole("heading").map((h) => h.textContent);
    expect(headings[0]).toBe("Selection");
    expect(headings.at(-1)).toBe("Modifiers");
    expect(screen.getAllByText("Redo")).toHaveLength(1);
    expect(screen.getByText("Disable grid snapping")).toBeTruthy();
  });
});
