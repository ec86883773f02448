// The local database: a private PostgreSQL 15 cluster, reached only through
// its own socket with its password, with the project's schema applied.
//
//   startDatabase({ dataDir?, password?, durable? }) -> Database
//     Starts the cluster (a temporary folder unless dataDir is given; a random
//     password unless one is given), applies backend/local/bootstrap/*.sql and
//     then backend/supabase/migrations/*.sql in name order, each file once.
//     Database = { connectionString, host, port, user, password, dataDir,
//     logFile, stop() }. connectionString is the superuser's (postgres, over
//     the socket in the folder `host`); API requests switch role inside their
//     transaction (see withClaims).
//
//   startCluster(options) / applySchema(connectionString) — the two halves.
//
//   startPurges(connectionString, log) / runPurges(connectionString)
//     The account and team-trash purges, hourly from now / once.
//
//   withClaims(client, claims, fn)
//     Runs fn inside one transaction as PostgREST does for a request: SET
//     LOCAL ROLE to claims.role (anon | authenticated | service_role),
//     request.jwt.claims (and request.jwt.claim.sub) set to the claims, and
//     timezone UTC. Commits when fn resolves, rolls back when it throws.
import type pg from "pg";
import { applySchema } from "./schema.ts";
import { startCluster, type Cluster, type ClusterOptions } from "./cluster.ts";

export { applySchema, BOOTSTRAP_DIR, MIGRATIONS_DIR, BACKEND_DIR, type AppliedFile } from "./schema.ts";
export { startCluster, freePort, newDatabasePassword, type Cluster, type ClusterOptions } from "./cluster.ts";
export { runPurges, startPurges, PURGE_INTERVAL_MS, type PurgeResult, type Purges } from "./purges.ts";

export type Database = Cluster;

export async function startDatabase(options: ClusterOptions = {}): Promise<Database> {
  const cluster = await startCluster(options);
  try {
    await applySchema(cluster.connectionString);
  } catch (err) {
    await cluster.stop().catch(() => {});
    throw err;
  }
  return cluster;
}

export type ApiRole = "anon" | "authenticated" | "service_role";

export interface Claims {
  role: ApiRole;
  sub?: string;
  [key: string]: unknown;
}

const API_ROLES = new Set<string>(["anon", "authenticated", "service_role"]);

export async function withClaims<T>(
  client: pg.ClientBase,
  claims: Claims,
  fn: (client: pg.ClientBase) => Promise<T>,
): Promise<T> {
  if (!API_ROLES.has(claims.role)) throw new Error(`not an API role: ${String(claims.role)}`);
  await client.query("begin");
  try {
    // The role is one of three fixed names, so it may be written into the statement.
    await client.query(`set local role ${claims.role}`);
    await client.query(
      "select set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true), set_config('timezone', 'UTC', true)",
      [JSON.stringify(claims), claims.sub ?? ""],
    );
    const result = await fn(client);
    await client.query("commit");
    return result;
  } catch (err) {
    await client.query("rollback").catch(() => {});
    throw err;
  }
}
