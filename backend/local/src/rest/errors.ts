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

/** Turns anything a handler threw into PostgREST's answer. */
export function toApiError(e: unknown, authenticated: boolean, log: (line: string) => void): ApiError {
  if (e instanceof ApiError) return e;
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
