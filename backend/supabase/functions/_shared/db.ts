// Calls the database's procedures through the project's REST API: as the
// caller (their bearer token, so the procedures see auth.uid()), or as the
// service for the few calls made without a user.
import { PostgrestClient } from "@supabase/postgrest-js";
import { requireEnv } from "./env.ts";
import { fail } from "./http.ts";

export type Db = PostgrestClient;

function restUrl(): string {
  return requireEnv("SUPABASE_URL").replace(/\/+$/, "") + "/rest/v1";
}

export function callerClient(req: Request): Db {
  const headers: Record<string, string> = { apikey: requireEnv("SUPABASE_ANON_KEY") };
  const authorization = req.headers.get("authorization");
  if (authorization) headers.Authorization = authorization;
  return new PostgrestClient(restUrl(), { headers });
}

export function serviceClient(): Db {
  const key = requireEnv("SUPABASE_SERVICE_ROLE_KEY");
  return new PostgrestClient(restUrl(), { headers: { apikey: key, Authorization: `Bearer ${key}` } });
}

export interface ProcedureError {
  code?: string;
  message?: string;
  hint?: string | null;
  details?: string | null;
}

/** The HTTP status a procedure's refusal stands for. */
export function statusOf(e: ProcedureError, httpStatus?: number): number {
  const code = e.code ?? "";
  const custom = /^PT(\d{3})$/.exec(code);
  if (custom) return Number(custom[1]);
  if (code === "42501") return 403;
  if (code === "P0002") return 404;
  if (code === "23505") return 409;
  if (code === "PGRST301" || code === "PGRST302") return 401;
  if (/^(22|23)/.test(code) || code === "P0001") return 400;
  // The gateway's own refusals keep their status; any other database error is the server's fault.
  if (code.startsWith("PGRST") && httpStatus && httpStatus >= 400) return httpStatus;
  return 500;
}

export type Rpc<T> = { ok: true; data: T } | { ok: false; response: Response; error: ProcedureError; status: number };

export interface Refusal {
  status: number;
  error: string;
  code?: string;
}

/** A procedure's refusal as the client is shown it: the status, the text, the code; a server fault says no more than that. */
export function refusalOf(name: string, error: ProcedureError, httpStatus?: number): Refusal {
  const s = statusOf(error, httpStatus);
  if (s >= 500) console.error(`${name} failed: ${error.code ?? ""} ${error.message ?? ""}`);
  const message = s >= 500 ? "Internal error" : error.message || "Request refused";
  const code = s >= 500 ? "INTERNAL_ERROR" : error.hint || undefined;
  return code ? { status: s, error: message, code } : { status: s, error: message };
}

/** Calls a procedure; a refusal becomes the answer `{error, code}` the client shows. */
export async function rpc<T>(client: Db, name: string, args: Record<string, unknown>): Promise<Rpc<T>> {
  const { data, error, status } = await client.rpc(name, args);
  if (!error) return { ok: true, data: data as T };
  const r = refusalOf(name, error, status);
  return { ok: false, response: fail(r.status, r.error, r.code), error, status: r.status };
}
