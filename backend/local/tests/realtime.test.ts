// The realtime service through the official realtime client: row changes,
// broadcast and presence between two clients, and what a token may not see.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import type { AddressInfo } from "node:net";
import pg from "pg";
import { SignJWT, jwtVerify } from "jose";
import { RealtimeClient, type RealtimeChannel } from "@supabase/realtime-js";
import WebSocket from "ws";
import { startDatabase, type Database } from "../src/db/index.ts";
import { attachRealtime } from "../src/realtime/index.ts";
import { subscribed } from "./helpers/channels.ts";

const SECRET = new TextEncoder().encode("realtime-test-secret-0123456789abcdef");
const PUBLISHABLE = "sb_publishable_" + "R".repeat(31);
const SERVICE = "sb_secret_" + "S".repeat(31);

let db: Database;
let pool: pg.Pool;
let server: http.Server;
let realtime: { close(): Promise<void> };
let url: string;
const clients: RealtimeClient[] = [];

async function tokenFor(sub: string, lifetime = 3600): Promise<string> {
  const now = Math.floor(Date.now() / 1000);
  return new SignJWT({ sub, role: "authenticated", aud: "authenticated", iat: now, exp: now + lifetime })
    .setProtectedHeader({ alg: "HS256", typ: "JWT" })
    .sign(SECRET);
}

async function newUser(email: string): Promise<{ id: string; token: string }> {
  const { rows } = await pool.query<{ id: string }>(
    "insert into auth.users (email, aud, role, raw_user_meta_data) values ($1, 'authenticated', 'authenticated', '{}') returning id",
    [email],
  );
  return { id: rows[0].id, token: await tokenFor(rows[0].id) };
}

/** Runs SQL as a signed-in user, as the REST API would. */
async function asUser<T>(userId: string, sql: string, values: unknown[] = []): Promise<pg.QueryResult> {
  const c = await pool.connect();
  try {
    await c.query("begin");
    await c.query("select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true)", [
      JSON.stringify({ sub: userId, role: "authenticated" }),
    ]);
    const r = await c.query(sql, values);
    await c.query("commit");
    return r;
  } catch (e) {
    await c.query("rollback");
    throw e;
  } finally {
    c.release();
  }
}

function client(token: string, vsn: "1.0.0" | "2.0.0" = "2.0.0"): RealtimeClient {
  const c = new RealtimeClient(url, { params: { apikey: PUBLISHABLE }, vsn, transport: WebSocket as any });
  c.setAuth(token);
  clients.push(c);
  return c;
}

function refused(ch: RealtimeChannel): Promise<string> {
  return new Promise((resolve, reject) => {
    ch.subscribe((status, err) => {
      if (status === "SUBSCRIBED") reject(new Error("subscribed although it should be refused"));
      else if (status === "CHANNEL_ERROR") resolve(String(err?.message ?? ""));
    });
  });
}

/** Collects events; `next` waits for the first one that satisfies the predicate. */
function recorder<T>() {
  const seen: T[] = [];
  const waiters: { pred: (v: T) => boolean; resolve: (v: T) => void }[] = [];
  return {
    seen,
    push(v: T) {
      seen.push(v);
      for (const w of [...waiters]) if (w.pred(v)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(v); }
    },
    next(pred: (v: T) => boolean = () => true, ms = 5000): Promise<T> {
      const found = seen.find(pred);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const t = setTimeout(() => reject(new Error("no matching event arrived")), ms);
        waiters.push({ pred, resolve: (v) => { clearTimeout(t); resolve(v); } });
      });
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 300));

before(async () => {
  db = await startDatabase();
  pool = new pg.Pool({ connectionString: db.connectionString, max: 8 });
  server = http.createServer((_req, res) => res.writeHead(404).end());
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  realtime = await attachRealtime(server, {
    connectionString: db.connectionString,
    pool,
    publishableKey: PUBLISHABLE,
    secretKey: SERVICE,
    verifyAccessToken: async (t) => {
      try {
        return (await jwtVerify(t, SECRET)).payload as Record<string, unknown>;
      } catch {
        return null;
      }
    },
  });
  url = `ws://127.0.0.1:${(server.address() as AddressInfo).port}/realtime/v1`;
});

after(async () => {
  for (const c of clients) c.disconnect();
  await realtime?.close();
  await new Promise((r) => server?.close(r));
  await pool?.end();
  await db?.stop();
});

