// The REST API through supabase-js and raw requests: filters, ranges and
// counts, embeds, writes, and the refusals PostgREST gives, with row-level
// security deciding what each caller sees.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { SignJWT } from "jose";
import { Catalogue } from "../src/rest/catalogue.ts";
import { call, startInstance, type Instance } from "./helpers/instance.ts";

let it: Instance;
let a: Awaited<ReturnType<Instance["user"]>>;
let b: Awaited<ReturnType<Instance["user"]>>;
let watermark: string;

before(async () => {
  it = await startInstance();
  a = await it.user();
  b = await it.user();
  const boards = [1, 2, 3, 4, 5].map((n) => ({ id: `A-${n}`, name: n % 2 ? `Board ${n}` : `board ${n}`, zoom: n, parent_id: n === 5 ? "A-1" : null }));
  const { error } = await a.client.from("boards").insert(boards);
  assert.equal(error, null);
  const { error: e2 } = await a.client.from("elements").insert([
    { board_id: "A-1", id: "e1", element_type: "note", x: 1, y: 2, width: 3, height: 4, z_index: 2, data: { text: "hi" } },
    { board_id: "A-1", id: "e2", element_type: "swatch", x: 0, y: 0, width: 1, height: 1, z_index: 1, data: {} },
  ]);
  assert.equal(e2, null);
  const { error: e3 } = await b.client.from("boards").insert({ id: "B-1", name: "Theirs" });
  assert.equal(e3, null);
  const r = await it.server.pool.query("SELECT to_json(min(updated_at)) #>> '{}' AS t FROM boards WHERE id LIKE 'A-%'");
  watermark = r.rows[0].t;
});
after(async () => it?.stop());

const ids = (rows: { id: string }[]) => rows.map((r) => r.id);

