export const UNKNOWN_ERROR_MESSAGE = "An unknown error occurred";

function isNamedError(value: unknown): value is { name: string; message: string } {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { name?: unknown }).name === "string" &&
    typeof (value as { message?: unknown }).message === "string"
  );
}

/**
 * Native failures arrive as plain strings; the front end's own failures are
 * Error objects; some libraries reject with `{error: "..."}`. This turns any of
 * them into text for a notification, as is a coded `{code, message}`.
 */
export function getErrorMessage(error: unknown, fallback: string = UNKNOWN_ERROR_MESSAGE): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (isNamedError(error)) return error.message;
  // A failure that carries a code has its text beside it.
  if (errorCode(error) !== null && typeof (error as { message?: unknown }).message === "string") return (error as { message: string }).message;
  if (typeof error === "object" && error !== null && typeof (error as { error?: unknown }).error === "string") {
    return (error as { error: string }).error;
  }
  return fallback;
}

/** An Error's message, or the value's string form. */
export function toPlainMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  try {
    return String(error);
  } catch {
    return Object.prototype.toString.call(error);
  }
}

/**
 * The stable code an error carries beside its text (`{ code, message }`), or
 * null for a bare text or an error without one. Classifiers ask this first
 * and fall back to reading the text.
 */
export function errorCode(error: unknown): string | null {
  if (typeof error !== "object" || error === null) return null;
  const code = (error as { code?: unknown }).code;
  return typeof code === "string" && code !== "" ? code : null;
}

export interface ErrorCopyRow {
  code: string;
  serverMessage: string;
  copy: string;
}

/**
 * Maps an error to user-facing copy: first by its string `code`, then by an
 * exact match of its message against the rows' server messages.
 */
export function mapErrorToCopy(error: unknown, table: readonly ErrorCopyRow[], fallbackCopy: string): string {
  const code = errorCode(error);
  if (code !== null) {
    const byCode = table.find((row) => row.code === code);
    if (byCode) return byCode.copy;
  }
  const message =
    typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string"
      ? (error as { message: string }).message
      : getErrorMessage(error, "");
  if (message) {
    const byMessage = table.find((row) => row.serverMessage === message);
    if (byMessage) return byMessage.copy;
  }
  return fallbackCopy;
}
