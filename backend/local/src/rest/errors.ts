// PostgREST's error bodies and the status each database error maps to.

export interface PgrstBody {
  code: string;
  details: string | null;
  hint: string | null;
  message: string;
}

export class ApiError extends Error {
  constructor(readonly status: number, readonly body: PgrstBody, readonly headers: Record<string, string> = {}) {
    super(body.message);
  }
}

export function apiError(status: number, code: string, message: string, details: string | null = null, hint: string | null = null): ApiError {
  return new ApiError(status, { code, details, hint, message });
}

/** The HTTP status PostgREST gives a SQLSTATE. */
export function statusOfSqlState(code: string, authenticated: boolean): number {
  if (/^PT\d{3}$/.test(code)) return Number(code.slice(2));
  if (code === "42501") return authenticated ? 403 : 401;
  const exact: Record<string, number> = {
    "23503": 409, "23505": 409, "25006": 405, "P0001": 400, "42883": 404, "42P01": 404, "42P17": 500,
  };
  if (code in exact) return exact[code];
  const byClass: Record<string, number> = {
    "08": 503, "09": 500, "0L": 403, "0P": 403, "25": 500, "28": 403, "2D": 500, "38": 500, "39": 500, "3B": 500,
    "40": 500, "53": 503, "54": 500, "55": 500, "57": 500, "58": 500, F0: 500, HV: 500, P0: 500, XX: 500,
  };
  return byClass[code.slice(0, 2)] ?? 400;
}

interface PgError {
  code?: string;
  message: string;
  detail?: string;
  hint?: string;
}

function isPgError(e: unknown): e is PgError {
  return typeof e === "object" && e !== null && typeof (e as PgError).code === "string" && typeof (e as PgError).message === "string";
}

const nullableText = (v: unknown): string | null => (typeof v === "string" ? v : v === undefined || v === null ? null : JSON.stringify(v));

/**
 * `RAISE SQLSTATE 'PGRST'`: the procedure writes the whole answer, its body
 * as JSON in the message and its status and headers as JSON in the detail.
 */
function raisedResponse(e: PgError): ApiError {
  try {
    const body = JSON.parse(e.message) as Record<string, unknown>;
    const detail = JSON.parse(e.detail ?? "") as { status?: unknown; headers?: unknown };
    if (typeof body !== "object" || body === null || Array.isArray(body)) throw new Error("the message is not a JSON object");
    if (!Number.isInteger(detail?.status) || (detail.status as number) < 100 || (detail.status as number) > 599) throw new Error("the detail names no status");
    const headers: Record<string, string> = {};
    if (typeof detail.headers === "object" && detail.headers !== null) {
      for (const [k, v] of Object.entries(detail.headers)) if (typeof v === "string") headers[k.toLowerCase()] = v;
    }
    return new ApiError(detail.status as number, {
      code: nullableText(body.code) ?? "", details: nullableText(body.details), hint: nullableText(body.hint), message: nullableText(body.message) ?? "",
    }, headers);
  } catch (cause) {
    return apiError(500, "PGRST121", "Could not parse JSON in the RAISE SQLSTATE 'PGRST' error", cause instanceof Error ? cause.message : String(cause));
  }
}

/** Turns anything a handler threw into PostgREST's answer. */
export function toApiError(e: unknown, authenticated: boolean, log: (line: string) => void): ApiError {
  if (e instanceof ApiError) return e;
  if (isPgError(e) && e.code === "PGRST") return raisedResponse(e);
  if (isPgError(e) && e.code && /^[0-9A-Z]{5}$/.test(e.code)) {
    return new ApiError(statusOfSqlState(e.code, authenticated), {
      code: e.code,
      details: e.detail ?? null,
      hint: e.hint ?? null,
      message: e.message,
    });
  }
  log(`rest: unexpected failure: ${e instanceof Error ? e.stack ?? e.message : String(e)}`);
  return apiError(503, "PGRST000", "Database client error. Retrying the connection.");
}
