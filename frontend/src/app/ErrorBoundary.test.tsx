import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { registerCrashFeedbackForm, type CrashFeedbackFormProps } from "./crashFeedback";
import { ErrorBoundary } from "./ErrorBoundary";

function Broken({ error }: { error: unknown }): never {
  throw error;
}

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => registerCrashFeedbackForm(null));

describe("ErrorBoundary", () => {
  it("shows its children while nothing fails", () => {
    render(
      <ErrorBoundary>
        <p>board</p>
      </ErrorBoundary>,
    );
    expect(screen.getByText("board")).toBeTruthy();
  });

  it("replaces the page with the error panel and its exact texts", () => {
    render(
      <ErrorBoundary>
        <Broken error={new TypeError("elements is undefined")} />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading", { name: "Application Error" })).toBeTruthy();
    expect(screen.getByText("Quenza encountered an error and cannot continue. Please restart the application.")).toBeTruthy();
    expect(screen.getByText("Error Details:")).toBeTruthy();
    expect(screen.getByTestId("error-details").textContent).toBe("TypeError: elements is undefined");
    expect(screen.getByText("Component Stack:")).toBeTruthy();
    expect(screen.getByTestId("error-component-stack").textContent).toContain("Broken");
    expect(screen.getByRole("button", { name: "Reload Application" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Report this problem" })).toBeTruthy();
    expect(consoleError).toHaveBeenCalledWith(
      "ErrorBoundary caught an error:",
      expect.any(TypeError),
      expect.objectContaining({ componentStack: expect.any(String) }),
    );
  });

  it("shows a thrown non-Error value as text", () => {
    render(
      <ErrorBoundary>
        <Broken error="plain failure" />
      </ErrorBoundary>,
    );
    expect(screen.getByTestId("error-details").textContent).toBe("plain failure");
  });

  it("reloads on request", () => {
    const onReload = vi.fn();
    render(
      <ErrorBoundary onReload={onReload}>
        <Broken error={new Error("x")} />
      </ErrorBoundary>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Reload Application" }));
    expect(onReload).toHaveBeenCalledTimes(1);
  });

  it("opens the registered feedback form prefilled as a bug with the error's message", () => {
    const received: CrashFeedbackFormProps[] = [];
    registerCrashFeedbackForm((props) => {
      received.push(props);
      return <div data-testid="feedback-form" />;
    });
    render(
      <ErrorBoundary>
        <Broken error={new Error("canvas exploded")} />
      </ErrorBoundary>,
    );
    expect(screen.queryByTestId("feedback-form")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Report this problem" }));
    expect(screen.getByTestId("feedback-form")).toBeTruthy();
    expect(received.at(-1)?.prefill).toEqual({ category: "bug", message: "canvas exploded" });
  });

  it("keeps the report button disabled while no feedback form exists", () => {
    render(
      <ErrorBoundary>
        <Broken error={new Error("x")} />
      </ErrorBoundary>,
    );
    expect((screen.getByRole("button", { name: "Report this problem" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
