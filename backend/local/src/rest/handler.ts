// /rest/v1: the PostgREST subset the client uses, over the schema cache.
import type pg from "pg";
import { loadPreRequest, withRole, type RequestInfo, type RoleSettings } from "../gateway/as-role.ts";
import { BodyTooLarge, readBody, tooLarge } from "../gateway/body.ts";
import type { Caller } from "../gateway/caller.ts";
import { MAX_JSON_DEPTH, nestsDeeperThan } from "../gateway/json-depth.ts";
import type { Catalogue, Table } from "./catalogue.ts";
import { ApiError, apiError, toApiError } from "./errors.ts";
import { parsePrefer, type Preferences } from "./prefer.ts";
import { parseQuery, type ReadQuery } from "./query.ts";
import { Params, checkColumn, ident, innerEmbedConditions, orderClause, qualified, selectList, whereClause } from "./sql.ts";

export interface RestContext {
  pool: pg.Pool;
  catalogue: Catalogue;
  maxBodyBytes: number;
  maxRows: number;
  /** Per-role settings (statement_timeout, ...) applied in each transaction, as PostgREST does. */
  roleSettings: RoleSettings;
  log: (line: string) => void;
}

type OkCaller = Extract<Caller, { kind: "ok" }>;

const JSON_TYPE = "application/json; charset=utf-8";
const OBJECT_TYPE = "application/vnd.pgrst.object+json";

function errorResponse(e: ApiError): Response {
  return new Response(JSON.stringify(e.body), { status: e.status, headers: { "content-type": JSON_TYPE, ...e.headers } });
}

function wantsObject(req: Request): boolean {
  return (req.headers.get("accept") ?? "").includes(OBJECT_TYPE);
}

// Read once per server, as PostgREST reads its configuration at start.
const preRequests = new WeakMap<RestContext, Promise<string | undefined>>();

async function requestInfo(req: Request, url: URL, ctx: RestContext): Promise<RequestInfo> {
  const headers: Record<string, string> = {};
  req.headers.forEach((v, k) => {
    if (k !== "authorization" && k !== "apikey" && k !== "cookie") headers[k] = v;
  });
  let preRequest = preRequests.get(ctx);
  if (!preRequest) {
    preRequest = loadPreRequest(ctx.pool);
    preRequests.set(ctx, preRequest);
    preRequest.catch(() => preRequests.delete(ctx));
  }
  return { method: req.method, path: url.pathname, headers, roleSettings: ctx.roleSettings, preRequest: await preRequest };
}

async function tableOr404(ctx: RestContext, name: string): Promise<Table> {
  const table = await ctx.catalogue.table(name);
  if (!table) {
    throw apiError(404, "PGRST205", `Could not find the table '${ctx.catalogue.schema}.${name}' in the schema cache`);
  }
  return table;
}

function singular(bodyText: string, count: number): string {
  if (count !== 1) {
    throw apiError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned", `The result contains ${count} rows`);
  }
  const rows = JSON.parse(bodyText) as unknown[];
  return JSON.stringify(rows[0]);
}

function parseRange(header: string | null): { offset: number; limit?: number } | undefined {
  if (!header) return undefined;
  const m = /^\s*(?:items=)?(\d+)-(\d*)\s*$/.exec(header);
  if (!m) return undefined;
  const lower = Number(m[1]);
  if (m[2] === "") return { offset: lower };
  const upper = Number(m[2]);
  if (upper < lower) {
    throw apiError(416, "PGRST103", "Requested range not satisfiable",
      "The lower boundary must be lower than or equal to the upper boundary in the Range header.");
  }
  return { offset: lower, limit: upper - lower + 1 };
}

async function jsonBody(req: Request, ctx: RestContext): Promise<unknown> {
  return (await jsonBodyWithText(req, ctx)).value;
}

