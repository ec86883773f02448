// Who a realtime client is, and what its token may see: every decision is
// made by PostgreSQL itself, running as the token's role with its claims, so
// row-level security decides as it does for the REST API.
import type pg from "pg";
import { decodeJwt } from "jose";

export interface RealtimeContext {
  connectionString: string;
  pool: pg.Pool;
  publishableKey: string;
  secretKey: string;
  verifyAccessToken(token: string): Promise<Record<string, unknown> | null>;
}

export type Identity = { role: "anon" | "authenticated" | "service_role"; claims: Record<string, unknown>; exp?: number };

const ROLES = new Set(["anon", "authenticated", "service_role"]);

export async function resolveToken(ctx: RealtimeContext, token: string | undefined): Promise<Identity | { error: string }> {
  if (!token) return { error: "Missing access token" };
  if (token === ctx.publishableKey) return { role: "anon", claims: { role: "anon" } };
  if (token === ctx.secretKey) return { role: "service_role", claims: { role: "service_role" } };
  const claims = await ctx.verifyAccessToken(token).catch(() => null);
  if (!claims) {
    try {
      const exp = decodeJwt(token).exp;
      if (typeof exp === "number" && exp * 1000 <= Date.now()) return { error: `Token has expired ${Math.max(0, Math.floor(Date.now() / 1000 - exp))} seconds ago` };
    } catch {
      /* not a JWT at all */
    }
    return { error: "Invalid token" };
  }
  const role = claims.role;
  if (typeof role !== "string" || !ROLES.has(role)) return { error: "Invalid token" };
  return { role: role as Identity["role"], claims, exp: typeof claims.exp === "number" ? claims.exp : undefined };
}

/** Runs `body` inside a transaction as the identity's role, with its claims set. */
export async function asIdentity<T>(pool: pg.Pool, who: Identity, body: (c: pg.PoolClient) => Promise<T>): Promise<T> {
  const client = await pool.connect();
  try {
    await client.query("BEGIN");
    await client.query(
      `SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true),
              set_config('request.jwt.claim.sub', $3, true), set_config('request.jwt.claim.role', $1, true)`,
      [who.role, JSON.stringify(who.claims), String(who.claims.sub ?? "")],
    );
    const out = await body(client);
    await client.query("COMMIT");
    return out;
  } catch (e) {
    await client.query("ROLLBACK").catch(() => undefined);
    throw e;
  } finally {
    client.release();
  }
}

export interface TableInfo {
  schema: string;
  table: string;
  columns: Map<string, string>;
  primaryKey: { name: string; type: string }[];
}

