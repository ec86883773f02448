import { SUPPORT_EMAIL } from "../settings/cloudAddresses";

// The publishing service's refusals, known by their codes. The native
// commands hand them on as JSON text ({"error", "code", "sqlstate"}) or, for a
// bad id or a missing sign-in, as plain text.

export const PUBLICATION_ERROR_TEXTS = {
  PUBLISH_SLUG_INVALID: "That address is not valid: use 3-63 lowercase letters, digits and hyphens.",
  PUBLISH_SLUG_RESERVED: "That address is reserved. Try another.",
  PUBLISH_SLUG_TAKEN: "That address is already taken. Try another.",
  PUBLISH_SLUG_RETIRED: "That address was used by another board recently and cannot be reused yet.",
  PUBLICATION_SUSPENDED: `This publication was suspended by Quenza. Contact ${SUPPORT_EMAIL}.`,
  PUBLISH_BOARD_HAS_NO_TEAM: "This board has no team, so there is no quota to publish it against. Share it with a team first.",
  PUBLICATION_NOT_FOUND: "This board no longer has a publication.",
  PUBLISH_IN_PROGRESS: "This board is already being published. Try again in a moment.",
  PUBLICATION_SLUG_CHANGED: "This board’s address changed while it was being published. Try again.",
  PUBLICATION_PATH_INVALID: "Something went wrong while publishing this board. Nothing was changed — please try again, and contact support if it keeps happening.",
  PUBLICATION_NOT_LIVE: "This board is not published right now.",
  PUBLICATION_TOO_LARGE: "This board is too large to publish.",
  PUBLICATION_IMAGE_UNAVAILABLE: "One of this board’s images could not be read, so nothing was published.",
  POINTER_STILL_LIVE: "The change was recorded, but the public address is still being served. Try again.",
  BOARD_NOT_FOUND: "This board could not be found.",
  RATE_LIMITED: "Too many publishing requests. Wait a few minutes and try again.",
} as const;

export type PublicationErrorCode = keyof typeof PUBLICATION_ERROR_TEXTS;

/** The local slug rule, also the text shown under the field for an invalid address. */
export const SLUG_RULE_TEXT = "3-63 characters: lowercase letters, digits and hyphens, not starting or ending with a hyphen.";

/** What a slug refusal says under the address field. */
const SLUG_FIELD_TEXTS: Partial<Record<PublicationErrorCode, string>> = {
  PUBLISH_SLUG_TAKEN: PUBLICATION_ERROR_TEXTS.PUBLISH_SLUG_TAKEN,
  PUBLISH_SLUG_RESERVED: PUBLICATION_ERROR_TEXTS.PUBLISH_SLUG_RESERVED,
  PUBLISH_SLUG_RETIRED: "That address was used by another board recently and cannot be reused yet. Try another.",
  PUBLISH_SLUG_INVALID: SLUG_RULE_TEXT,
};

export const NO_SERVICE_TEXT = "The publish service could not be reached.";

export class PublicationError extends Error {
  readonly code: PublicationErrorCode | null;
  readonly sqlstate: string | null;
  constructor(message: string, code: PublicationErrorCode | null, sqlstate: string | null) {
    super(message);
    this.name = "PublicationError";
    this.code = code;
    this.sqlstate = sqlstate;
  }
}

function isKnownCode(value: unknown): value is PublicationErrorCode {
  return typeof value === "string" && Object.hasOwn(PUBLICATION_ERROR_TEXTS, value);
}

function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") return (error as { message: string }).message;
  return "";
}

function jsonBody(text: string): Record<string, unknown> | null {
  if (!text.startsWith("{")) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return null;
    const body = parsed as Record<string, unknown>;
    return "code" in body || "error" in body ? body : null;
  } catch {
    return null;
  }
}

/** Any failure of a publication command as a `PublicationError`. */
export function toPublicationError(error: unknown): PublicationError {
  if (error instanceof PublicationError) return error;
  const text = failureText(error);
  const body = jsonBody(text);
  const own = typeof error === "object" && error !== null ? (error as { code?: unknown }).code : undefined;
  const code = isKnownCode(own) ? own : isKnownCode(body?.code) ? body.code : null;
  const sqlstate = typeof body?.sqlstate === "string" ? body.sqlstate : null;
  const bodyError = typeof body?.error === "string" ? body.error : "";
  let message: string;
  if (code === null) {
    message = body ? bodyError || text || NO_SERVICE_TEXT : text || NO_SERVICE_TEXT;
  } else {
    // The service's own words win unless it only named the code.
    const said = body ? bodyError : text;
    message = said === "" || said === code ? PUBLICATION_ERROR_TEXTS[code] : said;
  }
  return new PublicationError(message, code, sqlstate);
}

/** The text a slug refusal shows under the address field, or null when the failure is not about the slug. */
export function slugErrorText(error: PublicationError | null): string | null {
  if (!error?.code) return null;
  return SLUG_FIELD_TEXTS[error.code] ?? null;
}
