// The backend under attack, over the whole road (HTTP, gateway, REST,
// database): a second account and an anonymous caller try what they must not
// get. Guessing a share link's password, a token kept after signing out,
// reading the profile of someone a board was shared with, another account's
// preferences, and learning who published a public page.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { subscribed } from "./helpers/channels.ts";
import { call, startInstance, type Instance } from "./helpers/instance.ts";

let it: Instance;
before(async () => {
  it = await startInstance();
});
after(async () => it?.stop());

type User = Awaited<ReturnType<Instance["user"]>>;

async function boardWithLink(owner: User, id: string, password: string | null): Promise<string> {
  const made = await owner.client.rpc("upsert_board_atomic", {
    p_board_id: id, p_board_name: `Board ${id}`,
    p_elements: [{ id: "n1", element_type: "note", x: 0, y: 0, width: 10, height: 10, rotation: 0, z_index: 0, locked: false, data: {} }],
  });
  assert.equal(made.error, null);
  const link = await owner.client.rpc("create_share_link", { p_board_id: id, p_password: password });
  assert.equal(link.error, null);
  return (link.data as { token: string }).token;
}

function openLink(token: string, password: string, as?: User) {
  return call(it, "POST", "/rest/v1/rpc/open_share_link", { token: as?.accessToken, body: JSON.stringify({ p_token: token, p_password: password }) });
}

describe("guessing a share link's password", () => {
  test("after five wrong passwords in a minute the link answers 429 with the wait, to anyone and to the right password", async () => {
    const owner = await it.user();
    const token = await boardWithLink(owner, "guessed", "hunter22-long");
    for (let i = 1; i <= 5; i++) {
      const r = await openLink(token, `guess-${i}`);
      assert.equal(r.status, 403, r.text);
      assert.equal(r.json().hint, "INVALID_PASSWORD");
    }
    const sixth = await openLink(token, "guess-6");
    assert.equal(sixth.status, 429, sixth.text);
    assert.equal(sixth.json().hint, "PASSWORD_ATTEMPTS_LOCKED");
    const wait = Number(sixth.headers.get("retry-after"));
    assert.ok(Number.isInteger(wait) && wait >= 1 && wait <= 60, `Retry-After ${sixth.headers.get("retry-after")}`);
    assert.equal(sixth.json().message, `Too many wrong passwords. Try again in ${wait} seconds.`);

    const b = await it.user();
    for (const who of [undefined, b]) {
      const right = await openLink(token, "hunter22-long", who);
      assert.equal(right.status, 429, `${who ? "B" : "anonymous"}: ${right.text}`);
    }
  });

  test("one account guessing across many links is held back after five", async () => {
    const owner = await it.user();
    const guesser = await it.user();
    const tokens = [];
    for (let i = 0; i < 6; i++) tokens.push(await boardWithLink(owner, `spread-${i}`, `right-pass-${i}`));
    for (let i = 0; i < 5; i++) assert.equal((await openLink(tokens[i], "wrong", guesser)).status, 403);
    assert.equal((await openLink(tokens[5], "wrong", guesser)).status, 429);
    const others = await openLink(tokens[5], "right-pass-5");
    assert.equal(others.status, 200, others.text);
    assert.equal(others.json().board.id, "spread-5");
  });
});

