// Every committed change reaches every subscriber who may read it, once and in
// commit order, through the local server with real sign-ins.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startInstance, type Instance } from "./helpers/instance.ts";
import { subscribed } from "./helpers/channels.ts";

let it: Instance;
const users: Awaited<ReturnType<Instance["user"]>>[] = [];
before(async () => {
  it = await startInstance();
});
after(async () => {
  // Sockets left open by a failed test would keep reconnecting after the server stops.
  for (const u of users) u.client.realtime.disconnect();
  await it?.stop();
});

async function user(): Promise<Awaited<ReturnType<Instance["user"]>>> {
  const u = await it.user();
  users.push(u);
  return u;
}

test("a thousand one-row commits reach two readers of the board, every one in commit order", async () => {
  const owner = await user();
  const guest = await user();
  const board = "thousand";
  assert.equal((await owner.client.from("boards").insert({ id: board, name: "Thousand" })).error, null);
  await it.server.pool.query(
    "insert into public.board_shares (board_id, shared_with_id, shared_with_email, access_level, shared_by) values ($1, $2, $3, 'view', $4)",
    [board, guest.id, guest.email, owner.id],
  );
  const heard = new Map<string, string[]>([["owner", []], ["guest", []]]);
  for (const [who, u] of [["owner", owner], ["guest", guest]] as const) {
    u.client.realtime.setAuth(u.accessToken);
    const ch = u.client
      .channel(`quenza:desktop:elements:user:${u.id}:board:${board}`)
      .on("postgres_changes", { event: "INSERT", schema: "public", table: "elements", filter: `board_id=eq.${board}` }, (m) =>
        heard.get(who)!.push(String((m.new as { id?: string }).id)),
      );
    await subscribed(ch);
  }
  const n = 1000;
  const ids = Array.from({ length: n }, (_, i) => `e${String(i).padStart(4, "0")}`);
  // Eight writers save through the REST API side by side, as several clients
  // do; each request is its own transaction, so each row is its own notice,
  // and each writer's rows are committed one after another.
  const writers = Array.from({ length: 8 }, (_, w) => ids.filter((_, i) => i % 8 === w));
  await Promise.all(
    writers.map(async (mine) => {
      for (const id of mine) {
        const res = await fetch(`${it.url}/rest/v1/elements`, {
          method: "POST",
          headers: { apikey: it.publishableKey, authorization: `Bearer ${owner.accessToken}`, prefer: "return=minimal", "content-type": "application/json" },
          body: JSON.stringify({ board_id: board, id, user_id: owner.id, element_type: "note" }),
        });
        assert.equal(res.status, 201, await res.text());
      }
    }),
  );
  const deadline = Date.now() + 20_000;
  while ([...heard.values()].some((h) => h.length < n) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
  await new Promise((r) => setTimeout(r, 200));
  for (const [who, got] of heard) {
    const missing = ids.filter((id) => !got.includes(id));
    assert.deepEqual(missing, [], `${who} missed ${missing.length} of ${n}`);
    assert.equal(got.length, n, `${who} heard each change once`);
    for (const mine of writers) assert.deepEqual(got.filter((id) => mine.includes(id)), mine, `${who} heard one writer's commits in their order`);
  }
  await owner.client.removeAllChannels();
  await guest.client.removeAllChannels();
});

test("a change is delivered even when the stream hands its commit over before other sessions can see it", async () => {
  // A commit waiting for a synchronous standby is in the WAL (so the stream
  // decodes it) but not yet visible to other sessions: the same moment that
  // every commit passes through, held open here for as long as the test likes.
  const owner = await user();
  const board = "held";
  assert.equal((await owner.client.from("boards").insert({ id: board, name: "Held" })).error, null);
  owner.client.realtime.setAuth(owner.accessToken);
  const heard: string[] = [];
  await subscribed(
    owner.client
      .channel(`quenza:desktop:elements:user:${owner.id}:board:${board}`)
      .on("postgres_changes", { event: "*", schema: "public", table: "elements", filter: `board_id=eq.${board}` }, (m) =>
        heard.push(`${m.eventType} ${String((m.new as { id?: string }).id ?? (m.old as { id?: string }).id)}`),
      ),
  );
  const pool = it.server.pool;
  const writer = await pool.connect();
  try {
    await pool.query("alter system set synchronous_standby_names = 'quenza_nobody'");
    await pool.query("select pg_reload_conf()");
    // A session takes a reloaded setting between statements, a moment later.
    await until(async () => (await writer.query<{ s: string }>("select current_setting('synchronous_standby_names') as s")).rows[0].s === "quenza_nobody");
    await writer.query("set synchronous_commit = on");
    const { rows } = await writer.query<{ pid: number }>("select pg_backend_pid() as pid");
    const pid = rows[0].pid;
    const held = writer.query("insert into public.elements (board_id, id, user_id, element_type) values ($1, 'held-1', $2, 'note')", [board, owner.id]);
    // Until the stream has decoded it: the writer waits for its standby.
    await until(async () => (await pool.query("select 1 from pg_stat_activity where pid = $1 and wait_event = 'SyncRep'", [pid])).rowCount === 1);
    await new Promise((r) => setTimeout(r, 500));
    await pool.query("alter system reset synchronous_standby_names");
    await pool.query("select pg_reload_conf()");
    await held;
  } finally {
    writer.release();
    await pool.query("alter system reset synchronous_standby_names").catch(() => undefined);
    await pool.query("select pg_reload_conf()").catch(() => undefined);
  }
  await until(async () => heard.length > 0, 10_000).catch(() => undefined);
  assert.deepEqual(heard, ["INSERT held-1"]);
  await owner.client.removeAllChannels();
});

async function until(pred: () => Promise<boolean>, ms = 10_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await pred())) {
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((r) => setTimeout(r, 20));
  }
}
