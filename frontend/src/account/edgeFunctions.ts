import { z } from "zod";
import { invoke } from "../bridge";

// The account's own edge functions (deletion status, export, deletion and
// its cancelling), reached through the native core, which adds the session.
// Bodies can hold the account's password: nothing here logs them.

export class EdgeFunctionError extends Error {
  readonly code: string;
  readonly status: number | null;
  constructor(code: string, message: string, status: number | null = null) {
    super(message);
    this.name = "EdgeFunctionError";
    this.code = code;
    this.status = status;
  }
}

const REAUTH_PREFIX = "REAUTH_REQUIRED:";

export type EdgeFunctionCall = (functionName: string, method: "GET" | "POST", body?: string) => Promise<string>;

export const nativeEdgeFunctions: EdgeFunctionCall = async (functionName, method, body) => {
  try {
    const answer = await invoke<unknown>("invoke_edge_function", { functionName, method, body: body ?? null });
    return typeof answer === "string" ? answer : JSON.stringify(answer);
  } catch (error) {
    const text = typeof error === "string" ? error : error instanceof Error ? error.message : "";
    if (text.startsWith(REAUTH_PREFIX)) throw new EdgeFunctionError("REAUTH_REQUIRED", text.slice(REAUTH_PREFIX.length).trim(), 401);
    throw error;
  }
};

export const KNOWN_PROVIDERS = ["google"] as const;
export type Provider = (typeof KNOWN_PROVIDERS)[number];
export const PROVIDER_LABELS: Record<Provider, string> = { google: "Google" };

const deletionRequest = z.object({
  id: z.string(),
  requestedAt: z.string(),
  cooloffEndsAt: z.string(),
  scheduledHardDeleteAt: z.string().nullable().optional(),
});
export type DeletionRequest = z.infer<typeof deletionRequest>;

const deletionStatus = z.object({
  hasPendingDeletion: z.boolean(),
  request: deletionRequest.nullable().optional(),
  confirmation: z
    .object({ method: z.string(), providers: z.array(z.string()).optional(), recentSignInExpiresAt: z.string().nullable().optional() })
    .nullable()
    .optional(),
});

export type Confirmation = { method: "password" } | { method: "reauth"; providers: Provider[] };

export interface DeletionStatus {
  hasPendingDeletion: boolean;
  request: DeletionRequest | null;
  confirmation: Confirmation;
}

export function readDeletionStatus(text: string): DeletionStatus {
  const s = deletionStatus.parse(JSON.parse(text));
  const c = s.confirmation;
  const confirmation: Confirmation =
    c?.method === "reauth" ? { method: "reauth", providers: (c.providers ?? []).filter((p): p is Provider => (KNOWN_PROVIDERS as readonly string[]).includes(p)) } : { method: "password" };
  return { hasPendingDeletion: s.hasPendingDeletion, request: s.request ?? null, confirmation };
}

export function readDeletionRequest(text: string): DeletionRequest | null {
  const parsed = z.object({ request: deletionRequest.nullable().optional() }).safeParse(JSON.parse(text));
  return parsed.success ? (parsed.data.request ?? null) : null;
}

/** Whole days left to cancel, 0 once the cool-off has ended. */
export function daysLeft(cooloffEndsAt: string, now: number = Date.now()): number {
  const left = Date.parse(cooloffEndsAt) - now;
  return Number.isFinite(left) && left > 0 ? Math.ceil(left / 86_400_000) : 0;
}

export const DELETION_TEXTS: Record<string, string> = {
  INVALID_PASSWORD: "Incorrect password.",
  PASSWORD_REQUIRED: "Please enter your password to confirm",
  PASSWORD_ATTEMPTS_LOCKED: "Too many incorrect passwords. Please try again in an hour.",
  PASSWORD_CHECK_UNAVAILABLE: "We couldn't check your password just now. Please try again in a few minutes.",
};

export const EXPORT_TEXTS: Record<string, string> = {
  EXPORT_TOO_LARGE: "Your account is too large to export here. Contact support and we will send it to you.",
  EXPORT_TIMED_OUT: "The export took too long. Please try again, or contact support if it keeps happening.",
  EXPORT_INCOMPLETE: "Your data changed while it was being exported. Please try again.",
  EXPORT_RATE_LIMITED: "You can export once every 24 hours.",
};

/** A failure's text by its code from the table, else its own text, else the fallback. */
export function failureText(error: unknown, table: Record<string, string>, fallback: string): string {
  const code = typeof error === "object" && error !== null ? (error as { code?: unknown }).code : undefined;
  if (typeof code === "string" && table[code]) return table[code];
  if (typeof error === "string" && error !== "") return error;
  if (error instanceof Error && error.message !== "") return error.message;
  return fallback;
}