describe("filters", () => {
  test("each operator selects the rows a PostgREST filter would", async () => {
    const cases: [string, string[]][] = [
      ["id=eq.A-1", ["A-1"]],
      ["id=neq.A-1", ["A-2", "A-3", "A-4", "A-5"]],
      ["zoom=gt.3", ["A-4", "A-5"]],
      ["zoom=gte.3", ["A-3", "A-4", "A-5"]],
      ["zoom=lt.2", ["A-1"]],
      ["zoom=lte.2", ["A-1", "A-2"]],
      ["id=in.(A-1,A-3,nope)", ["A-1", "A-3"]],
      ["id=not.in.(A-1,A-3)", ["A-2", "A-4", "A-5"]],
      ["name=like.Board*", ["A-1", "A-3", "A-5"]],
      ["name=ilike.BOARD*", ["A-1", "A-2", "A-3", "A-4", "A-5"]],
      ["parent_id=is.null", ["A-1", "A-2", "A-3", "A-4"]],
      ["parent_id=not.is.null", ["A-5"]],
      ["or=(id.eq.A-1,zoom.gte.5)", ["A-1", "A-5"]],
      ["or=(id.eq.A-2,and(zoom.gt.3,zoom.lt.5))", ["A-2", "A-4"]],
      ["deleted_at=is.null&zoom=gt.1&zoom=lt.3", ["A-2"]],
      [`updated_at=gte.${encodeURIComponent(watermark)}&id=eq.A-1`, ["A-1"]],
      [`updated_at=gt.${encodeURIComponent("2999-01-01T00:00:00+00:00")}`, []],
    ];
    for (const [query, expected] of cases) {
      const r = await call(it, "GET", `/rest/v1/boards?select=id&order=id&${query}`, { token: a.accessToken });
      assert.equal(r.status, 200, `${query}: ${r.text}`);
      assert.deepEqual(ids(r.json()), expected, query);
    }
  });

  test("a filter reaches into a JSON column with -> and ->>, as PostgREST's does", async () => {
    // e1's data is {"text": "hi"}, e2's is {}.
    const cases: [string, string[]][] = [
      ["data->>text=eq.hi", ["e1"]],
      ["data->>text=neq.hi", []],
      ["data->text=not.is.null", ["e1"]],
      ["data->>text=like.h*", ["e1"]],
      ["data->>text=is.null", ["e2"]],
      ["data->>text=in.(hi,ho)", ["e1"]],
      ["data->text->>deeper=is.null", ["e1", "e2"]],
      ["data->0=is.null", ["e1", "e2"]],
      ["or=(data->>text.eq.hi,id.eq.e2)", ["e1", "e2"]],
      ["not.or=(data->>text.is.null)", ["e1"]],
      [`data->>${encodeURIComponent("text")}=eq.${encodeURIComponent("hi' OR '1'='1")}`, []],
    ];
    for (const [query, expected] of cases) {
      const r = await call(it, "GET", `/rest/v1/elements?select=id&board_id=eq.A-1&order=id&${query}`, { token: a.accessToken });
      assert.equal(r.status, 200, `${query}: ${r.text}`);
      assert.deepEqual(ids(r.json()), expected, query);
    }
    const refused: [string, string][] = [
      ["data->=eq.x", "PGRST100"],
      ["data->>a;drop=eq.x", "PGRST100"],
      ["data->'a'=eq.x", "PGRST100"],
      ["nope->>a=eq.x", "42703"],
    ];
    for (const [query, code] of refused) {
      const r = await call(it, "GET", `/rest/v1/elements?select=id&${query}`, { token: a.accessToken });
      assert.equal(r.status, 400, `${query}: ${r.text}`);
      assert.equal(r.json().code, code, query);
    }
  });

  test("SQL in a filter value is only a value: nothing matches and nothing changes", async () => {
    for (const value of ["A-1' OR '1'='1", "A-1); DROP TABLE boards; --", "A-1\\' OR 1=1 --"]) {
      const r = await call(it, "GET", `/rest/v1/boards?select=id&id=eq.${encodeURIComponent(value)}`, { token: a.accessToken });
      assert.equal(r.status, 200);
      assert.deepEqual(r.json(), []);
    }
    const inList = await call(it, "GET", `/rest/v1/boards?select=id&id=in.(${encodeURIComponent('"A-1\') OR (\'1\'=\'1"')})`, { token: a.accessToken });
    assert.deepEqual(inList.json(), []);
    const count = await it.server.pool.query("SELECT count(*)::int AS n FROM boards");
    assert.equal(count.rows[0].n, 6);
  });

  test("names that are not columns never reach SQL", async () => {
    const cases: [string, number, string][] = [
      ["select=id,nope", 400, "42703"],
      ['select=id,"name"', 400, "PGRST100"],
      ["select=id&order=id;drop table boards", 400, "PGRST100"],
      ["select=id&nope=eq.1", 400, "42703"],
      ["select=id&order=nope", 400, "42703"],
      ["select=id&id=foo.bar", 400, "PGRST100"],
      ["select=id&parent_id=is.maybe", 400, "PGRST100"],
      ["select=id&or=id.eq.1", 400, "PGRST100"],
      ["select=id,nothing(id)", 400, "PGRST200"],
      ["select=id&limit=ten", 400, "PGRST100"],
    ];
    for (const [query, status, code] of cases) {
      const r = await call(it, "GET", `/rest/v1/boards?${query}`, { token: a.accessToken });
      assert.equal(r.status, status, `${query}: ${r.text}`);
      const body = r.json();
      assert.equal(body.code, code, query);
      assert.deepEqual(Object.keys(body).sort(), ["code", "details", "hint", "message"]);
    }
    const missing = await call(it, "GET", "/rest/v1/is_template_column_probe?select=id", { token: a.accessToken });
    assert.equal(missing.status, 404);
    assert.equal(missing.json().code, "PGRST205");
    const column = await call(it, "GET", "/rest/v1/boards?select=id,is_template_nope", { token: a.accessToken });
    assert.equal(column.json().message, "column boards.is_template_nope does not exist");
  });
});

