// The local cluster: on loopback, with the schema, and a kept folder keeps
// its data across restarts without applying anything twice.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, chmodSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import pg from "pg";
import { applySchema, startDatabase } from "../../src/db/index.ts";

async function query(connectionString: string, sql: string) {
  const c = new pg.Client({ connectionString });
  await c.connect();
  try {
    return (await c.query(sql)).rows;
  } finally {
    await c.end();
  }
}

test("a kept folder survives a restart with its data, and nothing is applied twice", async () => {
  const parent = mkdtempSync(join(tmpdir(), "quenza-db-test-"));
  chmodSync(parent, 0o755);
  const dataDir = join(parent, "db");
  try {
    const first = await startDatabase({ dataDir });
    try {
      assert.equal(first.host, "127.0.0.1");
      const settings = await query(first.connectionString,
        "select current_setting('listen_addresses') as listen, current_setting('wal_level') as wal");
      assert.deepEqual(settings[0], { listen: "127.0.0.1", wal: "logical" });
      await query(first.connectionString,
        "insert into auth.users (id, email) values ('0a000000-0000-4000-8000-0000000000d1', 'kept@example.com')");
    } finally {
      await first.stop();
    }

    const second = await startDatabase({ dataDir });
    try {
      const rows = await query(second.connectionString, "select email from public.user_profiles");
      assert.deepEqual(rows, [{ email: "kept@example.com" }]);
      assert.deepEqual(await applySchema(second.connectionString), [], "everything was applied already");
    } finally {
      await second.stop();
    }
  } finally {
    rmSync(parent, { recursive: true, force: true });
  }
});