test("a board subscription receives the insert, update and delete of its rows, in both serializers", async () => {
  for (const vsn of ["2.0.0", "1.0.0"] as const) {
    const alice = await newUser(`alice-${vsn}@example.com`);
    const events = recorder<any>();
    const ch = client(alice.token, vsn)
      .channel(`quenza:desktop:boards:user:${alice.id}`)
      .on("postgres_changes", { event: "*", schema: "public", table: "boards", filter: `user_id=eq.${alice.id}` }, (p) => events.push(p));
    await subscribed(ch);
    const boardId = `board-${vsn.replace(/\./g, "")}`;
    await asUser(alice.id, "insert into public.boards (id, name) values ($1, 'Moods')", [boardId]);
    const ins = await events.next((e) => e.eventType === "INSERT");
    assert.equal(ins.new.id, boardId);
    assert.equal(ins.new.user_id, alice.id);
    assert.equal(typeof ins.new.sync_version, "number");

    await asUser(alice.id, "update public.boards set name = 'Moods 2', sync_version = sync_version + 1 where id = $1", [boardId]);
    const upd = await events.next((e) => e.eventType === "UPDATE");
    assert.equal(upd.new.name, "Moods 2");
    assert.equal(upd.new.sync_version, ins.new.sync_version + 1);
    assert.equal(upd.old.id, boardId);

    await pool.query("delete from public.boards where id = $1", [boardId]);
    const del = await events.next((e) => e.eventType === "DELETE");
    assert.equal(del.old.id, boardId);
    assert.equal(del.old.name, undefined, "a delete carries the key, not the content");
  }
});

test("element changes carry their board id, and an id list filter matches only listed boards", async () => {
  const ann = await newUser("ann@example.com");
  await asUser(ann.id, "insert into public.boards (id, name) values ('el-a', 'A'), ('el-b', 'B'), ('el-c', 'C')");
  const elements = recorder<any>();
  const boards = recorder<any>();
  const c = client(ann.token);
  await subscribed(
    c.channel(`quenza:desktop:elements:user:${ann.id}:board:el-a`)
      .on("postgres_changes", { event: "*", schema: "public", table: "elements", filter: "board_id=eq.el-a" }, (p) => elements.push(p)),
  );
  await subscribed(
    c.channel("quenza:desktop:boards:list:el-a|el-b")
      .on("postgres_changes", { event: "*", schema: "public", table: "boards", filter: "id=in.(el-a,el-b)" }, (p) => boards.push(p)),
  );
  // Elements are written by the save procedures; here straight into the table.
  await pool.query("insert into public.elements (board_id, id, user_id, element_type) values ('el-a', 'e1', $1, 'note'), ('el-b', 'e2', $1, 'note')", [ann.id]);
  const ins = await elements.next((e) => e.eventType === "INSERT");
  assert.equal(ins.new.board_id, "el-a");
  assert.equal(ins.new.id, "e1");
  await pool.query("delete from public.elements where board_id = 'el-a' and id = 'e1'");
  const del = await elements.next((e) => e.eventType === "DELETE");
  assert.deepEqual([del.old.id, del.old.board_id], ["e1", "el-a"]);

  await asUser(ann.id, "update public.boards set name = name || '!' where id in ('el-b', 'el-c')");
  const renamed = await boards.next((e) => e.eventType === "UPDATE" && e.new.name.endsWith("!"));
  assert.equal(renamed.new.id, "el-b");
  await settle();
  assert.ok(elements.seen.every((e) => (e.new?.board_id ?? e.old?.board_id) === "el-a"));
  assert.ok(boards.seen.every((e) => (e.new?.id ?? e.old?.id) !== "el-c"), "el-c is not in the list");
});

test("rows the token may not select never arrive, whatever filter it names", async () => {
  const owner = await newUser("owner@example.com");
  const intruder = await newUser("intruder@example.com");
  const seen = recorder<any>();
  const c = client(intruder.token);
  await subscribed(
    c.channel(`spy-user`).on("postgres_changes", { event: "*", schema: "public", table: "boards", filter: `user_id=eq.${owner.id}` }, (p) => seen.push(p)),
  );
  await subscribed(
    c.channel(`spy-elements`).on("postgres_changes", { event: "*", schema: "public", table: "elements", filter: "board_id=eq.secret" }, (p) => seen.push(p)),
  );
  await subscribed(c.channel(`spy-all`).on("postgres_changes", { event: "*", schema: "public", table: "boards" }, (p) => seen.push(p)));
  // A control subscription of the owner proves the changes were streamed.
  const control = recorder<any>();
  await subscribed(
    client(owner.token).channel("control").on("postgres_changes", { event: "*", schema: "public", table: "elements", filter: "board_id=eq.secret" }, (p) => control.push(p)),
  );
  await asUser(owner.id, "insert into public.boards (id, name) values ('secret', 'Private')");
  await pool.query("insert into public.elements (board_id, id, user_id, element_type, data) values ('secret', 's1', $1, 'note', '{\"text\":\"hidden\"}')", [owner.id]);
  await asUser(owner.id, "update public.boards set deleted_at = now() where id = 'secret'");
  await pool.query("delete from public.elements where board_id = 'secret'");
  await control.next((e) => e.eventType === "DELETE");
  await settle();
  assert.deepEqual(seen.seen, []);
});