describe("ranges and counts", () => {
  test("Range, Range-Unit and Prefer: count=exact give PostgREST's Content-Range and status", async () => {
    const cases: [string, number, string, number][] = [
      ["0-1", 206, "0-1/5", 2],
      ["3-9", 206, "3-4/5", 2],
      ["0-999", 200, "0-4/5", 5],
      ["5-9", 206, "*/5", 0],
    ];
    for (const [range, status, contentRange, rows] of cases) {
      const r = await call(it, "GET", "/rest/v1/boards?select=id&deleted_at=is.null&order=id", {
        token: a.accessToken,
        headers: { Range: range, "Range-Unit": "items", Prefer: "count=exact" },
      });
      assert.equal(r.status, status, range);
      assert.equal(r.headers.get("content-range"), contentRange, range);
      assert.equal(r.json().length, rows, range);
    }
    const beyond = await call(it, "GET", "/rest/v1/boards?select=id&order=id", { token: a.accessToken, headers: { Range: "10-19", Prefer: "count=exact" } });
    assert.equal(beyond.status, 416);
    assert.equal(beyond.json().code, "PGRST103");
    const none = await call(it, "GET", "/rest/v1/boards?select=id&id=eq.zzz", { token: a.accessToken, headers: { Range: "0-999", Prefer: "count=exact" } });
    assert.equal(none.headers.get("content-range"), "*/0");
    const noCount = await call(it, "GET", "/rest/v1/boards?select=id&order=id", { token: a.accessToken, headers: { Range: "0-1" } });
    assert.equal(noCount.status, 200);
    assert.equal(noCount.headers.get("content-range"), "0-1/*");
  });

  test("a read answers at most the project's row cap, and the count still tells the total", async () => {
    const capped = await startInstance({ maxRows: 3 });
    try {
      const u = await capped.user();
      await u.client.from("boards").insert([1, 2, 3, 4, 5].map((n) => ({ id: `cap-${n}`, name: `Cap ${n}` })));
      const r = await call(capped, "GET", "/rest/v1/boards?select=id&order=id", { token: u.accessToken, headers: { Range: "0-999", Prefer: "count=exact" } });
      assert.equal(r.status, 206);
      assert.equal(r.headers.get("content-range"), "0-2/5");
      assert.deepEqual(ids(r.json()), ["cap-1", "cap-2", "cap-3"]);
    } finally {
      await capped.stop();
    }
  });

  test("supabase-js reads the exact count and pages with range()", async () => {
    const { data, count, error } = await a.client.from("boards").select("id", { count: "exact" }).order("id").range(1, 2);
    assert.equal(error, null);
    assert.equal(count, 5);
    assert.deepEqual(ids(data!), ["A-2", "A-3"]);
    const head = await a.client.from("boards").select("id", { count: "exact", head: true }).eq("zoom", 1);
    assert.equal(head.error, null);
    assert.equal(head.count, 1);
    assert.equal(head.data, null);
  });
});

