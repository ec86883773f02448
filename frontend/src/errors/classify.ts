import { BRIDGE_GLOBAL } from "../bridge/types";
import { errorCode, getErrorMessage, toPlainMessage } from "./errorMessage";

// The native side sends each error it can name with a stable code beside its
// text (`errorCode`); an error is known by that code. Only an error that
// carries no code (a bare text from an older path, the page's own failures)
// is known by its text. Anything else is shown or logged unchanged.

export class EdgeFunctionError extends Error {
  readonly code: string;
  constructor(code: string, message: string) {
    super(message);
    this.name = "EdgeFunctionError";
    this.code = code;
  }
}

const REAUTH_PREFIX = "REAUTH_REQUIRED:";

/** `REAUTH_REQUIRED: ...` from `invoke_edge_function` becomes a typed error; others pass unchanged. */
export function toEdgeFunctionError(error: unknown): unknown {
  if (error instanceof EdgeFunctionError) return error;
  const code = errorCode(error);
  if (code !== null) {
    if (code !== "REAUTH_REQUIRED") return error;
    const message = getErrorMessage(error, "");
    return new EdgeFunctionError("REAUTH_REQUIRED", message.startsWith(REAUTH_PREFIX) ? message.slice(REAUTH_PREFIX.length).trim() : message);
  }
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : null;
  if (text !== null && text.startsWith(REAUTH_PREFIX)) {
    return new EdgeFunctionError("REAUTH_REQUIRED", text.slice(REAUTH_PREFIX.length).trim());
  }
  return error;
}

const OAUTH_CODES = ["OAUTH_CANCELLED", "OAUTH_TIMEOUT", "OAUTH_PROVIDER_ERROR", "OAUTH_ACCOUNT_MISMATCH"] as const;
export type OAuthErrorCode = (typeof OAUTH_CODES)[number];

/** The sign-in code a Google sign-in failure starts with, if any. */
export function classifyOAuthError(error: unknown): OAuthErrorCode | null {
  const code = errorCode(error);
  if (code !== null) return (OAUTH_CODES as readonly string[]).includes(code) ? (code as OAuthErrorCode) : null;
  const text = toPlainMessage(error);
  if (text.startsWith("OAUTH_CANCELLED")) return "OAUTH_CANCELLED";
  if (text.startsWith("OAUTH_TIMEOUT")) return "OAUTH_TIMEOUT";
  if (text.startsWith("OAUTH_PROVIDER_ERROR:")) return "OAUTH_PROVIDER_ERROR";
  if (text.startsWith("OAUTH_ACCOUNT_MISMATCH")) return "OAUTH_ACCOUNT_MISMATCH";
  return null;
}

/** Snapshot commands fail this way when cloud sync is not configured or nobody is signed in. */
export function isVersionHistoryUnavailableError(error: unknown): boolean {
  const code = errorCode(error);
  if (code !== null) return code === "NOT_AUTHENTICATED" || code === "CLOUD_NOT_CONFIGURED";
  const text = toPlainMessage(error);
  return text.includes("Not authenticated") || text.includes("Supabase configuration");
}

/** `list_boards` fails with a text mentioning the migration when the data migration broke. */
export function isMigrationError(error: unknown): boolean {
  if (errorCode(error) !== null) return false;
  return typeof error === "string" && error.includes("migration");
}

const TOO_LARGE_TO_OPEN = /This image is too large to open \((\d+)\s*[×x]\s*(\d+) pixels\)/;

export function parseImageTooLargeError(error: unknown): { width: number; height: number } | null {
  const code = errorCode(error);
  if (code !== null && code !== "IMAGE_TOO_LARGE") return null;
  const match = TOO_LARGE_TO_OPEN.exec(toPlainMessage(error));
  if (!match) return null;
  return { width: Number(match[1]), height: Number(match[2]) };
}

/** `load_shared_board` when the share is gone. */
export function isSharedBoardGoneError(error: unknown): boolean {
  if (errorCode(error) !== null) return false;
  const text = toPlainMessage(error).toLowerCase();
  return text.includes("not found") || text.includes("access revoked");
}

/**
 * The page runs outside the desktop shell (a plain browser, a test page): the
 * bridge object is missing, so calls fail with "... is not a function" or
 * with our own message naming the bridge object.
 */
export function isBridgeMissingError(error: unknown): boolean {
  const text = toPlainMessage(error);
  return text.includes("not a function") || text.includes(BRIDGE_GLOBAL);
}
