// Remote procedures through supabase-js: every procedure the client calls,
// the refusal bodies it parses, and concurrent saves of one board.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { call, startInstance, type Instance } from "./helpers/instance.ts";

let it: Instance;
let a: Awaited<ReturnType<Instance["user"]>>;
let b: Awaited<ReturnType<Instance["user"]>>;

before(async () => {
  it = await startInstance();
  a = await it.user();
  b = await it.user();
});
after(async () => it?.stop());

function element(id: string, z = 0) {
  return { id, element_type: "note", x: 10, y: 20, width: 100, height: 50, rotation: null, z_index: z, locked: false, data: { text: id } };
}

async function liveElements(boardId: string): Promise<string[]> {
  const r = await it.server.pool.query("SELECT id FROM elements WHERE board_id = $1 AND deleted_at IS NULL ORDER BY id", [boardId]);
  return r.rows.map((x) => x.id);
}

async function version(boardId: string): Promise<number> {
  const { data, error } = await a.client.from("boards").select("sync_version").eq("id", boardId);
  assert.equal(error, null);
  return data![0].sync_version;
}

describe("saving boards", () => {
  test("upsert_board_atomic creates the board with its elements and answers the new version", async () => {
    const { data, error } = await a.client.rpc("upsert_board_atomic", {
      p_board_id: "rpc-1", p_board_name: "First", p_parent_id: null, p_settings: null, p_elements: [element("n1"), element("n2", 1)], p_is_template: null,
    });
    assert.equal(error, null);
    assert.equal(typeof data, "number");
    assert.equal(data, await version("rpc-1"));
    assert.deepEqual(await liveElements("rpc-1"), ["n1", "n2"]);
  });

  test("save_board_atomic replaces the element set and bumps the version once", async () => {
    const before = await version("rpc-1");
    const { error } = await a.client.rpc("save_board_atomic", {
      p_board_id: "rpc-1", p_board_name: "First, renamed", p_parent_id: null, p_settings: {}, p_elements: [element("n2"), element("n3")], p_expected_sync_version: before,
    });
    assert.equal(error, null);
    assert.equal(await version("rpc-1"), before + 1);
    assert.deepEqual(await liveElements("rpc-1"), ["n2", "n3"]);
  });

  test("a stale expected version is refused with the conflict body and changes nothing", async () => {
    const current = await version("rpc-1");
    const r = await call(it, "POST", "/rest/v1/rpc/save_board_atomic", {
      token: a.accessToken,
      body: JSON.stringify({ p_board_id: "rpc-1", p_board_name: "Stale", p_parent_id: null, p_settings: {}, p_elements: [], p_expected_sync_version: current - 1 }),
    });
    assert.equal(r.status, 409);
    assert.deepEqual(r.json(), { code: "PT409", details: `expected=${current - 1}, actual=${current}`, hint: null, message: "sync_version_conflict" });
    assert.equal(await version("rpc-1"), current);
    assert.deepEqual(await liveElements("rpc-1"), ["n2", "n3"]);
  });

  test("save_board_delta changes only what it names", async () => {
    const current = await version("rpc-1");
    const { error } = await a.client.rpc("save_board_delta", {
      p_board_id: "rpc-1", p_board_name: "First, renamed", p_parent_id: null, p_settings: {},
      p_changed_elements: [element("n4")], p_removed_element_ids: ["n2"], p_expected_sync_version: current,
    });
    assert.equal(error, null);
    assert.deepEqual(await liveElements("rpc-1"), ["n3", "n4"]);
    assert.equal(await version("rpc-1"), current + 1);
  });

  test("another user's save of the board is refused as not found, and nothing changes", async () => {
    const current = await version("rpc-1");
    for (const [fn, args] of [
      ["save_board_atomic", { p_board_id: "rpc-1", p_board_name: "Taken", p_parent_id: null, p_settings: {}, p_elements: [], p_expected_sync_version: current, p_allow_delete_all: true }],
      ["save_board_delta", { p_board_id: "rpc-1", p_board_name: "Taken", p_parent_id: null, p_settings: {}, p_changed_elements: [], p_removed_element_ids: ["n3"], p_expected_sync_version: current }],
      ["upsert_board_atomic", { p_board_id: "rpc-1", p_board_name: "Taken", p_parent_id: null, p_settings: null, p_elements: [] }],
    ] as const) {
      const r = await call(it, "POST", `/rest/v1/rpc/${fn}`, { token: b.accessToken, body: JSON.stringify(args) });
      assert.ok(r.status === 404 || r.status === 403, `${fn}: ${r.status} ${r.text}`);
      assert.match(r.json().message, /^Board not found or access denied/, fn);
    }
    assert.equal(await version("rpc-1"), current);
    assert.deepEqual(await liveElements("rpc-1"), ["n3", "n4"]);
  });

  test("set_board_sort_keys answers the accepted ids and leaves the version alone", async () => {
    const current = await version("rpc-1");
    const { data, error } = await a.client.rpc("set_board_sort_keys", { p_items: [{ id: "rpc-1", sort_key: "a0" }, { id: "rpc-1-missing", sort_key: "a1" }] });
    assert.equal(error, null);
    assert.deepEqual(data, ["rpc-1"]);
    assert.equal(await version("rpc-1"), current);
    const bad = await a.client.rpc("set_board_sort_keys", { p_items: [{ id: "rpc-1", sort_key: "not a key!" }] });
    assert.deepEqual(bad.data, []);
  });
});