async function jsonBodyWithText(req: Request, ctx: RestContext): Promise<{ value: unknown; text: string }> {
  const type = (req.headers.get("content-type") ?? "application/json").split(";")[0].trim().toLowerCase();
  if (type !== "application/json") {
    throw apiError(415, "PGRST107", `Content-Type not acceptable: ${type}`);
  }
  const bytes = await readBody(req, ctx.maxBodyBytes);
  // Refused before JSON.stringify or PostgreSQL's parser recurse through it.
  if (nestsDeeperThan(bytes, MAX_JSON_DEPTH)) {
    throw apiError(400, "PGRST102", "Empty or invalid json", `The JSON nests deeper than ${MAX_JSON_DEPTH} levels`);
  }
  const text = new TextDecoder().decode(bytes);
  if (text.trim() === "") return { value: undefined, text };
  try {
    return { value: JSON.parse(text), text };
  } catch {
    throw apiError(400, "PGRST102", "Empty or invalid json");
  }
}

function payloadColumns(table: Table, body: unknown, q: ReadQuery, allowArray: boolean): string[] {
  const rows = Array.isArray(body) ? body : [body];
  if ((Array.isArray(body) && !allowArray) || rows.some((r) => typeof r !== "object" || r === null || Array.isArray(r))) {
    throw apiError(400, "PGRST102", "Empty or invalid json");
  }
  let columns: string[];
  if (q.columns) columns = q.columns;
  else {
    columns = rows.length ? Object.keys(rows[0] as object) : [];
    const key = [...columns].sort().join("\u0000");
    for (const r of rows) {
      if ([...Object.keys(r as object)].sort().join("\u0000") !== key) {
        throw apiError(400, "PGRST102", "All object keys must match");
      }
    }
  }
  for (const c of columns) {
    if (!table.columns.has(c)) {
      throw apiError(400, "PGRST204", `Could not find the '${c}' column of '${table.name}' in the schema cache`);
    }
  }
  return columns;
}

function contentRange(offset: number, rows: number, total: number | undefined): string {
  const t = total === undefined ? "*" : String(total);
  return rows > 0 ? `${offset}-${offset + rows - 1}/${t}` : `*/${t}`;
}

async function readRows(req: Request, url: URL, ctx: RestContext, caller: OkCaller, name: string): Promise<Response> {
  const table = await tableOr404(ctx, name);
  const q = parseQuery(url.searchParams);
  const prefer = parsePrefer(req.headers.get("prefer"));
  const range = parseRange(req.headers.get("range"));
  const offset = q.offset ?? range?.offset ?? 0;
  let limit = q.limit;
  if (range?.limit !== undefined) limit = limit === undefined ? range.limit : Math.min(limit, range.limit);
  limit = Math.min(limit ?? ctx.maxRows, ctx.maxRows);

  const params = new Params();
  const list = selectList(ctx.catalogue, table, "t0", q.select);
  const conditions = [whereClause(table, "t0", q.filters, params), ...innerEmbedConditions(ctx.catalogue, table, "t0", q.select)];
  const from = `${qualified(ctx.catalogue.schema, table.name)} t0 WHERE ${conditions.join(" AND ")}`;
  const order = orderClause(table, "t0", q.order);
  const page = `${limit !== undefined ? ` LIMIT ${limit}` : ""}${offset ? ` OFFSET ${offset}` : ""}`;
  const sql = `SELECT coalesce(json_agg(_r), '[]'::json)::text AS body, count(*) AS n FROM (SELECT ${list} FROM ${from}${order}${page}) _r`;
  const countSql = prefer.count ? `SELECT count(*) AS total FROM ${from}` : undefined;

  const { body, n, total } = await withRole(ctx.pool, caller.role, caller.claims, await requestInfo(req, url, ctx), async (client) => {
    const r = await client.query(sql, params.values);
    const t = countSql ? Number((await client.query(countSql, params.values)).rows[0].total) : undefined;
    return { body: r.rows[0].body as string, n: Number(r.rows[0].n), total: t };
  }, { readOnly: true });

  if (total !== undefined && offset > total) {
    const e = apiError(416, "PGRST103", "Requested range not satisfiable", `An offset of ${offset} was requested, but there are only ${total} rows.`);
    e.headers["content-range"] = `*/${total}`;
    throw e;
  }
  const headers: Record<string, string> = { "content-type": JSON_TYPE, "content-range": contentRange(offset, n, total) };
  if (prefer.applied.length) headers["preference-applied"] = prefer.applied.join(", ");
  let out = body;
  if (wantsObject(req)) {
    out = singular(body, n);
    headers["content-type"] = OBJECT_TYPE + "; charset=utf-8";
  }
  const status = total !== undefined && n < total && !wantsObject(req) ? 206 : 200;
  return new Response(req.method === "HEAD" ? null : out, { status, headers });
}

