// Who may be on a board's private channels, and who hears the rows that give
// access, through the local server with real accounts: attacks by a second
// account, by an anonymous caller with the publishable key, and by a member
// whose access was taken back.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import WebSocket from "ws";
import type { RealtimeChannel, SupabaseClient } from "@supabase/supabase-js";
import { startInstance, type Instance } from "./helpers/instance.ts";
import { subscribed } from "./helpers/channels.ts";

let it: Instance;
type User = Awaited<ReturnType<Instance["user"]>>;
// Whatever a failed test left open: sockets would keep reconnecting after the server stops.
const opened: { close(): void }[] = [];
before(async () => {
  it = await startInstance();
});
after(async () => {
  for (const o of opened) o.close();
  await it?.stop();
});

async function user(): Promise<User> {
  const u = await it.user();
  opened.push({ close: () => u.client.realtime.disconnect() });
  return u;
}

const settle = () => new Promise((r) => setTimeout(r, 400));

function refused(ch: RealtimeChannel): Promise<string> {
  return new Promise((resolve, reject) => {
    ch.subscribe((status, err) => {
      if (status === "SUBSCRIBED") reject(new Error(`${ch.topic} subscribed although it should be refused`));
      else if (status === "CHANNEL_ERROR" || status === "TIMED_OUT") resolve(String(err?.message ?? status));
    });
  });
}