describe("embeds and shapes", () => {
  test("one-to-many and many-to-one embeds follow the foreign keys", async () => {
    const { data, error } = await a.client.from("boards").select("id, elements(id, element_type)").eq("id", "A-1");
    assert.equal(error, null);
    assert.deepEqual(data, [{ id: "A-1", elements: [{ id: "e1", element_type: "note" }, { id: "e2", element_type: "swatch" }] }]);
    const up = await a.client.from("elements").select("id, boards(name, user_profiles(email))").eq("id", "e1");
    assert.equal(up.error, null);
    assert.deepEqual(up.data, [{ id: "e1", boards: { name: "Board 1", user_profiles: { email: a.email } } }]);
  });

  test("a view's plain columns carry the primary and foreign keys of the table they show, computed ones none", async () => {
    // Views over a table the API does not expose (the profiles) and over one
    // it does (the boards): renamed, computed, filtered through a subquery,
    // and read through one.
    const views: [string, string][] = [
      ["v_renamed", "select id as account, display_name from private.user_profiles"],
      ["v_computed", "select (id::text)::uuid as id, upper(email) as email from private.user_profiles"],
      ["v_filtered", "select b.name, b.user_id, b.id from public.boards b where exists (select p.id, p.email from private.user_profiles p where p.id = b.user_id)"],
      ["v_nested", "select x.owner from (select name, user_id as owner from public.boards) x"],
    ];
    const pool = it.server.pool;
    try {
      for (const [name, body] of views) await pool.query(`create view public.${name} as ${body}`);
      const catalogue = new Catalogue(pool);
      await catalogue.load();
      const among = new Set(["boards", "elements", "user_profiles", ...views.map(([name]) => name)]);
      const keys = catalogue.foreignKeys
        .filter((k) => among.has(k.from) && among.has(k.to))
        .map((k) => `${k.from}.${k.fromColumns.join(",")} -> ${k.to}.${k.toColumns.join(",")}`)
        .sort();
      assert.deepEqual(keys, [
        "boards.user_id -> user_profiles.id",
        "boards.user_id -> v_renamed.account",
        "elements.board_id -> boards.id",
        "elements.board_id -> v_filtered.id",
        "v_filtered.user_id -> user_profiles.id",
        "v_filtered.user_id -> v_renamed.account",
        "v_nested.owner -> user_profiles.id",
        "v_nested.owner -> v_renamed.account",
      ]);
      const primaryKeys = views.map(([name]) => [name, catalogue.tables.get(name)?.primaryKey]);
      assert.deepEqual(primaryKeys, [["v_renamed", ["account"]], ["v_computed", []], ["v_filtered", ["id"]], ["v_nested", []]]);
      assert.deepEqual(catalogue.tables.get("user_profiles")?.primaryKey, ["id"]);
    } finally {
      for (const [name] of [...views].reverse()) await pool.query(`drop view if exists public.${name}`);
    }
  });

  test("rows come back as stored: JSON data, numbers, and UTC timestamps", async () => {
    const { data } = await a.client.from("elements").select("*").eq("board_id", "A-1").is("deleted_at", null).order("z_index", { ascending: true });
    assert.deepEqual(ids(data!), ["e2", "e1"]);
    const e1 = data![1];
    assert.deepEqual(e1.data, { text: "hi" });
    assert.equal(e1.x, 1);
    assert.equal(e1.user_id, a.id);
    assert.match(e1.created_at, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?\+00:00$/);
  });

  test("rows whose selected columns are all null still count", async () => {
    const r = await call(it, "GET", "/rest/v1/boards?select=parent_id&id=in.(A-1,A-2)", { token: a.accessToken, headers: { Prefer: "count=exact" } });
    assert.deepEqual(r.json(), [{ parent_id: null }, { parent_id: null }]);
    assert.equal(r.headers.get("content-range"), "0-1/2");
    const one = await call(it, "GET", "/rest/v1/boards?select=parent_id&id=eq.A-1", { token: a.accessToken, headers: { Accept: "application/vnd.pgrst.object+json" } });
    assert.equal(one.status, 200);
    assert.deepEqual(one.json(), { parent_id: null });
  });

  test("a single-object request needs exactly one row", async () => {
    const one = await a.client.from("boards").select("id").eq("id", "A-1").single();
    assert.deepEqual(one.data, { id: "A-1" });
    const many = await call(it, "GET", "/rest/v1/boards?select=id", { token: a.accessToken, headers: { Accept: "application/vnd.pgrst.object+json" } });
    assert.equal(many.status, 406);
    assert.equal(many.json().code, "PGRST116");
    assert.equal(many.json().details, "The result contains 5 rows");
  });
});

