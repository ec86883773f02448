// Runs the database tests (tests/database/*.test.sql, pgTAP) against a fresh
// private cluster with the project's schema, through pg_prove.
//   npx tsx supabase/tests/run.ts [test files...]
import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import pg from "pg";
import { startDatabase } from "../../local/src/db/index.ts";

const here = dirname(fileURLToPath(import.meta.url));
const testDir = join(here, "database");
const files = process.argv.slice(2).length
  ? process.argv.slice(2).map((f) => resolve(f))
  : readdirSync(testDir)
      .filter((f) => f.endsWith(".test.sql"))
      .sort()
      .map((f) => join(testDir, f));

const db = await startDatabase();
let status = 1;
try {
  const client = new pg.Client({ connectionString: db.connectionString });
  await client.connect();
  await client.query(readFileSync(join(here, "helpers.sql"), "utf8"));
  await client.end();
  const prove = spawnSync(
    "pg_prove",
    ["--host", db.host, "--port", String(db.port), "--username", "postgres", "--dbname", "postgres", ...files],
    // The cluster takes logins only on its private socket, with its password.
    { stdio: "inherit", env: { ...process.env, PGPASSWORD: db.password } },
  );
  if (prove.error) throw prove.error;
  status = prove.status ?? 1;
} finally {
  await db.stop();
}
process.exit(status);