function ident(name: string): string {
  return '"' + name.replace(/"/g, '""') + '"';
}

/** Tables whose changes the service streams: the members of the realtime publication. */
export class Catalogue {
  private tables = new Map<string, TableInfo>();
  private loadedAt = 0;

  constructor(private readonly pool: pg.Pool) {}

  async published(): Promise<Map<string, TableInfo>> {
    if (Date.now() - this.loadedAt < 2000) return this.tables;
    const { rows } = await this.pool.query<{ schemaname: string; tablename: string; attname: string; typ: string; pk: boolean }>(
      `SELECT p.schemaname, p.tablename, a.attname, format_type(a.atttypid, a.atttypmod) AS typ,
              COALESCE(a.attnum = ANY(i.indkey), false) AS pk
         FROM pg_publication_tables p
         JOIN pg_class c ON c.relname = p.tablename
         JOIN pg_namespace n ON n.oid = c.relnamespace AND n.nspname = p.schemaname
         JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
         LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary
        WHERE p.pubname = 'supabase_realtime'
        ORDER BY p.schemaname, p.tablename, a.attnum`,
    );
    const tables = new Map<string, TableInfo>();
    for (const r of rows) {
      const key = `${r.schemaname}.${r.tablename}`;
      let t = tables.get(key);
      if (!t) tables.set(key, (t = { schema: r.schemaname, table: r.tablename, columns: new Map(), primaryKey: [] }));
      t.columns.set(r.attname, r.typ);
      if (r.pk) t.primaryKey.push({ name: r.attname, type: r.typ });
    }
    this.tables = tables;
    this.loadedAt = Date.now();
    return tables;
  }
}

export function rowKey(table: TableInfo, row: Record<string, unknown>): string {
  return JSON.stringify(table.primaryKey.map((c) => (row[c.name] === null || row[c.name] === undefined ? null : String(row[c.name]))));
}

/** The keys (rowKey) of those rows the identity may select right now. */
export async function visibleRows(pool: pg.Pool, who: Identity, table: TableInfo, rows: Record<string, unknown>[]): Promise<Set<string>> {
  if (rows.length === 0 || table.primaryKey.length === 0) return new Set();
  const pk = table.primaryKey;
  const arrays = pk.map((c) => rows.map((r) => (r[c.name] === null || r[c.name] === undefined ? null : String(r[c.name]))));
  const cols = pk.map((c) => ident(c.name)).join(", ");
  const unnest = pk.map((c, i) => `$${i + 1}::text[]`).join(", ");
  const casts = pk.map((c, i) => `u.k${i}::${c.type}`).join(", ");
  const names = pk.map((_, i) => `k${i}`).join(", ");
  const sql = `SELECT ${pk.map((c) => `${ident(c.name)}::text`).join(", ")} FROM ${ident(table.schema)}.${ident(table.table)}
                WHERE (${cols}) IN (SELECT ${casts} FROM unnest(${unnest}) AS u(${names}))`;
  const result = await asIdentity(pool, who, (c) => c.query({ text: sql, values: arrays, rowMode: "array" }));
  return new Set(result.rows.map((r: unknown[]) => JSON.stringify(r.map((v) => (v === null ? null : String(v))))));
}

/** Those of `boardIds` the identity may read right now, in one query. */
export async function readableBoards(pool: pg.Pool, who: Identity, boardIds: string[]): Promise<Set<string>> {
  if (boardIds.length === 0) return new Set();
  const r = await asIdentity(pool, who, (c) =>
    c.query<{ id: string }>("SELECT b AS id FROM unnest($1::text[]) AS b WHERE private.can_read_board(b)", [boardIds]),
  );
  return new Set(r.rows.map((row) => row.id));
}

// The board's presence and cursor topics: the app joins them as private
// channels only, so the hub refuses them as public ones (a public channel of
// the same name would let anyone holding the board id listen in and speak).
const PRIVATE_ONLY_TOPIC = /^quenza:(?:presence|broadcast):/;
const PRIVATE_BOARD_TOPIC = /^quenza:(?:presence|broadcast):board:([A-Za-z0-9_-]{1,100})$/;

export function isPrivateOnlyTopic(name: string): boolean {
  return PRIVATE_ONLY_TOPIC.test(name);
}

/** The board a private topic belongs to, or null. */
export function boardOfTopic(name: string): string | null {
  return PRIVATE_BOARD_TOPIC.exec(name)?.[1] ?? null;
}

/** Whether the identity may be a member of the private channel `name` (the topic without "realtime:"). */
export async function mayJoinPrivate(pool: pg.Pool, who: Identity, name: string): Promise<boolean> {
  if (who.role === "service_role") return true;
  const board = boardOfTopic(name);
  if (!board || who.role !== "authenticated") return false;
  return mayReadBoard(pool, who, board);
}

/**
 * Whether transaction `xid` (32 bits, as logical decoding names it) is visible
 * in `snapshot` (pg_current_snapshot() as text: "xmin:xmax:xip,..."). The
 * snapshot's xmax gives the epoch; an id far above it is from the previous one.
 */
export function visibleInSnapshot(snapshot: string, xid: number): boolean {
  const [xminText, xmaxText, xipText = ""] = snapshot.split(":");
  const xmin = BigInt(xminText);
  const xmax = BigInt(xmaxText);
  let full = (xmax & ~0xffffffffn) | BigInt(xid >>> 0);
  if (full >= xmax && full - xmax > 1n << 31n) full -= 1n << 32n;
  if (full < xmin) return true;
  if (full >= xmax) return false;
  return !xipText.split(",").some((x) => x !== "" && BigInt(x) === full);
}

/**
 * Resolves once a committed transaction is visible to new snapshots. The
 * stream hands a commit over as soon as its WAL is flushed, which can be a
 * moment before the committing session leaves the list of running
 * transactions; a row checked in that moment looks as if it did not exist.
 * Gives up after `budgetMs` (a transaction that never shows is answered as
 * the check then finds it).
 */
export async function awaitVisible(pool: pg.Pool, xid: number, budgetMs = 2000): Promise<void> {
  const started = Date.now();
  for (let wait = 0; ; wait = Math.min(20, wait + 1)) {
    const { rows } = await pool.query<{ s: string }>("SELECT pg_current_snapshot()::text AS s");
    if (visibleInSnapshot(rows[0].s, xid) || Date.now() - started > budgetMs) return;
    await new Promise((r) => setTimeout(r, wait));
  }
}

/**
 * Who learns of a deleted row, which can no longer be checked against its
 * table's policies: the user the row names as its reader, as the old row
 * (the replica identity) gives it. Rows of a board go to those who may still
 * read that board; a share and a team membership only to the user they give
 * access to (the board's other readers may not read them); a board only to
 * its owner.
 */
export type DeletedRowRule = { user: string } | { boardReaders: true };

const DELETED_ROW_RULES: Record<string, DeletedRowRule[]> = {
  "public.boards": [{ user: "user_id" }],
  "public.board_shares": [{ user: "shared_with_id" }],
  "public.team_members": [{ user: "user_id" }],
};
const DEFAULT_DELETED_ROW_RULES: DeletedRowRule[] = [{ user: "user_id" }, { boardReaders: true }];

export function deletedRowRules(schema: string, table: string): DeletedRowRule[] {
  return DELETED_ROW_RULES[`${schema}.${table}`] ?? DEFAULT_DELETED_ROW_RULES;
}

/** Private board topics: only those who may read the board may join. */
export async function mayReadBoard(pool: pg.Pool, who: Identity, boardId: string): Promise<boolean> {
  try {
    const r = await asIdentity(pool, who, (c) => c.query<{ ok: boolean }>("SELECT private.can_read_board($1) AS ok", [boardId]));
    return r.rows[0]?.ok === true;
  } catch {
    return false;
  }
}