describe("writes", () => {
  test("upsert with merge-duplicates updates in place and answers the representation", async () => {
    const { data, error } = await a.client.from("boards").upsert({ id: "A-4", name: "Renamed" }, { onConflict: "id" }).select("id, name");
    assert.equal(error, null);
    assert.deepEqual(data, [{ id: "A-4", name: "Renamed" }]);
    const r = await call(it, "POST", "/rest/v1/boards", {
      token: a.accessToken,
      headers: { Prefer: "resolution=merge-duplicates,return=minimal" },
      body: JSON.stringify({ id: "A-4", name: "Renamed again" }),
    });
    assert.equal(r.status, 201);
    assert.equal(r.text, "");
    const check = await it.server.pool.query("SELECT name FROM boards WHERE id = 'A-4'");
    assert.equal(check.rows[0].name, "Renamed again");
  });

  test("a profile's preferences are its owner's to change, and nothing else of it", async () => {
    const prefs = { initialImageSize: { value: "medium", updatedAt: "2026-12-01T00:00:00+00:00" } };
    const r = await call(it, "PATCH", `/rest/v1/user_profiles?id=eq.${a.id}&select=id`, {
      token: a.accessToken, headers: { Prefer: "return=representation" }, body: JSON.stringify({ preferences: prefs }),
    });
    assert.equal(r.status, 200);
    assert.deepEqual(r.json(), [{ id: a.id }]);
    const { data } = await a.client.from("user_profiles").select("preferences").eq("id", a.id);
    assert.deepEqual(data, [{ preferences: prefs }]);
    const other = await call(it, "PATCH", `/rest/v1/user_profiles?id=eq.${a.id}&select=id`, {
      token: b.accessToken, headers: { Prefer: "return=representation" }, body: JSON.stringify({ preferences: {} }),
    });
    assert.deepEqual(other.json(), []);
    const email = await call(it, "PATCH", `/rest/v1/user_profiles?id=eq.${a.id}`, { token: a.accessToken, body: JSON.stringify({ email: "x@example.com" }) });
    assert.equal(email.status, 403);
    assert.equal(email.json().code, "42501");
  });

  test("the table-by-table save (for servers without the save procedures) works as the client sends it", async () => {
    const board = { id: "legacy-1", name: "Legacy", user_id: a.id, sync_version: 2, updated_at: "2001-01-01T00:00:00+00:00", parent_id: null, zoom: 1 };
    const up = await call(it, "POST", "/rest/v1/boards", {
      token: a.accessToken, headers: { Prefer: "resolution=merge-duplicates,return=representation" }, body: JSON.stringify(board),
    });
    assert.equal(up.status, 201, up.text);
    assert.notEqual(up.json()[0].updated_at, board.updated_at);
    const row = (id: string) => ({ id, board_id: "legacy-1", user_id: a.id, element_type: "note", x: 1, y: 1, width: 1, height: 1, rotation: 0, z_index: 0, locked: false, data: {}, deleted_at: null });
    const first = await call(it, "POST", "/rest/v1/elements", {
      token: a.accessToken, headers: { Prefer: "resolution=merge-duplicates,return=minimal" }, body: JSON.stringify([row("l1"), row("l2")]),
    });
    assert.equal(first.status, 201, first.text);
    const ts = new Date().toISOString().replace("Z", "+00:00");
    const gone = await call(it, "PATCH", "/rest/v1/elements?board_id=eq.legacy-1&deleted_at=is.null", { token: a.accessToken, body: JSON.stringify({ deleted_at: ts }) });
    assert.equal(gone.status, 204);
    const again = await call(it, "POST", "/rest/v1/elements", {
      token: a.accessToken, headers: { Prefer: "resolution=merge-duplicates,return=minimal" }, body: JSON.stringify([row("l2"), row("l3")]),
    });
    assert.equal(again.status, 201, again.text);
    assert.deepEqual(ids((await a.client.from("elements").select("id").eq("board_id", "legacy-1").is("deleted_at", null).order("id")).data!), ["l2", "l3"]);
    // The restore after a failed upload matches the soft-deleted rows by their exact time.
    const restored = await call(it, "PATCH", `/rest/v1/elements?board_id=eq.legacy-1&deleted_at=eq.${encodeURIComponent(ts)}`, {
      token: a.accessToken, headers: { Prefer: "return=representation" }, body: JSON.stringify({ deleted_at: null }),
    });
    assert.equal(restored.status, 200);
    assert.deepEqual(ids(restored.json()), ["l1"]);
  });

  test("PATCH changes matching rows; return=minimal answers 204", async () => {
    const r = await call(it, "PATCH", "/rest/v1/boards?id=eq.A-3", { token: a.accessToken, body: JSON.stringify({ zoom: 1.5, pan_x: 10 }) });
    assert.equal(r.status, 204);
    const { data } = await a.client.from("boards").select("zoom, pan_x").eq("id", "A-3").single();
    assert.deepEqual(data, { zoom: 1.5, pan_x: 10 });
  });

  test("another user can neither see, change nor add to a board that is not theirs", async () => {
    const seen = await b.client.from("boards").select("id").order("id");
    assert.deepEqual(ids(seen.data!), ["B-1"]);
    const els = await b.client.from("elements").select("id").eq("board_id", "A-1");
    assert.deepEqual(els.data, []);
    const patch = await call(it, "PATCH", "/rest/v1/boards?id=eq.A-1", { token: b.accessToken, body: JSON.stringify({ name: "Mine now" }) });
    assert.equal(patch.status, 204);
    // Deleting is not granted at all (the client deletes softly).
    const del = await call(it, "DELETE", "/rest/v1/elements?board_id=eq.A-1", { token: b.accessToken });
    assert.equal(del.status, 403);
    assert.equal(del.json().code, "42501");
    const add = await call(it, "POST", "/rest/v1/elements", {
      token: b.accessToken,
      body: JSON.stringify({ board_id: "A-1", id: "intruder", element_type: "note" }),
    });
    assert.equal(add.status, 403);
    assert.equal(add.json().code, "42501");
    const anon = await call(it, "GET", "/rest/v1/boards?select=id");
    assert.equal(anon.status, 200);
    assert.deepEqual(anon.json(), []);
    const state = await it.server.pool.query("SELECT (SELECT name FROM boards WHERE id = 'A-1') AS name, (SELECT count(*)::int FROM elements WHERE board_id = 'A-1') AS n");
    assert.deepEqual(state.rows[0], { name: "Board 1", n: 2 });
  });

  test("bad bodies are refused with PostgREST's errors and store nothing", async () => {
    const cases: [string, Record<string, string>, number, string][] = [
      ['{"id": "A-9", "name": ', {}, 400, "PGRST102"],
      ['{"id": "A-9", "name": "x", "nope": 1}', {}, 400, "PGRST204"],
      ['[{"id": "A-9", "name": "x"}, {"id": "A-10"}]', {}, 400, "PGRST102"],
      ['{"id": "A-9", "name": "x"}', { "content-type": "text/plain" }, 415, "PGRST107"],
      ['{"id": "A 9!", "name": "x"}', {}, 400, "23514"],
      ['{"id": "A-1", "name": "dup"}', {}, 409, "23505"],
      ['{"id": "A-9", "name": null}', {}, 400, "23502"],
    ];
    for (const [body, headers, status, code] of cases) {
      const r = await call(it, "POST", "/rest/v1/boards", { token: a.accessToken, body, headers });
      assert.equal(r.status, status, `${body}: ${r.text}`);
      assert.equal(r.json().code, code, body);
    }
    const big = await call(it, "POST", "/rest/v1/boards", { token: a.accessToken, body: JSON.stringify({ id: "A-9", name: "x".repeat(9 * 1024 * 1024) }) });
    assert.equal(big.status, 413);
    const stored = await it.server.pool.query("SELECT count(*)::int AS n FROM boards WHERE id IN ('A-9', 'A-10', 'A 9!')");
    assert.equal(stored.rows[0].n, 0);
  });

  test("a body nested deeper than 512 levels is refused as bad JSON before it is read; deep but legal data is kept", async () => {
    const nested = (depth: number) => "[".repeat(depth) + "]".repeat(depth);
    const deepData = (depth: number) => `{"a":`.repeat(depth) + "1" + "}".repeat(depth);
    const row = (id: string, data: string) => `{"board_id": "A-2", "id": "${id}", "element_type": "note", "x": 0, "y": 0, "width": 1, "height": 1, "z_index": 0, "data": ${data}}`;
    const cases: [string, string, string, string][] = [
      ["element data 50,000 deep", "POST", "/rest/v1/elements", row("deep-1", deepData(50000))],
      ["element data 50,000 deep in a patch", "PATCH", "/rest/v1/elements?board_id=eq.A-1&id=eq.e1", `{"data": ${deepData(50000)}}`],
      ["a procedure's arguments 100,000 deep", "POST", "/rest/v1/rpc/save_board_atomic", `{"p_board_id": "A-2", "p_board_name": "x", "p_elements": ${nested(100000)}, "p_expected_sync_version": 1}`],
      ["one level past the limit", "POST", "/rest/v1/elements", row("deep-2", deepData(512))],
    ];
    for (const [what, method, path, body] of cases) {
      const r = await call(it, method, path, { token: a.accessToken, body });
      assert.equal(r.status, 400, `${what}: ${r.text.slice(0, 300)}`);
      assert.deepEqual(Object.keys(r.json()).sort(), ["code", "details", "hint", "message"], what);
      assert.deepEqual([r.json().code, r.json().message], ["PGRST102", "Empty or invalid json"], what);
    }
    // Data as deep as the limit allows, and brackets inside strings, are only data.
    const kept: [string, string][] = [["deep-ok", deepData(500)], ["brackets", JSON.stringify({ text: "[{".repeat(100000) })]];
    for (const [id, data] of kept) {
      const r = await call(it, "POST", "/rest/v1/elements", { token: a.accessToken, body: row(id, data) });
      assert.equal(r.status, 201, `${id}: ${r.text.slice(0, 300)}`);
    }
    const stored = await it.server.pool.query("SELECT id FROM elements WHERE id LIKE 'deep-%' OR id = 'brackets' ORDER BY id");
    assert.deepEqual(stored.rows.map((x) => x.id), ["brackets", "deep-ok"]);
    const e1 = await a.client.from("elements").select("data").eq("board_id", "A-1").eq("id", "e1").single();
    assert.deepEqual(e1.data, { data: { text: "hi" } });
    await it.server.pool.query("DELETE FROM elements WHERE id IN ('deep-ok', 'brackets')");
  });

  test("a share recipient reads the shared board through the embed, edits it, and may not soft-delete it", async () => {
    // The row the sharing function would write.
    await it.server.pool.query(
      "INSERT INTO board_shares (board_id, shared_with_id, shared_with_email, access_level, shared_by) VALUES ('A-2', $1, $2, 'edit', $3)",
      [b.id, b.email, a.id],
    );
    const shared = await b.client
      .from("board_shares")
      .select("id, board_id, access_level, created_at, boards(name, user_id, user_profiles(display_name, email))")
      .order("created_at", { ascending: false });
    assert.equal(shared.error, null);
    assert.equal(shared.data!.length, 1);
    assert.deepEqual(shared.data![0].boards, { name: "board 2", user_id: a.id, user_profiles: { display_name: null, email: a.email } });
    const ownerSees = await a.client.from("board_shares").select("id");
    assert.deepEqual(ownerSees.data, []);

    const zoom = await call(it, "PATCH", "/rest/v1/boards?id=eq.A-2", { token: b.accessToken, body: JSON.stringify({ zoom: 2.5 }) });
    assert.equal(zoom.status, 204);
    const r = await call(it, "PATCH", "/rest/v1/boards?id=eq.A-2", {
      token: b.accessToken,
      headers: { Prefer: "return=minimal" },
      body: JSON.stringify({ deleted_at: new Date().toISOString() }),
    });
    assert.equal(r.status, 403);
    assert.equal(r.json().message, "Only the board owner may change boards.deleted_at");
    const own = await call(it, "PATCH", "/rest/v1/boards?id=eq.A-2", {
      token: a.accessToken,
      headers: { Prefer: "return=minimal" },
      body: JSON.stringify({ deleted_at: new Date().toISOString() }),
    });
    assert.equal(own.status, 204);
    const state = await it.server.pool.query("SELECT zoom, deleted_at IS NOT NULL AS gone FROM boards WHERE id = 'A-2'");
    assert.deepEqual(state.rows[0], { zoom: 2.5, gone: true });
  });
});

