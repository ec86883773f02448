// Twenty clients save the same board at once, each based on the same version:
// exactly one save may win, and the board must hold exactly its elements.
// Twenty creations of one new board at once (retries whose answers were lost)
// must all land, one after another, and never collide.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import pg from "pg";
import { startDatabase, withClaims, type Database } from "../../src/db/index.ts";

const CLIENTS = 20;
const OWNER = "0a000000-0000-4000-8000-0000000000c1";
const claims = { role: "authenticated" as const, sub: OWNER, aud: "authenticated" };

let db: Database;

before(async () => {
  db = await startDatabase();
  const admin = new pg.Client({ connectionString: db.connectionString });
  await admin.connect();
  await admin.query("insert into auth.users (id, email) values ($1, 'racer@example.com')", [OWNER]);
  await withClaims(admin, claims, (c) =>
    c.query("select upsert_board_atomic('raced', 'Raced', $1::jsonb)", [JSON.stringify([element("start", 0)])]),
  );
  await admin.end();
});

after(async () => {
  await db?.stop();
});

// CLIENTS connections of their own, each able to hold a transaction open
// beside the others; all closed after `body`.
async function withClients(body: (clients: pg.Client[]) => Promise<void>) {
  const clients = await Promise.all(
    Array.from({ length: CLIENTS }, async () => {
      const c = new pg.Client({ connectionString: db.connectionString });
      await c.connect();
      return c;
    }),
  );
  try {
    await body(clients);
  } finally {
    await Promise.all(clients.map((c) => c.end()));
  }
}

function element(id: string, x: number) {
  return { id, element_type: "note", x, y: 0, width: 10, height: 10, rotation: 0, z_index: 0, locked: false, data: {} };
}

test("20 saves based on the same version: one wins, the others are refused as conflicts", async () => {
  await withClients(async (clients) => {
    // Every client holds its transaction open up to the call, then all go at once.
    const results = await Promise.allSettled(
      clients.map((c, i) =>
        withClaims(c, claims, async (tx) => {
          const els = [element(`client-${i}-a`, i), element(`client-${i}-b`, i)];
          const { rows } = await tx.query(
            "select save_board_atomic('raced', $1, $2::jsonb, 1, p_allow_delete_all => true) as v",
            [`Saved by ${i}`, JSON.stringify(els)],
          );
          return { i, version: rows[0].v as number };
        }),
      ),
    );

    const won = results.filter((r) => r.status === "fulfilled") as PromiseFulfilledResult<{ i: number; version: number }>[];
    const lost = results.filter((r) => r.status === "rejected") as PromiseRejectedResult[];
    assert.equal(won.length, 1, "exactly one save wins");
    assert.equal(won[0].value.version, 2);
    assert.equal(lost.length, CLIENTS - 1);
    for (const r of lost) {
      assert.equal(r.reason.message, "sync_version_conflict");
      assert.equal(r.reason.code, "PT409");
      assert.equal(r.reason.detail, "expected=1, actual=2");
    }

    const winner = won[0].value.i;
    const check = clients[0];
    const board = await check.query("select name, sync_version from boards where id = 'raced'");
    assert.deepEqual(board.rows[0], { name: `Saved by ${winner}`, sync_version: 2 });
    const live = await check.query(
      "select id from elements where board_id = 'raced' and deleted_at is null order by id",
    );
    assert.deepEqual(
      live.rows.map((r) => r.id),
      [`client-${winner}-a`, `client-${winner}-b`],
      "the stored elements are exactly the winner's",
    );
    const written = await check.query("select count(*)::int as n from elements where board_id = 'raced'");
    assert.equal(written.rows[0].n, 3, "no loser wrote an element (the first one is kept, deleted softly)");
  });
});

test("20 creations of the same new board at once all land, one version each, and never collide", async () => {
  await withClients(async (clients) => {
    const results = await Promise.allSettled(
      clients.map((c, i) =>
        withClaims(c, claims, async (tx) => {
          const { rows } = await tx.query("select upsert_board_atomic('created-once', $1, $2::jsonb) as v", [
            `Created by ${i}`,
            JSON.stringify([element(`only-${i}`, i)]),
          ]);
          return { i, version: rows[0].v as number };
        }),
      ),
    );
    const failures = results.filter((r) => r.status === "rejected") as PromiseRejectedResult[];
    assert.deepEqual(failures.map((f) => String(f.reason?.message)), [], "no creation failed");
    const done = (results as PromiseFulfilledResult<{ i: number; version: number }>[]).map((r) => r.value);
    assert.deepEqual(done.map((d) => d.version).sort((a, b) => a - b), Array.from({ length: CLIENTS }, (_, k) => k + 1));

    const last = done.find((d) => d.version === CLIENTS)!;
    const check = clients[0];
    const board = await check.query("select name, sync_version, user_id from boards where id = 'created-once'");
    assert.deepEqual(board.rows[0], { name: `Created by ${last.i}`, sync_version: CLIENTS, user_id: OWNER });
    const live = await check.query("select id from elements where board_id = 'created-once' and deleted_at is null");
    assert.deepEqual(live.rows.map((r) => r.id), [`only-${last.i}`], "the board holds the last landing's elements");
  });
});
