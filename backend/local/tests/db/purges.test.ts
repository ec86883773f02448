// The purges run by themselves: on a hosted project through pg_cron, which
// the migrations schedule where it can be enabled, and here on the local
// server's timer, at start and then at every interval.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { test } from "node:test";
import pg from "pg";
import { startDatabase, startPurges } from "../../src/db/index.ts";

const hasPgCron = existsSync("/usr/share/postgresql/15/extension/pg_cron.control");

async function withClient<T>(connectionString: string, fn: (c: pg.Client) => Promise<T>): Promise<T> {
  const c = new pg.Client({ connectionString });
  await c.connect();
  try {
    return await fn(c);
  } finally {
    await c.end();
  }
}

test("where pg_cron can be enabled, the migrations schedule both purges hourly", { skip: !hasPgCron && "pg_cron (postgresql-15-cron) is not installed" }, async () => {
  const db = await startDatabase({ settings: { shared_preload_libraries: "pg_cron", "cron.database_name": "postgres" } });
  try {
    const jobs = await withClient(db.connectionString, async (c) =>
      (await c.query("select jobname, schedule, command from cron.job order by jobname")).rows);
    assert.deepEqual(jobs, [
      { jobname: "quenza-purge-due-accounts", schedule: "17 * * * *", command: "select private.purge_due_accounts()" },
      { jobname: "quenza-purge-team-trash", schedule: "47 * * * *", command: "select private.purge_team_trash()" },
    ]);
    // Scheduling again replaces the jobs rather than doubling them.
    const again = await withClient(db.connectionString, async (c) => {
      await c.query("select private.schedule_purges()");
      return (await c.query("select count(*)::int as n from cron.job")).rows[0].n;
    });
    assert.equal(again, 2);
  } finally {
    await db.stop();
  }
});

test("the local timer purges at start and again at each interval", async () => {
  const db = await startDatabase();
  const logged: string[] = [];
  try {
    await withClient(db.connectionString, (c) => c.query(`
      insert into auth.users (id, email) values ('d1000000-0000-4000-8000-000000000001', 'owner@example.com');
      insert into boards (id, name, user_id) values ('b-1', 'One', 'd1000000-0000-4000-8000-000000000001'),
                                                    ('b-2', 'Two', 'd1000000-0000-4000-8000-000000000001');
      insert into teams (id, name, owner_id) values ('d2000000-0000-4000-8000-000000000001', 'Studio', 'd1000000-0000-4000-8000-000000000001');
      insert into team_boards (board_id, team_id, shared_by, deleted_at, scheduled_permanent_delete_at)
      values ('b-1', 'd2000000-0000-4000-8000-000000000001', 'd1000000-0000-4000-8000-000000000001', now() - interval '31 days', now() - interval '1 day');`));
    const purges = startPurges(db.connectionString, (line) => logged.push(line), 100);
    try {
      assert.deepEqual(await purges.first, { closed: 0, removed: 0, trash: 1 }, "the run at start");
      // A board whose 30 days in the trash end after the server started goes at a later run.
      await withClient(db.connectionString, (c) => c.query(`
        insert into team_boards (board_id, team_id, shared_by, deleted_at, scheduled_permanent_delete_at)
        values ('b-2', 'd2000000-0000-4000-8000-000000000001', 'd1000000-0000-4000-8000-000000000001', now() - interval '30 days', now());`));
      const end = Date.now() + 30_000;
      let left = 1;
      while (left > 0 && Date.now() < end) {
        await new Promise((r) => setTimeout(r, 50));
        left = await withClient(db.connectionString, async (c) => (await c.query("select count(*)::int as n from team_boards")).rows[0].n);
      }
      assert.equal(left, 0, "a later run took it");
    } finally {
      await purges.stop();
    }
    assert.equal(logged.filter((l) => /board\(s\) left a team's trash/.test(l)).length, 2, logged.join("\n"));
  } finally {
    await db.stop();
  }
});