describe("tokens", () => {
  test("expired, forged and foreign-role tokens are refused with 401", async () => {
    const key = new TextEncoder().encode(it.server.settings.jwtSecret);
    const now = Math.floor(Date.now() / 1000);
    const expired = await new SignJWT({ sub: a.id, role: "authenticated", aud: "authenticated" })
      .setProtectedHeader({ alg: "HS256" }).setIssuedAt(now - 7200).setExpirationTime(now - 3600).sign(key);
    const forged = await new SignJWT({ sub: a.id, role: "authenticated", aud: "authenticated" })
      .setProtectedHeader({ alg: "HS256" }).setExpirationTime(now + 3600).sign(new TextEncoder().encode("not-the-project-secret-at-all-0123456789"));
    const superuser = await new SignJWT({ sub: a.id, role: "postgres", aud: "authenticated" })
      .setProtectedHeader({ alg: "HS256" }).setExpirationTime(now + 3600).sign(key);
    const unsigned = `${Buffer.from('{"alg":"none"}').toString("base64url")}.${Buffer.from(JSON.stringify({ sub: a.id, role: "service_role" })).toString("base64url")}.`;
    const cases: [string, string][] = [[expired, "PGRST303"], [forged, "PGRST301"], [superuser, "PGRST301"], [unsigned, "PGRST301"], ["garbage", "PGRST301"]];
    for (const [token, code] of cases) {
      const r = await call(it, "GET", "/rest/v1/boards?select=id", { token });
      assert.equal(r.status, 401);
      assert.equal(r.json().code, code);
    }
  });

  test("the secret key acts as the service role", async () => {
    const r = await call(it, "GET", "/rest/v1/boards?select=id&order=id", { apikey: it.secretKey, token: it.secretKey });
    assert.equal(r.status, 200);
    const all = await it.server.pool.query("SELECT count(*)::int AS n FROM boards");
    assert.equal(r.json().length, all.rows[0].n);
    assert.ok(ids(r.json()).includes("A-1") && ids(r.json()).includes("B-1"));
  });
});