describe("a token kept after signing out", () => {
  test("reads and writes nothing through REST once its session is signed out; another session and the service go on", async () => {
    const a = await it.user();
    const made = await a.client.from("boards").insert({ id: "kept-token", name: "Private" });
    assert.equal(made.error, null);
    const other = await it.client().auth.signInWithPassword({ email: a.email, password: a.password });
    assert.equal(other.error, null);
    const otherToken = other.data.session!.access_token;

    const before = await call(it, "GET", "/rest/v1/boards?select=id", { token: a.accessToken });
    assert.deepEqual(before.json(), [{ id: "kept-token" }]);
    assert.equal((await call(it, "POST", "/auth/v1/logout?scope=local", { token: a.accessToken })).status, 204);

    const attempts: [string, string, string?][] = [
      ["GET", "/rest/v1/boards?select=id"],
      ["GET", "/rest/v1/elements?board_id=eq.kept-token&select=*"],
      ["PATCH", "/rest/v1/boards?id=eq.kept-token", JSON.stringify({ name: "Taken" })],
      ["POST", "/rest/v1/rpc/save_board_atomic", JSON.stringify({ p_board_id: "kept-token", p_board_name: "Taken", p_elements: [], p_expected_sync_version: 1, p_allow_delete_all: true })],
      ["POST", "/rest/v1/rpc/manage_board_shares", JSON.stringify({ p_action: "list", p_board_id: "kept-token" })],
    ];
    for (const [method, path, body] of attempts) {
      const r = await call(it, method, path, { token: a.accessToken, body });
      assert.equal(r.status, 401, `${method} ${path}: ${r.status} ${r.text}`);
      assert.equal(r.json().hint, "SESSION_ENDED");
    }
    const fn = await call(it, "POST", "/functions/v1/manage-board-shares", { token: a.accessToken, body: JSON.stringify({ action: "list", board_id: "kept-token" }) });
    assert.equal(fn.status, 401, fn.text);

    const still = await call(it, "GET", "/rest/v1/boards?select=id,name", { token: otherToken });
    assert.deepEqual(still.json(), [{ id: "kept-token", name: "Private" }], "the board is unchanged and her other session reads it");
    const service = await call(it, "GET", "/rest/v1/boards?id=eq.kept-token&select=id", { token: it.secretKey, apikey: it.secretKey });
    assert.deepEqual(service.json(), [{ id: "kept-token" }]);
  });

  test("a refreshed token keeps its session, and signing out ends both the old and the new one", async () => {
    const a = await it.user();
    const refreshed = await call(it, "POST", "/auth/v1/token?grant_type=refresh_token", { body: JSON.stringify({ refresh_token: a.refreshToken }) });
    assert.equal(refreshed.status, 200, refreshed.text);
    const next = refreshed.json().access_token as string;
    const sessionOf = (t: string) => JSON.parse(Buffer.from(t.split(".")[1], "base64url").toString()).session_id;
    assert.equal(sessionOf(next), sessionOf(a.accessToken));
    assert.equal((await call(it, "GET", "/rest/v1/boards?select=id", { token: next })).status, 200);

    assert.equal((await call(it, "POST", "/auth/v1/logout", { token: next })).status, 204);
    for (const token of [a.accessToken, next]) {
      assert.equal((await call(it, "GET", "/rest/v1/boards?select=id", { token })).status, 401);
    }
  });
});

