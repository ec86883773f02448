// Request and answer helpers every edge function shares.

export const corsHeaders: Record<string, string> = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers": "authorization, x-client-info, apikey, content-type",
  "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
};

export function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { ...corsHeaders, "Content-Type": "application/json" },
  });
}

export function fail(status: number, error: string, code?: string): Response {
  return json(status, code ? { error, code } : { error });
}

export class BadRequest extends Error {
  constructor(message: string, readonly status = 400, readonly code?: string) {
    super(message);
  }
}

/** Deepest nesting of arrays and objects a body may have; the app's own reader stops at 128. */
export const MAX_JSON_DEPTH = 512;

/**
 * True when the UTF-8 text opens more than `max` arrays or objects inside one
 * another (brackets in strings do not count). Checked before parsing: the
 * database client's JSON.stringify recurses and would overflow the stack.
 */
export function nestsDeeperThan(bytes: Uint8Array, max: number): boolean {
  let depth = 0;
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (b === 0x22) {
      for (i++; i < bytes.length && bytes[i] !== 0x22; i++) if (bytes[i] === 0x5c) i++;
    } else if (b === 0x5b || b === 0x7b) {
      if (++depth > max) return true;
    } else if (b === 0x5d || b === 0x7d) {
      depth--;
    }
  }
  return false;
}

/** The request's JSON object body, refused when it is not one or is larger than `maxBytes`. */
export async function readJsonObject(req: Request, maxBytes: number): Promise<Record<string, unknown>> {
  const type = req.headers.get("content-type") ?? "";
  if (!/^application\/json\s*(;|$)/i.test(type)) throw new BadRequest("Content-Type must be application/json", 415, "UNSUPPORTED_MEDIA_TYPE");
  const declared = Number(req.headers.get("content-length") ?? "0");
  if (declared > maxBytes) throw new BadRequest("Request body is too large", 413, "PAYLOAD_TOO_LARGE");
  const bytes = new Uint8Array(await req.arrayBuffer());
  if (bytes.length > maxBytes) throw new BadRequest("Request body is too large", 413, "PAYLOAD_TOO_LARGE");
  if (nestsDeeperThan(bytes, MAX_JSON_DEPTH)) throw new BadRequest(`Request body nests deeper than ${MAX_JSON_DEPTH} levels`, 400, "INVALID_JSON");
  let value: unknown;
  try {
    value = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
  } catch {
    throw new BadRequest("Request body is not valid JSON", 400, "INVALID_JSON");
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) throw new BadRequest("Request body must be a JSON object", 400, "INVALID_BODY");
  return value as Record<string, unknown>;
}

export function optionalString(body: Record<string, unknown>, key: string): string | undefined {
  const v = body[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "string") throw new BadRequest(`${key} must be a string`);
  return v;
}

export function requiredString(body: Record<string, unknown>, key: string): string {
  const v = optionalString(body, key);
  if (v === undefined || v === "") throw new BadRequest(`${key} is required`);
  return v;
}

export function optionalInteger(body: Record<string, unknown>, key: string): number | undefined {
  const v = body[key];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "number" || !Number.isSafeInteger(v)) throw new BadRequest(`${key} must be an integer`);
  return v;
}

/** Wraps a handler: CORS preflight, allowed methods, and refusals thrown as BadRequest. */
export function serve(methods: string[], body: (req: Request) => Promise<Response>): (req: Request) => Promise<Response> {
  return async (req: Request) => {
    if (req.method === "OPTIONS") return new Response("ok", { headers: corsHeaders });
    if (!methods.includes(req.method)) return fail(405, "Method not allowed", "METHOD_NOT_ALLOWED");
    try {
      return await body(req);
    } catch (e) {
      if (e instanceof BadRequest) return fail(e.status, e.message, e.code);
      console.error("edge function failed:", e instanceof Error ? e.message : String(e));
      return fail(500, "Internal error", "INTERNAL_ERROR");
    }
  };
}

/** Starts the handler when running in the Deno edge runtime; the local server imports it instead. */
export function startInEdgeRuntime(handler: (req: Request) => Promise<Response>): void {
  const deno = (globalThis as { Deno?: { serve?: (h: (req: Request) => Promise<Response>) => unknown } }).Deno;
  if (typeof deno?.serve === "function") deno.serve(handler);
}