function mutationResult(table: Table, ctx: RestContext, q: ReadQuery, prefer: Preferences, mutation: string): string {
  if (prefer.return === "representation") {
    const list = selectList(ctx.catalogue, table, "t0", q.select);
    return `WITH pgrst_source AS (${mutation} RETURNING t0.*)
      SELECT coalesce((SELECT json_agg(_r) FROM (SELECT ${list} FROM pgrst_source t0) _r), '[]'::json)::text AS body,
             (SELECT count(*) FROM pgrst_source) AS n`;
  }
  // PostgREST returns a row marker even when no body is wanted, so the row
  // must still be visible to the caller after the change.
  return `WITH pgrst_source AS (${mutation} RETURNING 1) SELECT '[]' AS body, count(*) AS n FROM pgrst_source`;
}

async function writeRows(req: Request, url: URL, ctx: RestContext, caller: OkCaller, name: string): Promise<Response> {
  const table = await tableOr404(ctx, name);
  const q = parseQuery(url.searchParams);
  const prefer = parsePrefer(req.headers.get("prefer"));
  const body = await jsonBody(req, ctx);
  const params = new Params();
  const target = `${qualified(ctx.catalogue.schema, table.name)} AS t0`;
  let mutation: string | undefined;

  if (req.method === "POST") {
    if (body === undefined) throw apiError(400, "PGRST102", "Empty or invalid json");
    const columns = payloadColumns(table, body, q, true);
    const cols = columns.map(ident).join(", ");
    const payload = params.add(JSON.stringify(Array.isArray(body) ? body : [body]));
    const rowType = qualified(ctx.catalogue.schema, table.name);
    if (columns.length === 0) {
      mutation = `INSERT INTO ${target} DEFAULT VALUES`;
    } else {
      mutation = `INSERT INTO ${target} (${cols}) SELECT ${cols} FROM json_populate_recordset(NULL::${rowType}, ${payload}::json) _p`;
    }
    if (prefer.resolution) {
      const conflict = (q.onConflict ?? table.primaryKey).map((c) => ident(checkColumn(table, c)));
      if (conflict.length === 0) throw apiError(400, "PGRST204", `Could not find a primary key of '${table.name}' for the upsert`);
      if (prefer.resolution === "ignore-duplicates" || columns.length === 0) mutation += ` ON CONFLICT (${conflict.join(", ")}) DO NOTHING`;
      else mutation += ` ON CONFLICT (${conflict.join(", ")}) DO UPDATE SET ${columns.map((c) => `${ident(c)} = EXCLUDED.${ident(c)}`).join(", ")}`;
    }
  } else if (req.method === "PATCH") {
    const columns = body === undefined ? [] : payloadColumns(table, body, q, false);
    const where = whereClause(table, "t0", q.filters, params);
    if (columns.length === 0) {
      return prefer.return === "representation" ? new Response("[]", { status: 200, headers: { "content-type": JSON_TYPE } }) : new Response(null, { status: 204 });
    }
    const payload = params.add(JSON.stringify(body));
    const rowType = qualified(ctx.catalogue.schema, table.name);
    mutation = `UPDATE ${target} SET ${columns.map((c) => `${ident(c)} = _p.${ident(c)}`).join(", ")}
      FROM (SELECT * FROM json_populate_record(NULL::${rowType}, ${payload}::json)) _p WHERE ${where}`;
  } else {
    mutation = `DELETE FROM ${target} WHERE ${whereClause(table, "t0", q.filters, params)}`;
  }

  const sql = mutationResult(table, ctx, q, prefer, mutation);
  const result = await withRole(ctx.pool, caller.role, caller.claims, await requestInfo(req, url, ctx), async (client) => {
    const r = await client.query(sql, params.values);
    const out = { body: r.rows[0].body as string, n: Number(r.rows[0].n) };
    // A single-object answer that is not exactly one row undoes the change, as PostgREST does.
    if (prefer.return === "representation" && wantsObject(req)) singular(out.body, out.n);
    return out;
  });

  const headers: Record<string, string> = { "content-range": `*/${prefer.count ? result.n : "*"}` };
  if (prefer.applied.length) headers["preference-applied"] = prefer.applied.join(", ");
  const created = req.method === "POST";
  if (prefer.return === "representation") {
    headers["content-type"] = JSON_TYPE;
    const out = wantsObject(req) ? singular(result.body, result.n) : result.body;
    return new Response(out, { status: created ? 201 : 200, headers });
  }
  return new Response(null, { status: created ? 201 : 204, headers });
}