describe("profiles of the people a board is shared with", () => {
  test("the sharer gets their name and address from the share list, never their profile row", async () => {
    const a = await it.user();
    const b = await it.user();
    const made = await b.client.from("boards").insert({ id: "b-shares", name: "For A" });
    assert.equal(made.error, null);
    const shared = await b.client.rpc("manage_board_shares", { p_action: "create", p_board_id: "b-shares", p_email: a.email, p_access_level: "view" });
    assert.equal(shared.error, null);

    const row = await call(it, "GET", `/rest/v1/user_profiles?id=eq.${a.id}&select=*`, { token: b.accessToken });
    assert.equal(row.status, 200);
    assert.deepEqual(row.json(), [], "B reads nothing of A's profile");
    const prefs = await call(it, "GET", `/rest/v1/user_profiles?id=eq.${a.id}&select=preferences`, { token: b.accessToken });
    assert.deepEqual(prefs.json(), []);

    const list = await b.client.rpc("manage_board_shares", { p_action: "list", p_board_id: "b-shares" });
    assert.equal(list.error, null);
    assert.deepEqual((list.data as { data: { shared_with_email: string }[] }).data.map((s) => s.shared_with_email), [a.email]);

    // A still sees who shared the board with her, as the sidebar shows it.
    const mine = await call(it, "GET", "/rest/v1/board_shares?select=id,board_id,access_level,created_at,boards(name,user_id,user_profiles(display_name,email))&order=created_at.desc", { token: a.accessToken });
    assert.equal(mine.json()[0].boards.user_profiles.email, b.email);

    // What the app's texts rely on stays: a taken address and an unknown one say so.
    const again = await call(it, "POST", "/auth/v1/signup", { body: JSON.stringify({ email: a.email, password: "Another-Pass-42" }) });
    assert.equal(again.json().error_code, "user_already_exists");
    const unknown = await b.client.rpc("manage_board_shares", { p_action: "create", p_board_id: "b-shares", p_email: "nobody-here@example.com", p_access_level: "view" });
    assert.match(unknown.error?.message ?? "", /not found/);
  });

  test("nobody but its owner reads an account's preferences, by any road; the owner still reads and replaces them", async () => {
    // Bob shares a board with Sue and is on a team with Tom; Sam is a
    // stranger; the last caller has no account at all.
    const bob = await it.user();
    const sue = await it.user();
    const tom = await it.user();
    const sam = await it.user();
    const secret = { initialImageSize: { value: "bob-secret", updatedAt: "2026-12-01T00:00:00+00:00" } };
    const put = (who: User, id: string, preferences: unknown) =>
      call(it, "PATCH", `/rest/v1/user_profiles?id=eq.${id}&select=id`, {
        token: who.accessToken, headers: { Prefer: "return=representation" }, body: JSON.stringify({ preferences }),
      });
    const own = await put(bob, bob.id, secret);
    assert.deepEqual(own.json(), [{ id: bob.id }], own.text);
    assert.equal((await bob.client.from("boards").insert({ id: "bob-prefs", name: "Bob's board" })).error, null);
    const shared = await bob.client.rpc("manage_board_shares", { p_action: "create", p_board_id: "bob-prefs", p_email: sue.email, p_access_level: "edit" });
    assert.equal(shared.error, null);
    await it.server.pool.query(
      `WITH t AS (INSERT INTO teams (name, owner_id) VALUES ('Bob''s team', $1) RETURNING id)
       INSERT INTO team_members (team_id, user_id, role) SELECT t.id, u.id, u.role FROM t, (VALUES ($1::uuid, 'owner'), ($2::uuid, 'member')) u(id, role)`,
      [bob.id, tom.id],
    );
    const team = (await it.server.pool.query("SELECT team_id FROM team_members WHERE user_id = $1", [bob.id])).rows[0].team_id;
    await it.server.pool.query("INSERT INTO team_boards (board_id, team_id, shared_by) VALUES ('bob-prefs', $1, $2)", [team, bob.id]);

    // Each road, and whether Bob's row may come back on it at all (with his
    // name and address only): never when it matched on his preferences, or as
    // a row that was changed.
    const q = encodeURIComponent;
    const roads: { road: string; method: string; path: string; body?: string; prefer?: string; bobsRowMayShow: boolean }[] = [
      { road: "the column", method: "GET", path: `/rest/v1/user_profiles?id=eq.${bob.id}&select=preferences`, bobsRowMayShow: true },
      { road: "the whole row", method: "GET", path: `/rest/v1/user_profiles?id=eq.${bob.id}&select=*`, bobsRowMayShow: true },
      { road: "every row", method: "GET", path: "/rest/v1/user_profiles?select=id,preferences,updated_at", bobsRowMayShow: true },
      { road: "an embed from the shared board", method: "GET", path: "/rest/v1/boards?id=eq.bob-prefs&select=name,user_profiles(*)", bobsRowMayShow: true },
      { road: "an embed from every board", method: "GET", path: "/rest/v1/boards?select=id,user_profiles(preferences)", bobsRowMayShow: true },
      { road: "an embed from the shares", method: "GET", path: "/rest/v1/board_shares?select=board_id,boards(name,user_profiles(preferences))", bobsRowMayShow: true },
      { road: "an embed from the team", method: "GET", path: "/rest/v1/team_members?select=user_id,user_profiles!user_id(preferences,updated_at)", bobsRowMayShow: true },
      { road: "a filter probing the column", method: "GET", path: `/rest/v1/user_profiles?select=id&preferences=like.${q("*bob-secret*")}`, bobsRowMayShow: false },
      { road: "a filter probing a key", method: "GET", path: "/rest/v1/user_profiles?select=id&preferences->initialImageSize->>value=eq.bob-secret", bobsRowMayShow: false },
      { road: "an or= probing the column", method: "GET", path: `/rest/v1/user_profiles?select=id&or=${q("(preferences.like.*bob-secret*,preferences.eq.{})")}`, bobsRowMayShow: false },
      { road: "a filter on when it changed", method: "GET", path: `/rest/v1/user_profiles?select=id&id=eq.${bob.id}&updated_at=not.is.null`, bobsRowMayShow: false },
      { road: "a change of them", method: "PATCH", path: `/rest/v1/user_profiles?id=eq.${bob.id}&select=id,preferences`, body: JSON.stringify({ preferences: { taken: true } }), bobsRowMayShow: false },
      { road: "a change of every row", method: "PATCH", path: "/rest/v1/user_profiles?select=id,preferences", body: JSON.stringify({ preferences: { taken: true } }), bobsRowMayShow: false },
      { road: "an upsert over them", method: "POST", path: "/rest/v1/user_profiles?select=id,preferences", body: JSON.stringify({ id: bob.id, preferences: { taken: true } }),
        prefer: "resolution=merge-duplicates,return=representation", bobsRowMayShow: false },
      { road: "a delete of the row", method: "DELETE", path: `/rest/v1/user_profiles?id=eq.${bob.id}&select=id,preferences`, bobsRowMayShow: false },
      { road: "the team's member list", method: "POST", path: "/rest/v1/rpc/manage_team", body: JSON.stringify({ p_action: "get_team", p_team_id: team }), bobsRowMayShow: true },
      { road: "an export of one's data", method: "POST", path: "/rest/v1/rpc/export_my_data", body: "{}", bobsRowMayShow: true },
    ];
    const callers: [string, User | undefined][] = [["sharee", sue], ["teammate", tom], ["stranger", sam], ["anonymous", undefined]];
    for (const [who, caller] of callers) {
      for (const { road, method, path, body, prefer, bobsRowMayShow } of roads) {
        const headers = { Prefer: prefer ?? "return=representation" };
        const r = await call(it, method, path, { token: caller?.accessToken, body, headers });
        const what = `${who}, ${road}: ${r.status} ${r.text}`;
        assert.ok(r.status < 500, what);
        assert.ok(!r.text.includes("bob-secret"), what);
        if (r.status < 300 && path.startsWith("/rest/v1/user_profiles")) {
          for (const row of r.json() as { id?: string; preferences?: unknown; updated_at?: unknown }[]) {
            if (row.id !== bob.id) continue;
            assert.ok(bobsRowMayShow, what);
            assert.equal(row.preferences ?? null, null, what);
            assert.equal(row.updated_at ?? null, null, what);
          }
        }
      }
      // The profiles are no realtime table, under either name.
      const client = caller ? caller.client : it.client();
      for (const schema of ["public", "private"]) {
        const feed = client.channel(`profiles-${who}-${schema}`).on("postgres_changes" as any, { event: "*", schema, table: "user_profiles" }, () => {});
        await assert.rejects(subscribed(feed), /Unable to subscribe to changes/, `${who}: realtime on ${schema}.user_profiles`);
        await feed.unsubscribe();
      }
      client.realtime.disconnect();
    }

    // The sharee and the teammate still see Bob's name and address beside his board and in the team.
    for (const who of [sue, tom]) {
      const row = await call(it, "GET", `/rest/v1/user_profiles?id=eq.${bob.id}&select=id,email,preferences`, { token: who.accessToken });
      assert.deepEqual(row.json(), [{ id: bob.id, email: bob.email, preferences: null }]);
    }
    const listed = await call(it, "GET", "/rest/v1/board_shares?select=boards(name,user_profiles(display_name,email))", { token: sue.accessToken });
    assert.deepEqual(listed.json(), [{ boards: { name: "Bob's board", user_profiles: { display_name: null, email: bob.email } } }]);
    const members = await tom.client.rpc("manage_team", { p_action: "get_team", p_team_id: team });
    assert.deepEqual((members.data as { data: { members: { email: string }[] } }).data.members.map((m) => m.email).sort(), [bob.email, tom.email].sort());

    // Bob's preferences are as he left them; he reads them, replaces them, and exports them.
    const read = await call(it, "GET", `/rest/v1/user_profiles?id=eq.${bob.id}&select=preferences`, { token: bob.accessToken });
    assert.deepEqual(read.json(), [{ preferences: secret }]);
    const next = { initialImageSize: { value: "large", updatedAt: "2026-12-02T00:00:00+00:00" } };
    assert.deepEqual((await put(bob, bob.id, next)).json(), [{ id: bob.id }]);
    const exported = await call(it, "POST", "/rest/v1/rpc/export_my_data", { token: bob.accessToken, body: "{}" });
    assert.equal(exported.status, 200, exported.text);
    assert.deepEqual(exported.json().profile.preferences, next);
  });
});