describe("reading procedures", () => {
  test("snapshots and publications answer arrays", async () => {
    // rpc-1 has been saved today, so it has the day's snapshot of how it was before.
    const snapshots = await a.client.rpc("list_board_snapshots", { p_board_id: "rpc-1" });
    assert.equal(snapshots.error, null);
    assert.equal(snapshots.data!.length, 1);
    const snap = snapshots.data![0];
    assert.equal(snap.board_id, "rpc-1");
    assert.ok(snap.id && snap.expires_at && snap.content_hash);
    const one = await a.client.rpc("get_board_snapshot", { p_snapshot_id: snap.id });
    assert.equal(one.error, null);
    assert.equal(one.data!.length, 1);
    assert.deepEqual(one.data![0].payload.elements.map((e: { id?: string; element_type: string }) => e.element_type), ["note", "note"]);
    const theirs = await b.client.rpc("get_board_snapshot", { p_snapshot_id: snap.id });
    assert.deepEqual(theirs.data, []);
    const notTheirs = await b.client.rpc("list_board_snapshots", { p_board_id: "rpc-1" });
    assert.ok(notTheirs.error !== null || notTheirs.data!.length === 0);
    const none = await a.client.rpc("get_board_snapshot", { p_snapshot_id: "no-such-snapshot" });
    assert.deepEqual(none.data, []);
    const mine = await a.client.rpc("list_my_publications", {});
    assert.deepEqual(mine.data, []);
    const team = await call(it, "POST", "/rest/v1/rpc/list_team_publications", { token: a.accessToken, body: JSON.stringify({ p_team_id: "00000000-0000-4000-8000-000000000000" }) });
    assert.equal(team.status, 403);
    assert.equal(team.json().message, "NOT_TEAM_ADMIN");
    const state = await call(it, "POST", "/rest/v1/rpc/board_publish_state", { token: b.accessToken, body: JSON.stringify({ p_board_id: "rpc-1" }) });
    // Another user's board: refused (the panel hides), never the owner's data.
    assert.ok(state.status >= 400, state.text);
  });
});

describe("call errors", () => {
  test("unknown functions and arguments, wrong types and bad bodies get PostgREST's answers", async () => {
    const cases: [string, string, number, string][] = [
      ["no_such_procedure", "{}", 404, "PGRST202"],
      ["save_board_atomic", JSON.stringify({ p_board_id: "x", p_nope: 1 }), 404, "PGRST202"],
      ["save_board_atomic", JSON.stringify({ p_board_id: "rpc-1", p_board_name: "x", p_elements: [], p_expected_sync_version: "abc" }), 400, "22P02"],
      ["save_board_atomic", "{not json", 400, "PGRST102"],
      ["save_board_atomic", "[1, 2]", 400, "PGRST102"],
    ];
    for (const [fn, body, status, code] of cases) {
      const r = await call(it, "POST", `/rest/v1/rpc/${fn}`, { token: a.accessToken, body });
      assert.equal(r.status, status, `${fn} ${body}: ${r.text}`);
      assert.equal(r.json().code, code, `${fn} ${body}`);
    }
    const missing = await call(it, "POST", "/rest/v1/rpc/upsert_board_atomic_v9", { token: a.accessToken, body: JSON.stringify({ p_board_id: "x" }) });
    assert.equal(missing.json().message, "Could not find the function public.upsert_board_atomic_v9(p_board_id) in the schema cache");
  });
});

