import { invoke } from "../bridge";
import type { FeedbackReport } from "./feedbackReport";

// Sends a report to the backend's feedback function. The native command
// carries it and answers the response's status and body; no sign-in needed.

export type FeedbackFailureKind = "offline" | "rate-limited" | "server" | "rejected";

export class FeedbackSendError extends Error {
  readonly kind: FeedbackFailureKind;
  readonly status: number | null;
  constructor(kind: FeedbackFailureKind, message: string, status: number | null) {
    super(message);
    this.name = "FeedbackSendError";
    this.kind = kind;
    this.status = status;
  }
}

function errorField(body: string): string | null {
  try {
    const parsed: unknown = JSON.parse(body);
    const error = typeof parsed === "object" && parsed !== null ? (parsed as { error?: unknown }).error : undefined;
    return typeof error === "string" && error !== "" ? error : null;
  } catch {
    return null;
  }
}

function confirmed(body: string): boolean {
  try {
    const parsed: unknown = JSON.parse(body);
    return typeof parsed === "object" && parsed !== null && (parsed as { success?: unknown }).success === true;
  } catch {
    return false;
  }
}

export type FeedbackTransport = (body: string) => Promise<unknown>;

export const nativeFeedbackTransport: FeedbackTransport = (body) => invoke("send_feedback", { body });

export async function sendFeedback(report: FeedbackReport, transport: FeedbackTransport = nativeFeedbackTransport): Promise<void> {
  let answer: unknown;
  try {
    answer = await transport(JSON.stringify(report));
  } catch (error) {
    const text = typeof error === "string" ? error : error instanceof Error ? error.message : "";
    throw new FeedbackSendError("offline", text || "Could not reach the server", null);
  }
  const a = (typeof answer === "object" && answer !== null ? answer : {}) as { status?: unknown; body?: unknown };
  let status = typeof a.status === "number" ? a.status : 0;
  let body = typeof a.body === "string" ? a.body : "";
  if (!Number.isInteger(status) || status < 200 || status > 599) {
    body = JSON.stringify({ error: `Unexpected HTTP status ${String(a.status)} from the feedback service` });
    status = 502;
  }
  if (status === 204 || status === 205 || status === 304) body = "";
  if (status < 200 || status > 299) {
    const message = errorField(body) ?? `Request failed (${status})`;
    throw new FeedbackSendError(status === 429 ? "rate-limited" : status >= 500 ? "server" : "rejected", message, status);
  }
  if (!confirmed(body)) throw new FeedbackSendError("server", "The server did not confirm your report was received.", status);
}