test("a save of many rows in one transaction reaches every reader of the board whole, and no one else", async () => {
  const owner = await newUser("bulk-owner@example.com");
  const guest = await newUser("bulk-guest@example.com");
  const stranger = await newUser("bulk-stranger@example.com");
  await asUser(owner.id, "insert into public.boards (id, name) values ('bulk', 'Bulk')");
  await pool.query(
    "insert into public.board_shares (board_id, shared_with_id, shared_with_email, access_level, shared_by) values ('bulk', $1, 'bulk-guest@example.com', 'view', $2)",
    [guest.id, owner.id],
  );
  const listen = async (token: string, vsn: "1.0.0" | "2.0.0") => {
    const seen = recorder<any>();
    await subscribed(
      client(token, vsn).channel(`bulk-${Math.random()}`)
        .on("postgres_changes", { event: "*", schema: "public", table: "elements", filter: "board_id=eq.bulk" }, (p) => seen.push(p)),
    );
    return seen;
  };
  const byOwner = await listen(owner.token, "2.0.0");
  const byGuest = await listen(guest.token, "1.0.0");
  const byStranger = await listen(stranger.token, "2.0.0");
  const n = 300;
  const count = (r: { seen: any[] }, type: string) => r.seen.filter((e) => e.eventType === type).length;
  const all = async (type: string) => {
    for (let i = 0; i < 100 && (count(byOwner, type) < n || count(byGuest, type) < n); i++) await new Promise((r) => setTimeout(r, 50));
  };
  await pool.query(
    "insert into public.elements (board_id, id, user_id, element_type) select 'bulk', 'b' || g, $1, 'note' from generate_series(1, $2::int) g",
    [owner.id, n],
  );
  await all("INSERT");
  await pool.query("update public.elements set x = 5 where board_id = 'bulk'");
  await all("UPDATE");
  await pool.query("delete from public.elements where board_id = 'bulk'");
  await all("DELETE");
  await settle();
  for (const [who, r] of [["owner", byOwner], ["guest", byGuest]] as const) {
    for (const type of ["INSERT", "UPDATE", "DELETE"]) assert.equal(count(r, type), n, `${who}: every ${type}`);
    const ids = new Set(r.seen.filter((e) => e.eventType === "DELETE").map((e) => e.old.id));
    assert.equal(ids.size, n, `${who}: each deleted row once`);
  }
  assert.ok(byOwner.seen.filter((e) => e.eventType === "UPDATE").every((e) => e.new.x === 5));
  assert.deepEqual(byStranger.seen, []);
});

test("a channel hears a change committed right after its join, however new its filter", async () => {
  const u = await newUser("fresh-joins@example.com");
  const c = client(u.token);
  for (let i = 0; i < 15; i++) {
    const board = `fresh-${i}`;
    await asUser(u.id, "insert into public.boards (id, name) values ($1, 'Fresh')", [board]);
    const seen = recorder<any>();
    const ch = c.channel(`fresh-${i}`)
      .on("postgres_changes", { event: "INSERT", schema: "public", table: "elements", filter: `board_id=eq.${board}` }, (p) => seen.push(p));
    await subscribed(ch);
    await pool.query("insert into public.elements (board_id, id, user_id, element_type) values ($1, 'e', $2, 'note')", [board, u.id]);
    const got = await seen.next(() => true, 10_000);
    assert.equal(got.new.board_id, board);
    // Once left, the next board starts from a feed that no longer asks for this one.
    await c.removeChannel(ch);
  }
});

test("a forged or expired token is refused at join, and a channel closes when its token expires", async () => {
  const u = await newUser("tokens@example.com");
  const forged = await new SignJWT({ sub: u.id, role: "authenticated", exp: Math.floor(Date.now() / 1000) + 3600 })
    .setProtectedHeader({ alg: "HS256" })
    .sign(new TextEncoder().encode("not-the-project-secret-not-the-project"));
  const reason = await refused(client(forged).channel("t1").on("postgres_changes", { event: "*", schema: "public", table: "boards" }, () => {}));
  assert.match(reason, /Invalid token/);
  const expired = await tokenFor(u.id, -10);
  assert.match(await refused(client(expired).channel("t2")), /Token has expired/);
  assert.match(await refused(client(u.token).channel("t3").on("postgres_changes", { event: "*", schema: "public", table: "secrets_nowhere" }, () => {})), /Unable to subscribe/);

  const shortLived = await tokenFor(u.id, 2);
  const c = client(shortLived);
  const system = recorder<any>();
  const ch = c.channel("t4").on("system", {}, (p) => system.push(p));
  await subscribed(ch);
  const msg = await system.next((p) => p.status === "error", 6000);
  assert.match(msg.message, /Token has expired/);
});

