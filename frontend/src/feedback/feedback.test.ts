import { describe, expect, it } from "vitest";
import { buildReport, draftProblem, initialDraft, systemInfo } from "./feedbackReport";
import { FeedbackSendError, sendFeedback } from "./feedbackSender";
import { MAIL_LINK_LIMIT, TRIMMED_SUFFIX, feedbackMailLink, mailtoLink } from "./mailFallback";

describe("a feedback report", () => {
  it.each([
    ["a blank message", { message: "   " }, "Please tell us what happened before sending."],
    ["4,001 characters", { message: "x".repeat(4001) }, "That message is too long. Please keep it under 4000 characters."],
    ["4,000 characters", { message: "x".repeat(4000) }, null],
    ["a malformed e-mail", { message: "hi", email: "not-an-address" }, "That email address does not look right. Fix it, or clear it to report anonymously."],
    ["a blank e-mail", { message: "hi", email: "  " }, null],
  ])("checks %s", (_, patch, problem) => {
    expect(draftProblem({ ...initialDraft(), ...patch })).toBe(problem);
  });

  it("sends the e-mail trimmed and lower-cased only when contact is allowed", () => {
    const draft = { ...initialDraft(), message: "  The board froze  ", email: "  Ada@Example.COM " };
    expect(buildReport(draft, null)).toEqual({ category: "question", message: "The board froze", website: "", email: "ada@example.com", mayContact: true });
    expect(buildReport({ ...draft, mayContact: false }, null)).toEqual({ category: "question", message: "The board froze", website: "" });
  });

  it("carries steps and expectation for bugs only, and system info only when asked", () => {
    const info = systemInfo({ appVersion: " 0.8.15 ", signedIn: true, boardCount: 3.6, imageCount: Number.NaN, platform: "linux", userAgent: "Mozilla/5.0 (X11; Linux x86_64)", language: "de-DE" });
    const typed = { ...initialDraft(), category: "bug" as const, message: "m", stepsToReproduce: " open ", expectedResult: "  ", includeSystemInfo: true };
    expect(buildReport(typed, info)).toEqual({ category: "bug", message: "m", website: "", stepsToReproduce: "open", systemInfo: info });
    expect(buildReport({ ...typed, category: "question", includeSystemInfo: false }, info)).toEqual({ category: "question", message: "m", website: "" });
    expect(info).toEqual({ platform: "desktop", appVersion: "0.8.15", syncEnabled: true, boardCount: 4, imageCount: 0, os: "Linux", userAgent: "Mozilla/5.0 (X11; Linux x86_64)", arch: "x86_64", locale: "de-DE" });
  });
});

describe("sending feedback", () => {
  const report = buildReport({ ...initialDraft(), message: "hello" }, null);
  const answering = (status: number, body: string) => async () => ({ status, body });

  it("succeeds on a confirmed answer and sends the report as JSON", async () => {
    let sent = "";
    await sendFeedback(report, async (body) => ((sent = body), { status: 200, body: '{"success":true}' }));
    expect(JSON.parse(sent)).toEqual({ category: "question", message: "hello", website: "" });
  });

  it.each([
    [answering(429, '{"error":"Slow down"}'), "rate-limited", "Slow down", 429],
    [answering(500, "<html>"), "server", "Request failed (500)", 500],
    [answering(400, '{"error":""}'), "rejected", "Request failed (400)", 400],
    [answering(204, '{"success":true}'), "server", "The server did not confirm your report was received.", 204],
    [answering(200, '{"success":"yes"}'), "server", "The server did not confirm your report was received.", 200],
    [answering(700, ""), "server", "Unexpected HTTP status 700 from the feedback service", 502],
    [async () => Promise.reject("Network error: connection refused"), "offline", "Network error: connection refused", null],
    [async () => Promise.reject(""), "offline", "Could not reach the server", null],
  ])("fails by kind (%#)", async (transport, kind, message, status) => {
    const failure = await sendFeedback(report, transport).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(FeedbackSendError);
    expect(failure).toMatchObject({ kind, message, status });
  });
});

describe("the e-mail fallback", () => {
  it("puts the parts in the body and encodes spaces as %20", () => {
    const draft = { ...initialDraft(), category: "bug" as const, message: "It broke", stepsToReproduce: "Open it", expectedResult: "No break" };
    const link = feedbackMailLink("help@quenza.app", draft, null);
    expect(link.startsWith("mailto:help@quenza.app?subject=Quenza%20Bug&body=")).toBe(true);
    expect(link).not.toContain("+");
    expect(decodeURIComponent(link.split("body=")[1])).toBe("It broke\n\nSteps to reproduce:\nOpen it\n\nWhat I expected:\nNo break");
  });

  it("trims a long body to fit and says so", () => {
    const body = "word ".repeat(2000) + "😀".repeat(300);
    const link = mailtoLink("help@quenza.app", "Quenza Question", body);
    expect(link.length).toBeLessThanOrEqual(MAIL_LINK_LIMIT);
    const sent = decodeURIComponent(link.split("body=")[1]);
    expect(sent.endsWith(TRIMMED_SUFFIX)).toBe(true);
    expect(body.startsWith(sent.slice(0, -TRIMMED_SUFFIX.length))).toBe(true);
    // Nothing shorter than needed: one more character would not fit.
    const kept = sent.length - TRIMMED_SUFFIX.length;
    const longer = `mailto:help@quenza.app?subject=Quenza%20Question&body=${encodeURIComponent(body.slice(0, kept + 1) + TRIMMED_SUFFIX)}`;
    expect(longer.length).toBeGreaterThan(MAIL_LINK_LIMIT);
  });

  it("keeps only the subject when even the note would not fit", () => {
    const address = "a".repeat(1700) + "@quenza.app";
    expect(mailtoLink(address, "Quenza Other", "x".repeat(500))).toBe(`mailto:${address}?subject=Quenza%20Other`);
  });
});