async function callFunction(req: Request, url: URL, ctx: RestContext, caller: OkCaller, name: string): Promise<Response> {
  let args: Record<string, unknown>;
  let argsText: string | undefined;
  if (req.method === "GET" || req.method === "HEAD") {
    args = {};
    for (const [k, v] of url.searchParams) if (!["select", "order", "limit", "offset", "apikey"].includes(k)) args[k] = v;
  } else {
    const { value: body, text } = await jsonBodyWithText(req, ctx);
    if (body === undefined) args = {};
    else if (typeof body !== "object" || body === null || Array.isArray(body)) throw apiError(400, "PGRST102", "Empty or invalid json");
    else {
      args = body as Record<string, unknown>;
      argsText = text;
    }
  }
  const keys = Object.keys(args);
  const all = await ctx.catalogue.functionsNamed(name);
  const fits = all.filter((f) => keys.every((k) => f.args.some((a) => a.name === k)) && f.args.every((a) => a.hasDefault || keys.includes(a.name)));
  const schema = ctx.catalogue.schema;
  if (fits.length === 0) {
    const names = [...keys].sort().join(", ");
    throw apiError(
      404,
      "PGRST202",
      `Could not find the function ${schema}.${name}${keys.length ? `(${names})` : " without parameters"} in the schema cache`,
      `Searched for the function ${schema}.${name}${keys.length ? ` with parameter${keys.length > 1 ? "s" : ""} ${names}` : " without parameters"} or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.`,
    );
  }
  if (fits.length > 1) {
    throw apiError(300, "PGRST203", `Could not choose the best candidate function between: ${fits.map((f) => `${schema}.${name}(${f.args.map((a) => `${a.name} => ${a.type}`).join(", ")})`).join(", ")}`,
      null, "Try renaming the parameters or the function itself in the database so function overloading can be resolved");
  }
  const fn = fits[0];
  const given = fn.args.filter((a) => keys.includes(a.name));
  const params = new Params();
  const payload = params.add(argsText ?? JSON.stringify(args));
  const record = given.length ? ` FROM json_to_record(${payload}::json) AS _a(${given.map((a) => `${ident(a.name)} ${a.type}`).join(", ")})` : "";
  if (!given.length) params.values.pop();
  const call = `${qualified(schema, name)}(${given.map((a) => `${ident(a.name)} := _a.${ident(a.name)}`).join(", ")})`;
  const source = given.length ? `json_to_record(${payload}::json) AS _a(${given.map((a) => `${ident(a.name)} ${a.type}`).join(", ")}) CROSS JOIN LATERAL ` : "";
  let sql: string;
  if (fn.returnsSet && fn.returnsComposite) sql = `SELECT coalesce(json_agg(_t), '[]'::json)::text AS body FROM ${source}${call} _t`;
  else if (fn.returnsSet) sql = `SELECT coalesce(json_agg(_t._v), '[]'::json)::text AS body FROM ${source}${call} AS _t(_v)`;
  else if (fn.returnsComposite) sql = `SELECT row_to_json(_t)::text AS body FROM ${source}${call} _t`;
  else sql = `SELECT to_json(${call})::text AS body${record}`;

  const readOnly = req.method === "GET" || req.method === "HEAD";
  // The status and headers the function asked for are read in the same
  // statement, once the call is done (OFFSET 0 keeps the call in a subquery
  // of its own, run first).
  const withOverride = `SELECT _q.body, current_setting('response.status', true) AS response_status,
      current_setting('response.headers', true) AS response_headers FROM (${sql} OFFSET 0) _q`;
  const { body, override } = await withRole(ctx.pool, caller.role, caller.claims, await requestInfo(req, url, ctx), async (client) => {
    const r = await client.query(withOverride, params.values);
    const row = r.rows[0];
    if (!row) return { body: "null", override: await responseOverride(client) };
    return { body: (row.body ?? "null") as string, override: readOverride(row.response_status, row.response_headers) };
  }, { readOnly });
  if (fn.returnsVoid) return new Response(null, { status: override.status ?? 204, headers: override.headers });
  let out = body;
  if (wantsObject(req) && fn.returnsSet) {
    const rows = JSON.parse(body) as unknown[];
    out = singular(body, rows.length);
  }
  return new Response(out, { status: override.status ?? 200, headers: { "content-type": JSON_TYPE, ...override.headers } });
}