test("the socket refuses a missing or unknown API key", async () => {
  for (const q of ["", "?apikey=sb_publishable_wrong&vsn=2.0.0"]) {
    const status = await new Promise<number>((resolve) => {
      const ws = new WebSocket(url.replace("/realtime/v1", "/realtime/v1/websocket") + q);
      ws.on("unexpected-response", (_req, res) => resolve(res.statusCode ?? 0));
      ws.on("open", () => resolve(101));
      ws.on("error", () => undefined);
    });
    assert.equal(status, 401);
  }
});

test("broadcast reaches the other client, not the sender, and presence syncs both ways", async () => {
  const owner = await newUser("pres-owner@example.com");
  const guest = await newUser("pres-guest@example.com");
  const outsider = await newUser("pres-outsider@example.com");
  await asUser(owner.id, "insert into public.boards (id, name) values ('shared-pres', 'Shared')");
  await pool.query(
    "insert into public.board_shares (board_id, shared_with_id, shared_with_email, access_level, shared_by) values ('shared-pres', $1, 'pres-guest@example.com', 'view', $2)",
    [guest.id, owner.id],
  );
  const topic = "quenza:broadcast:board:shared-pres";
  const config = { config: { private: true, broadcast: { ack: false, self: false } } };
  const fromOwner = recorder<any>();
  const fromGuest = recorder<any>();
  const a = client(owner.token).channel(topic, config).on("broadcast", { event: "cursor" }, (p) => fromGuest.push(p));
  const b = client(guest.token, "1.0.0").channel(topic, config).on("broadcast", { event: "cursor" }, (p) => fromOwner.push(p));
  await subscribed(a);
  await subscribed(b);
  await a.send({ type: "broadcast", event: "cursor", payload: { userId: owner.id, x: 1, y: 2, sentAt: 1 } });
  await b.send({ type: "broadcast", event: "cursor", payload: { userId: guest.id, x: 3, y: 4, sentAt: 2 } });
  assert.deepEqual((await fromOwner.next()).payload, { userId: owner.id, x: 1, y: 2, sentAt: 1 });
  // Raw bytes travel as bytes between clients of the binary serializer.
  const bytes = recorder<any>();
  const c = client(guest.token).channel(topic, config).on("broadcast", { event: "blob" }, (p) => bytes.push(p));
  await subscribed(c);
  await a.send({ type: "broadcast", event: "blob", payload: new Uint8Array([1, 2, 250]).buffer });
  assert.deepEqual([...new Uint8Array((await bytes.next()).payload)], [1, 2, 250]);
  assert.deepEqual((await fromGuest.next()).payload, { userId: guest.id, x: 3, y: 4, sentAt: 2 });
  await settle();
  assert.equal(fromOwner.seen.length, 1, "the sender does not hear itself");
  assert.equal(fromGuest.seen.length, 1);

  assert.match(await refused(client(outsider.token).channel(topic, config)), /Unauthorized/);

  const presTopic = "quenza:presence:board:shared-pres";
  const pa = client(owner.token).channel(presTopic, { config: { private: true, presence: { key: owner.id, enabled: true } } });
  const pb = client(guest.token).channel(presTopic, { config: { private: true, presence: { key: guest.id, enabled: true } } });
  const syncsA = recorder<Record<string, any>>();
  pa.on("presence", { event: "sync" }, () => syncsA.push(pa.presenceState()));
  await subscribed(pa);
  await subscribed(pb);
  await pa.track({ userId: owner.id, displayName: "Owner", color: "#f00", joinedAt: 1 });
  await pb.track({ userId: guest.id, displayName: "Guest", color: "#0f0", joinedAt: 2 });
  const both = await syncsA.next((s) => owner.id in s && guest.id in s);
  assert.equal(both[guest.id][0].displayName, "Guest");
  await pb.untrack();
  await syncsA.next((s) => owner.id in s && !(guest.id in s));
  const late = client(guest.token, "1.0.0").channel(presTopic, { config: { private: true, presence: { key: guest.id, enabled: true } } });
  const lateSync = recorder<Record<string, any>>();
  late.on("presence", { event: "sync" }, () => lateSync.push(late.presenceState()));
  await subscribed(late);
  const state = await lateSync.next((s) => owner.id in s);
  assert.equal(state[owner.id][0].displayName, "Owner", "a new member gets the state on join");
});