describe("refusals the app reads", () => {
  test("the publish state of a board the caller cannot see is 404 with the codes that hide the panel", async () => {
    await a.client.rpc("upsert_board_atomic", { p_board_id: "unseen", p_board_name: "Private", p_elements: [element("u1")] });
    for (const [what, boardId] of [["another account's board", "unseen"], ["a board that does not exist", "no-such-board"]]) {
      const r = await call(it, "POST", "/rest/v1/rpc/board_publish_state", { token: b.accessToken, body: JSON.stringify({ p_board_id: boardId }) });
      assert.equal(r.status, 404, `${what}: ${r.text}`);
      assert.deepEqual(r.json(), { code: "P0002", message: "BOARD_NOT_FOUND", details: null, hint: "This board could not be found." }, what);
    }
    const own = await a.client.rpc("board_publish_state", { p_board_id: "unseen" });
    assert.equal(own.error, null);
    assert.equal(own.data[0].slug, null);
  });
});

describe("concurrency", () => {
  test("20 clients saving with the same expected version: one wins, the rest conflict, the winner's elements stay", async () => {
    const { data: v0 } = await a.client.rpc("upsert_board_atomic", { p_board_id: "race", p_board_name: "Race", p_elements: [element("start")] });
    const results = await Promise.all(Array.from({ length: 20 }, (_, i) =>
      call(it, "POST", "/rest/v1/rpc/save_board_atomic", {
        token: a.accessToken,
        body: JSON.stringify({ p_board_id: "race", p_board_name: "Race", p_parent_id: null, p_settings: {}, p_elements: [element(`w${i}-a`), element(`w${i}-b`)], p_expected_sync_version: v0 }),
      }).then((r) => ({ i, r }))));
    const winners = results.filter((x) => x.r.status === 200);
    const losers = results.filter((x) => x.r.status !== 200);
    assert.equal(winners.length, 1);
    for (const l of losers) {
      assert.equal(l.r.status, 409);
      assert.equal(l.r.json().message, "sync_version_conflict");
    }
    const w = winners[0].i;
    assert.deepEqual(await liveElements("race"), [`w${w}-a`, `w${w}-b`]);
    assert.equal(await version("race"), (v0 as number) + 1);
  });
});

describe("a procedure's own status and headers", () => {
  // Procedures of this test alone, made after the server read its catalogue:
  // the first call of each may find it not yet known, then the catalogue is
  // read again.
  const procedures = `
    create function public.answers_accepted() returns void language plpgsql as $$
    begin perform set_config('response.status', '202', true);
          perform set_config('response.headers', '[{"X-Answer": "later"}]', true); end $$;
    create function public.answers_created(p_name text) returns jsonb language plpgsql as $$
    begin perform set_config('response.status', '201', true); return jsonb_build_object('name', p_name); end $$;
    create function public.answers_rows(p_n integer) returns setof integer language plpgsql as $$
    begin perform set_config('response.headers', '[{"X-Rows": "counted"}]', true);
          return query select generate_series(1, p_n); end $$;
    create function public.answers_plainly() returns integer language sql as $$ select 7 $$;
    create function public.answers_bad_status() returns integer language plpgsql as $$
    begin perform set_config('response.status', 'soon', true); return 1; end $$;
    create function public.answers_bad_headers() returns integer language plpgsql as $$
    begin perform set_config('response.headers', '{"X-Not": "a list"}', true); return 1; end $$;`;

  async function rpc(name: string, args: object): Promise<Awaited<ReturnType<typeof call>>> {
    for (let attempt = 0; ; attempt++) {
      const r = await call(it, "POST", `/rest/v1/rpc/${name}`, { token: a.accessToken, body: JSON.stringify(args) });
      if (r.status !== 404 || attempt === 40) return r;
      await new Promise((done) => setTimeout(done, 100));
    }
  }

  test("what the procedure set during its call is the answer's status and headers, whatever it returns", async () => {
    await it.server.pool.query(procedures);
    const cases = [
      { name: "answers_accepted", args: {}, status: 202, body: "", header: ["x-answer", "later"] },
      { name: "answers_created", args: { p_name: "n" }, status: 201, body: '{"name": "n"}' },
      { name: "answers_rows", args: { p_n: 3 }, status: 200, body: "[1, 2, 3]", header: ["x-rows", "counted"] },
      { name: "answers_plainly", args: {}, status: 200, body: "7" },
      { name: "answers_bad_status", args: {}, status: 500, code: "PGRST112" },
      { name: "answers_bad_headers", args: {}, status: 500, code: "PGRST111" },
    ];
    for (const c of cases) {
      const r = await rpc(c.name, c.args);
      assert.equal(r.status, c.status, `${c.name}: ${r.text}`);
      if (c.code) assert.equal(r.json().code, c.code, c.name);
      else assert.equal(r.text, c.body, c.name);
      if (c.header) assert.equal(r.headers.get(c.header[0]), c.header[1], c.name);
    }
  });
});