describe("a publication read by anyone", () => {
  test("an anonymous caller reads the page's copy and address, never who published it or for which team", async () => {
    const a = await it.user();
    const made = await a.client.from("boards").insert({ id: "published", name: "Public" });
    assert.equal(made.error, null);
    await it.server.pool.query(
      `WITH t AS (INSERT INTO teams (name, owner_id) VALUES ('Makers', $1) RETURNING id)
       INSERT INTO publications (board_id, team_id, slug, published_by, content)
       SELECT 'published', t.id, 'public-page', $1, '{"version": 2, "elements": []}' FROM t`,
      [a.id],
    );
    const all = await call(it, "GET", "/rest/v1/publications?select=*");
    assert.equal(all.status, 401, all.text);
    assert.equal(all.json().code, "42501");
    for (const column of ["published_by", "team_id"]) {
      const r = await call(it, "GET", `/rest/v1/publications?select=slug,${column}`);
      assert.equal(r.status, 401, `${column}: ${r.text}`);
    }
    const page = await call(it, "GET", "/rest/v1/publications?slug=eq.public-page&select=slug,status,content,published_at,updated_at");
    assert.equal(page.status, 200, page.text);
    assert.equal(page.json()[0].slug, "public-page");
    assert.deepEqual(page.json()[0].content, { version: 2, elements: [] });

    const stranger = await it.user();
    const signedIn = await call(it, "GET", "/rest/v1/publications?select=published_by", { token: stranger.accessToken });
    assert.equal(signedIn.status, 403, signedIn.text);
  });
});
