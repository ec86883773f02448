// Runs statements as an API role inside one transaction, with the request's
// claims where row-level security and auth.uid() read them (PostgREST's way).
import type pg from "pg";

export interface RequestInfo {
  method: string;
  path: string;
  headers: Record<string, string>;
  roleSettings?: RoleSettings;
  /** The function PostgREST calls before each request (db-pre-request), schema-qualified and quoted. */
  preRequest?: string;
}

/** Settings each API role has in the database (ALTER ROLE ... SET), by role. */
export type RoleSettings = Map<string, [string, string][]>;

/**
 * The pre-request function the project configured as PostgREST reads it: the
 * authenticator role's pgrst.db_pre_request setting. Answered quoted, ready
 * for SQL, or undefined when there is none.
 */
export async function loadPreRequest(pool: pg.Pool): Promise<string | undefined> {
  const r = await pool.query(
    `SELECT s.setconfig FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole
      WHERE r.rolname = 'authenticator' AND s.setdatabase IN (0, (SELECT oid FROM pg_database WHERE datname = current_database()))`,
  );
  for (const row of r.rows) {
    for (const entry of row.setconfig as string[]) {
      if (!entry.startsWith("pgrst.db_pre_request=")) continue;
      const name = entry.slice("pgrst.db_pre_request=".length).trim();
      const m = /^([A-Za-z_][A-Za-z0-9_]*)\.([A-Za-z_][A-Za-z0-9_]*)$/.exec(name);
      if (!m) throw new Error(`pgrst.db_pre_request is not a schema-qualified function name: ${name}`);
      return `"${m[1]}"."${m[2]}"`;
    }
  }
  return undefined;
}

/**
 * SET ROLE does not apply a role's own settings (they are read at login
 * only), so they are applied per transaction, as PostgREST does.
 */
export async function loadRoleSettings(pool: pg.Pool, roles: string[]): Promise<RoleSettings> {
  const r = await pool.query(
    `SELECT r.rolname, s.setconfig FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole
      WHERE r.rolname = ANY($1) AND s.setdatabase IN (0, (SELECT oid FROM pg_database WHERE datname = current_database()))`,
    [roles],
  );
  const out: RoleSettings = new Map();
  for (const row of r.rows) {
    const list = out.get(row.rolname) ?? [];
    for (const entry of row.setconfig as string[]) {
      const eq = entry.indexOf("=");
      if (eq > 0) list.push([entry.slice(0, eq), entry.slice(eq + 1)]);
    }
    out.set(row.rolname, list);
  }
  return out;
}

export async function withRole<T>(
  pool: pg.Pool,
  role: string,
  claims: Record<string, unknown>,
  request: RequestInfo,
  body: (client: pg.PoolClient) => Promise<T>,
  options: { readOnly?: boolean } = {},
): Promise<T> {
  const client = await pool.connect();
  try {
    await client.query(options.readOnly ? "BEGIN READ ONLY" : "BEGIN");
    // One round trip for the role (as SET LOCAL ROLE sets it; the name comes
    // from a fixed set, gateway/caller.ts, never from the request itself),
    // then the claims, the request and the role's own settings, in that order,
    // and the project's pre-request function after them.
    const values: unknown[] = [JSON.stringify(claims), String(claims.sub ?? ""), role, request.method, request.path, JSON.stringify(request.headers)];
    const extra = (request.roleSettings?.get(role) ?? []).map(([name, value]) => {
      values.push(name, value);
      return `, set_config($${values.length - 1}, $${values.length}, true)`;
    });
    const settings = `SELECT set_config('role', $3, true), set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true),
              set_config('request.jwt.claim.role', $3, true), set_config('request.method', $4, true),
              set_config('request.path', $5, true), set_config('request.headers', $6, true),
              set_config('timezone', 'UTC', true)${extra.join("")}`;
    // The pre-request function runs in the same round trip, once the settings
    // are made (OFFSET 0 keeps them in a subquery of its own, run first), as
    // the request's role and with its claims.
    await client.query(request.preRequest ? `SELECT ${request.preRequest}() FROM (${settings} OFFSET 0) _settings` : settings, values);
    const result = await body(client);
    await client.query("COMMIT");
    return result;
  } catch (e) {
    await client.query("ROLLBACK").catch(() => undefined);
    throw e;
  } finally {
    client.release();
  }
}

/** Runs as the pool's own (owner) role in one transaction: for the platform's own tables. */
export async function inTransaction<T>(pool: pg.Pool, body: (client: pg.PoolClient) => Promise<T>): Promise<T> {
  const client = await pool.connect();
  try {
    await client.query("BEGIN");
    const result = await body(client);
    await client.query("COMMIT");
    return result;
  } catch (e) {
    await client.query("ROLLBACK").catch(() => undefined);
    throw e;
  } finally {
    client.release();
  }
}
