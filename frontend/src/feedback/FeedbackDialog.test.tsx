import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { flushPromises, installFakeBridge } from "../test/fakeBridge";
import { resetStores } from "../test/resetStores";
import { FAILURE_REASONS, FeedbackDialog } from "./FeedbackDialog";

beforeEach(() => {
  resetStores();
  installFakeBridge().on("plugin:app|version", () => "0.8.15");
});

function type(testId: string, value: string) {
  fireEvent.change(screen.getByTestId(testId), { target: { value } });
}

describe("Help & Feedback dialog", () => {
  it("refuses an empty message in place and sends nothing", async () => {
    const sent: string[] = [];
    render(<FeedbackDialog onClose={() => undefined} transport={async (b) => (sent.push(b), { status: 200, body: '{"success":true}' })} />);
    fireEvent.click(screen.getByTestId("feedback-send"));
    expect(screen.getByTestId("feedback-problem").textContent).toBe("Please tell us what happened before sending.");
    expect(screen.getByTestId("feedback-message").getAttribute("aria-invalid")).toBe("true");
    expect(sent).toEqual([]);
  });

  it("sends once however often Send is pressed, then thanks the user", async () => {
    let release!: () => void;
    const sent: string[] = [];
    render(
      <FeedbackDialog
        prefill={{ category: "bug", message: "Crashed on open" }}
        onClose={() => undefined}
        transport={(b) => {
          sent.push(b);
          return new Promise((done) => (release = () => done({ status: 201, body: '{"success":true}' })));
        }}
      />,
    );
    await act(flushPromises);
    fireEvent.click(screen.getByTestId("feedback-send"));
    expect(screen.getByTestId("feedback-send").textContent).toBe("Sending...");
    fireEvent.click(screen.getByTestId("feedback-send"));
    expect(sent).toHaveLength(1);
    expect(JSON.parse(sent[0])).toMatchObject({ category: "bug", message: "Crashed on open" });
    await act(async () => {
      release();
      await flushPromises();
    });
    expect(screen.getByTestId("feedback-sent").textContent).toBe("Thank you. Your message is on its way to our support inbox.");
  });

  it.each([
    ["rate-limited", { status: 429, body: '{"error":"Too many"}' }],
    ["server", { status: 503, body: "" }],
    ["rejected", { status: 422, body: '{"error":"No"}' }],
  ] as const)("offers e-mail after a %s failure and keeps the message", async (kind, answer) => {
    render(<FeedbackDialog onClose={() => undefined} transport={async () => answer} />);
    type("feedback-message", "My report");
    fireEvent.click(screen.getByTestId("feedback-send"));
    await act(flushPromises);
    const box = screen.getByTestId("feedback-failed");
    expect(box.dataset.kind).toBe(kind);
    expect(box.textContent).toContain(FAILURE_REASONS[kind]);
    expect(box.textContent).toContain("help@quenza.app");
    expect((screen.getByTestId("feedback-message") as HTMLTextAreaElement).value).toBe("My report");
    expect(screen.getByTestId("feedback-send").textContent).toBe("Try again");
  });

  it("counts a failure of the command itself as offline", async () => {
    render(<FeedbackDialog onClose={() => undefined} transport={async () => Promise.reject("Network error: refused")} />);
    type("feedback-message", "x");
    fireEvent.click(screen.getByTestId("feedback-send"));
    await act(flushPromises);
    expect(screen.getByTestId("feedback-failed").dataset.kind).toBe("offline");
  });
});