async function until(pred: () => boolean, what: string, ms = 8000): Promise<void> {
  const end = Date.now() + ms;
  while (!pred()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/**
 * A Phoenix client on a raw socket (serializer 1.0.0): it keeps speaking on
 * a topic whatever the server said, as an attacker's client would.
 */
class RawSocket {
  readonly frames: { topic: string; event: string; payload: any; ref: string | null }[] = [];
  private ref = 0;
  private constructor(private readonly ws: WebSocket) {
    ws.on("message", (data) => {
      const f = JSON.parse(String(data));
      this.frames.push({ topic: f.topic, event: f.event, payload: f.payload, ref: f.ref });
    });
  }
  static async open(apikey: string): Promise<RawSocket> {
    const ws = new WebSocket(`${it.url.replace(/^http/, "ws")}/realtime/v1/websocket?apikey=${apikey}&vsn=1.0.0`);
    await new Promise((resolve, reject) => ws.once("open", resolve).once("error", reject));
    const s = new RawSocket(ws);
    opened.push(s);
    return s;
  }
  send(topic: string, event: string, payload: unknown, joinRef: string | null = null): string {
    const ref = String(++this.ref);
    this.ws.send(JSON.stringify({ topic, event, payload, ref, join_ref: joinRef ?? ref }));
    return ref;
  }
  async join(topic: string, config: Record<string, unknown>, accessToken: string): Promise<{ status: string; response: any; ref: string }> {
    const ref = this.send(topic, "phx_join", { config, access_token: accessToken });
    await until(() => this.frames.some((f) => f.ref === ref && f.event === "phx_reply"), `the reply to joining ${topic}`);
    return { ...this.frames.find((f) => f.ref === ref && f.event === "phx_reply")!.payload, ref };
  }
  on(topic: string, event: string): any[] {
    return this.frames.filter((f) => f.topic === topic && f.event === event).map((f) => f.payload);
  }
  close(): void {
    this.ws.close();
  }
}

const cursorTopic = (board: string) => `realtime:quenza:broadcast:board:${board}`;
const presenceTopic = (board: string) => `realtime:quenza:presence:board:${board}`;
const PRIVATE_CAST = { private: true, broadcast: { self: false, ack: false }, presence: { key: "", enabled: false }, postgres_changes: [] };
const privatePresence = (key: string) => ({ private: true, broadcast: { self: false, ack: false }, presence: { key, enabled: true }, postgres_changes: [] });

async function ownBoard(owner: User, id: string): Promise<void> {
  assert.equal((await owner.client.from("boards").insert({ id, name: id })).error, null);
}

async function share(owner: User, board: string, guest: User, level = "view"): Promise<string> {
  const { data, error } = await owner.client.functions.invoke("manage-board-shares", {
    body: { action: "create", board_id: board, email: guest.email, access_level: level },
  });
  assert.equal(error, null, `sharing ${board}: ${error?.message}`);
  return data.data.id as string;
}

async function unshare(owner: User, shareId: string): Promise<void> {
  const { error } = await owner.client.functions.invoke("manage-board-shares", { body: { action: "delete", share_id: shareId } });
  assert.equal(error, null, `unsharing: ${error?.message}`);
}

/** A team made by the operator (the secret key) and owned by `owner`. */
async function team(owner: User, name: string): Promise<string> {
  const res = await fetch(`${it.url}/rest/v1/rpc/create_team`, {
    method: "POST",
    headers: { apikey: it.secretKey, authorization: `Bearer ${it.secretKey}`, "content-type": "application/json" },
    body: JSON.stringify({ p_name: name, p_owner_email: owner.email }),
  });
  assert.equal(res.status, 200, await res.clone().text());
  const { rows } = await it.server.pool.query<{ team_id: string }>("select team_id from public.team_members where user_id = $1", [owner.id]);
  return rows[0].team_id;
}

test("a board's cursor and presence topics refuse public joins, from another account and from the publishable key alone", async () => {
  const owner = await user();
  const stranger = await user();
  await ownBoard(owner, "pub-board");
  const ownerSocket = await RawSocket.open(it.publishableKey);
  assert.equal((await ownerSocket.join(cursorTopic("pub-board"), PRIVATE_CAST, owner.accessToken)).status, "ok");
  assert.equal((await ownerSocket.join(presenceTopic("pub-board"), privatePresence(owner.id), owner.accessToken)).status, "ok");
  ownerSocket.send(presenceTopic("pub-board"), "presence", { type: "presence", event: "track", payload: { userId: owner.id, displayName: "Owner" } });

  const attackers: [string, string][] = [
    ["another account", stranger.accessToken],
    ["the publishable key alone", it.publishableKey],
  ];
  const sockets: RawSocket[] = [];
  for (const [who, token] of attackers) {
    for (const topic of [cursorTopic("pub-board"), presenceTopic("pub-board")]) {
      const s = await RawSocket.open(it.publishableKey);
      sockets.push(s);
      const publicConfig = { private: false, broadcast: { self: false, ack: false }, presence: { key: owner.id, enabled: true }, postgres_changes: [] };
      const reply = await s.join(topic, publicConfig, token);
      assert.equal(reply.status, "error", `${who} joined ${topic} as a public channel`);
      assert.match(String(reply.response.reason), /PrivateOnly/, `${who} on ${topic}`);
      // Speaking on the topic anyway reaches no one.
      s.send(topic, "broadcast", { type: "broadcast", event: "cursor", payload: { userId: owner.id, x: 666, y: 666 } }, reply.ref);
      s.send(topic, "presence", { type: "presence", event: "track", payload: { userId: owner.id, displayName: "Mallory" } }, reply.ref);
    }
  }
  ownerSocket.send(cursorTopic("pub-board"), "broadcast", { type: "broadcast", event: "cursor", payload: { userId: owner.id, x: 1, y: 2 } });
  await settle();
  for (const s of sockets) {
    for (const topic of [cursorTopic("pub-board"), presenceTopic("pub-board")]) {
      assert.deepEqual([...s.on(topic, "broadcast"), ...s.on(topic, "presence_state"), ...s.on(topic, "presence_diff")], [], "an attacker heard the board");
    }
  }
  assert.deepEqual(ownerSocket.on(cursorTopic("pub-board"), "broadcast"), [], "the owner heard an attacker's cursor");
  const names = ownerSocket.on(presenceTopic("pub-board"), "presence_diff").flatMap((d) => Object.values(d.joins).flatMap((j: any) => j.metas.map((m: any) => m.displayName)));
  assert.deepEqual(names, ["Owner"], "only the owner's own presence shows");
  ownerSocket.close();
  for (const s of sockets) s.close();
});

test("a private channel and a public channel of the same name never share members", async () => {
  // The secret key may join any topic privately; the publishable key joins the same name publicly.
  const inside = await RawSocket.open(it.secretKey);
  const outside = await RawSocket.open(it.publishableKey);
  const topic = "realtime:lobby";
  assert.equal((await inside.join(topic, { ...PRIVATE_CAST, presence: { key: "in", enabled: true } }, it.secretKey)).status, "ok");
  assert.equal((await outside.join(topic, { ...PRIVATE_CAST, private: false, presence: { key: "out", enabled: true } }, it.publishableKey)).status, "ok");
  inside.send(topic, "broadcast", { type: "broadcast", event: "cursor", payload: { from: "inside" } });
  outside.send(topic, "broadcast", { type: "broadcast", event: "cursor", payload: { from: "outside" } });
  inside.send(topic, "presence", { type: "presence", event: "track", payload: { who: "inside" } });
  outside.send(topic, "presence", { type: "presence", event: "track", payload: { who: "outside" } });
  await settle();
  assert.deepEqual(inside.on(topic, "broadcast"), []);
  assert.deepEqual(outside.on(topic, "broadcast"), []);
  const seen = (s: RawSocket) => s.on(topic, "presence_diff").flatMap((d) => Object.keys(d.joins));
  assert.deepEqual(seen(inside), ["in"]);
  assert.deepEqual(seen(outside), ["out"]);
  inside.close();
  outside.close();
});

interface Revocation {
  name: string;
  /** Gives `guest` access to `board` of `owner`; answers what revoke needs. */
  grant(owner: User, guest: User, board: string): Promise<string>;
  revoke(owner: User, guest: User, board: string, granted: string): Promise<void>;
  reason: RegExp;
}

const revocations: Revocation[] = [
  {
    name: "the owner takes the share back",
    grant: (owner, guest, board) => share(owner, board, guest),
    revoke: (owner, _guest, _board, shareId) => unshare(owner, shareId),
    reason: /Unauthorized/,
  },
  {
    name: "the owner moves the board to the trash",
    grant: (owner, guest, board) => share(owner, board, guest, "edit"),
    revoke: async (owner, _guest, board) => {
      assert.equal((await owner.client.from("boards").update({ deleted_at: new Date().toISOString() }).eq("id", board)).error, null);
    },
    reason: /Unauthorized/,
  },
  {
    name: "the team owner removes the member from the team the board is on",
    grant: async (owner, guest, board) => {
      const teamId = await team(owner, `Team ${board}`);
      await it.server.pool.query("insert into public.team_members (team_id, user_id, role, status) values ($1, $2, 'member', 'active')", [teamId, guest.id]);
      await it.server.pool.query("insert into public.team_boards (board_id, team_id, access_level, shared_by) values ($1, $2, 'edit', $3)", [board, teamId, owner.id]);
      return teamId;
    },
    revoke: async (owner, guest, _board, teamId) => {
      const { error } = await owner.client.functions.invoke("manage-team", { body: { action: "remove_member", team_id: teamId, user_id: guest.id } });
      assert.equal(error, null, `removing the member: ${error?.message}`);
    },
    reason: /Unauthorized/,
  },
  {
    name: "the guest's session is signed out",
    grant: (owner, guest, board) => share(owner, board, guest),
    revoke: async (_owner, guest) => {
      const { error } = await guest.client.auth.signOut();
      assert.equal(error, null);
    },
    reason: /Unauthorized: the session/,
  },
];

test("a member who loses access to the board is taken off its private channels at once, both ways", async () => {
  for (const [i, r] of revocations.entries()) {
    const owner = await user();
    const guest = await user();
    const board = `revoke-${i}`;
    await ownBoard(owner, board);
    const granted = await r.grant(owner, guest, board);
    const own = await RawSocket.open(it.publishableKey);
    const theirs = await RawSocket.open(it.publishableKey);
    const cast = cursorTopic(board);
    const here = presenceTopic(board);
    assert.equal((await own.join(cast, PRIVATE_CAST, owner.accessToken)).status, "ok", r.name);
    assert.equal((await own.join(here, privatePresence(owner.id), owner.accessToken)).status, "ok", r.name);
    const castJoin = await theirs.join(cast, PRIVATE_CAST, guest.accessToken);
    const hereJoin = await theirs.join(here, privatePresence(guest.id), guest.accessToken);
    assert.equal(castJoin.status, "ok", `${r.name}: the guest may join first`);
    assert.equal(hereJoin.status, "ok", r.name);
    own.send(cast, "broadcast", { type: "broadcast", event: "cursor", payload: { userId: owner.id, n: 1 } });
    await until(() => theirs.on(cast, "broadcast").length === 1, `${r.name}: the guest hears the owner before`);

    await r.revoke(owner, guest, board, granted);
    for (const topic of [cast, here]) {
      await until(() => theirs.on(topic, "phx_close").length === 1, `${r.name}: ${topic} closes for the guest`);
      const system = theirs.on(topic, "system");
      assert.equal(system.length, 1, r.name);
      assert.equal(system[0].status, "error");
      assert.match(system[0].message, r.reason, r.name);
    }
    // The owner keeps talking; the guest keeps trying to speak and to show up.
    own.send(cast, "broadcast", { type: "broadcast", event: "cursor", payload: { userId: owner.id, n: 2 } });
    theirs.send(cast, "broadcast", { type: "broadcast", event: "cursor", payload: { userId: guest.id, n: 3 } }, castJoin.ref);
    theirs.send(here, "presence", { type: "presence", event: "track", payload: { userId: guest.id, displayName: "Gone" } }, hereJoin.ref);
    await settle();
    assert.deepEqual(theirs.on(cast, "broadcast").map((b) => b.payload.n), [1], `${r.name}: the guest hears no more`);
    assert.deepEqual(own.on(cast, "broadcast"), [], `${r.name}: the owner hears the guest no more`);
    const joined = own.on(here, "presence_diff").flatMap((d) => Object.keys(d.joins));
    assert.ok(!joined.includes(guest.id), `${r.name}: the guest's presence does not reach the owner`);
    // Joining again is refused too.
    assert.equal((await theirs.join(cast, PRIVATE_CAST, guest.accessToken)).status, "error", r.name);
    own.close();
    theirs.close();
  }
});

test("access rows reach the user they give access to, a taken-back share as its key, and no one else", async () => {
  const owner = await user();
  const guest = await user();
  const stranger = await user();
  await ownBoard(owner, "rows-board");

  type Heard = { table: string; type: string; new: any; old: any };
  const listen = async (client: SupabaseClient, topic: string, bindings: { table: string; filter?: string }[]) => {
    const heard: Heard[] = [];
    let ch = client.channel(topic);
    for (const b of bindings) {
      ch = ch.on("postgres_changes", { event: "*", schema: "public", table: b.table, ...(b.filter ? { filter: b.filter } : {}) }, (m) =>
        heard.push({ table: m.table, type: m.eventType, new: m.new, old: m.old }),
      );
    }
    await subscribed(ch);
    return heard;
  };
  for (const u of [owner, guest, stranger]) u.client.realtime.setAuth(u.accessToken);
  // What the app subscribes to.
  const forGuest = await listen(guest.client, `quenza:desktop:access:user:${guest.id}`, [
    { table: "board_shares", filter: `shared_with_id=eq.${guest.id}` },
    { table: "team_members", filter: `user_id=eq.${guest.id}` },
  ]);
  // Everyone else, with the guest's filter and with none.
  const anon = it.client();
  opened.push({ close: () => anon.realtime.disconnect() });
  const spies = {
    "the stranger, with the guest's filters": await listen(stranger.client, "spy-1", [
      { table: "board_shares", filter: `shared_with_id=eq.${guest.id}` },
      { table: "team_members", filter: `user_id=eq.${guest.id}` },
    ]),
    "the stranger, unfiltered": await listen(stranger.client, "spy-2", [{ table: "board_shares" }, { table: "team_members" }]),
    "the board's owner, unfiltered": await listen(owner.client, "spy-3", [{ table: "board_shares" }]),
    "the publishable key alone": await listen(anon, "spy-4", [
      { table: "board_shares", filter: `shared_with_id=eq.${guest.id}` },
      { table: "board_shares" },
      { table: "team_members" },
    ]),
  };

  const shareId = await share(owner, "rows-board", guest);
  await until(() => forGuest.length === 1, "the share's insert");
  const { error } = await owner.client.functions.invoke("manage-board-shares", { body: { action: "update", share_id: shareId, access_level: "edit" } });
  assert.equal(error, null);
  await until(() => forGuest.length === 2, "the share's update");
  await unshare(owner, shareId);
  await until(() => forGuest.length === 3, "the share's delete");

  const teamId = await team(owner, "Rows team");
  await it.server.pool.query("insert into public.team_members (team_id, user_id, role, status) values ($1, $2, 'member', 'active')", [teamId, guest.id]);
  await until(() => forGuest.length === 4, "the membership's insert");
  const removed = await owner.client.functions.invoke("manage-team", { body: { action: "remove_member", team_id: teamId, user_id: guest.id } });
  assert.equal(removed.error, null);
  await until(() => forGuest.length === 5, "the membership's delete");

  assert.deepEqual(
    forGuest.map((h) => [h.table, h.type]),
    [["board_shares", "INSERT"], ["board_shares", "UPDATE"], ["board_shares", "DELETE"], ["team_members", "INSERT"], ["team_members", "DELETE"]],
  );
  const [inserted, updated, deleted, joined, left] = forGuest;
  assert.deepEqual([inserted.new.id, inserted.new.board_id, inserted.new.shared_with_id, inserted.new.access_level], [shareId, "rows-board", guest.id, "view"]);
  assert.equal(updated.new.access_level, "edit");
  assert.deepEqual(deleted.old, { id: shareId, board_id: "rows-board" }, "a taken-back share arrives as its key");
  assert.deepEqual([joined.new.team_id, joined.new.user_id], [teamId, guest.id]);
  assert.deepEqual(left.old, { team_id: teamId, user_id: guest.id }, "a left team arrives as the membership's key");
  await settle();
  for (const [who, heard] of Object.entries(spies)) assert.deepEqual(heard, [], `${who} heard the guest's access rows`);
  for (const c of [owner.client, guest.client, stranger.client, anon]) await c.removeAllChannels();
});