/**
 * The status and headers a function asked for through response.status and
 * response.headers, as PostgREST reads them after the call, in the same
 * transaction, which then commits as usual.
 */
async function responseOverride(client: pg.PoolClient): Promise<{ status?: number; headers: Record<string, string> }> {
  const r = await client.query(`SELECT current_setting('response.status', true) AS status, current_setting('response.headers', true) AS headers`);
  return readOverride(r.rows[0]?.status, r.rows[0]?.headers);
}

/** The override the two settings' values ask for (each null or empty when not set). */
function readOverride(status: string | null | undefined, headers: string | null | undefined): { status?: number; headers: Record<string, string> } {
  const out: { status?: number; headers: Record<string, string> } = { headers: {} };
  if (status) {
    const n = Number(status);
    if (!Number.isInteger(n) || n < 100 || n > 599) throw apiError(500, "PGRST112", "Status code must be a positive integer");
    out.status = n;
  }
  if (headers) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(headers);
    } catch {
      parsed = undefined;
    }
    if (!Array.isArray(parsed) || parsed.some((h) => typeof h !== "object" || h === null || Array.isArray(h))) {
      throw apiError(500, "PGRST111", "response.headers guc must be a JSON array composed of objects with a single key and a string value");
    }
    for (const h of parsed as Record<string, unknown>[]) {
      const entries = Object.entries(h);
      if (entries.length !== 1 || typeof entries[0][1] !== "string") {
        throw apiError(500, "PGRST111", "response.headers guc must be a JSON array composed of objects with a single key and a string value");
      }
      out.headers[entries[0][0].toLowerCase()] = entries[0][1] as string;
    }
  }
  return out;
}

/** Answers one request under /rest/v1 (`rest` is the path after it). */
export async function handleRest(req: Request, url: URL, rest: string, ctx: RestContext, caller: OkCaller): Promise<Response> {
  try {
    const segments = rest.split("/").filter(Boolean).map(decodeURIComponent);
    if (segments.length === 2 && segments[0] === "rpc") {
      if (!["GET", "HEAD", "POST"].includes(req.method)) throw apiError(405, "PGRST101", "Only GET, HEAD and POST are allowed for RPC");
      return await callFunction(req, url, ctx, caller, segments[1]);
    }
    if (segments.length !== 1) throw apiError(404, "PGRST125", `Invalid path specified in request URL`);
    const name = segments[0];
    switch (req.method) {
      case "GET":
      case "HEAD":
        return await readRows(req, url, ctx, caller, name);
      case "POST":
      case "PATCH":
      case "DELETE":
        return await writeRows(req, url, ctx, caller, name);
      default:
        throw apiError(405, "PGRST117", `Unsupported HTTP method: ${req.method}`);
    }
  } catch (e) {
    if (e instanceof BodyTooLarge) return tooLarge();
    return errorResponse(toApiError(e, caller.role !== "anon", ctx.log));
  }
}
