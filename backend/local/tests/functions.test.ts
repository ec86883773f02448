// The functions runtime: handlers get the platform's settings and the request
// as sent, JWTs are checked unless the function opts out, and failures are
// answered as the hosted runtime answers them. Also the fault seam.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { call, startInstance, type Instance } from "./helpers/instance.ts";

let it: Instance;
let user: Awaited<ReturnType<Instance["user"]>>;

before(async () => {
  it = await startInstance({ functionsDir: new URL("./fixtures/supabase/functions/", import.meta.url).pathname, testHooks: true });
  user = await it.user();
});
after(async () => it?.stop());

describe("functions runtime", () => {
  test("supabase-js invokes a function that sees the settings and the caller's request", async () => {
    const { data, error } = await user.client.functions.invoke("echo", { body: { hello: "world" } });
    assert.equal(error, null);
    assert.equal(data.env.SUPABASE_URL, it.url);
    assert.equal(data.env.SUPABASE_ANON_KEY, it.publishableKey);
    assert.equal(data.env.SUPABASE_SERVICE_ROLE_KEY, it.secretKey);
    assert.equal(data.env.SUPABASE_DB_URL, it.db.connectionString);
    assert.equal(data.env.S3_ENDPOINT, `${it.url}/storage-s3`);
    assert.equal(data.method, "POST");
    assert.equal(data.path, "/functions/v1/echo");
    assert.equal(data.authorization, `Bearer ${user.accessToken}`);
    assert.equal(JSON.parse(data.body).hello, "world");
  });

  test("JWT checks: missing or forged tokens are refused unless config.toml opens the function", async () => {
    const none = await call(it, "POST", "/functions/v1/echo", { apikey: null, body: "{}" });
    assert.equal(none.status, 401);
    assert.equal(none.json().message, "Missing authorization header");
    const forged = await call(it, "POST", "/functions/v1/echo", { apikey: null, token: user.accessToken.slice(0, -4) + "AAAA", body: "{}" });
    assert.equal(forged.status, 401);
    assert.equal(forged.json().message, "Invalid JWT");
    const open = await call(it, "POST", "/functions/v1/open-echo", { apikey: null, body: "{}" });
    assert.equal(open.status, 200);
    assert.deepEqual(open.json(), { open: true, authorization: null });
  });

  test("a function busy on its own thread does not hold up the server's other requests", async () => {
    const { data, error } = await user.client.functions.invoke("waits-on-server", { body: {} });
    assert.equal(error, null);
    assert.deepEqual(data.page, { name: "Quenza local backend" });
  });

  test("unknown, broken and oversized calls", async () => {
    const unknown = await call(it, "POST", "/functions/v1/no-such-function", { token: user.accessToken, body: "{}" });
    assert.equal(unknown.status, 404);
    const traversal = await call(it, "POST", "/functions/v1/..%2Frest", { token: user.accessToken, body: "{}" });
    assert.equal(traversal.status, 404);
    const broken = await call(it, "POST", "/functions/v1/throws", { token: user.accessToken, body: "{}" });
    assert.equal(broken.status, 500);
    assert.doesNotMatch(broken.text, /broken on purpose/);
    const big = await call(it, "POST", "/functions/v1/echo", { token: user.accessToken, body: "x".repeat(9 * 1024 * 1024) });
    assert.equal(big.status, 413);
  });
});

describe("fault seam", () => {
  test("rules delay, fail or drop matching requests a given number of times, then stop", async () => {
    const set = (rules: unknown) => call(it, "PUT", "/__test/faults", { apikey: it.secretKey, body: JSON.stringify(rules) });
    assert.equal((await set([{ path: "^/rest/v1/boards$", action: "status", status: 503, times: 1 }])).status, 204);
    const failed = await call(it, "GET", "/rest/v1/boards?select=id", { token: user.accessToken });
    assert.equal(failed.status, 503);
    const next = await call(it, "GET", "/rest/v1/boards?select=id", { token: user.accessToken });
    assert.equal(next.status, 200);

    await set([{ path: "^/rest/v1/boards$", action: "reset", times: 1 }]);
    await assert.rejects(fetch(`${it.url}/rest/v1/boards?select=id`, { headers: { apikey: it.publishableKey } }));
    const after = await call(it, "GET", "/rest/v1/boards?select=id", { token: user.accessToken });
    assert.equal(after.status, 200);

    await set([{ path: "^/auth/v1/token$", method: "POST", action: "delay", delayMs: 50 }]);
    const delayed = await call(it, "POST", "/auth/v1/token?grant_type=password", { body: JSON.stringify({ email: user.email, password: user.password }) });
    assert.equal(delayed.status, 200);
    await set([]);
  });

  test("an after rule lets the write land and then drops, replaces or holds back its answer", async () => {
    const set = (rules: unknown) => call(it, "PUT", "/__test/faults", { apikey: it.secretKey, body: JSON.stringify(rules) });
    const save = (id: string) =>
      fetch(`${it.url}/rest/v1/rpc/upsert_board_atomic`, {
        method: "POST",
        headers: { apikey: it.publishableKey, authorization: `Bearer ${user.accessToken}`, "content-type": "application/json" },
        body: JSON.stringify({ p_board_id: id, p_board_name: id, p_parent_id: null, p_settings: null, p_elements: [] }),
      });
    const stored = async (id: string) => (await call(it, "GET", `/rest/v1/boards?select=id&id=eq.${id}`, { token: user.accessToken })).json().length;
    const cases: { rule: Record<string, unknown>; answer: (id: string) => Promise<unknown> }[] = [
      { rule: { action: "reset" }, answer: (id) => assert.rejects(save(id)) },
      { rule: { action: "status", status: 503 }, answer: async (id) => assert.equal((await save(id)).status, 503) },
      {
        rule: { action: "delay", delayMs: 60_000 },
        answer: async (id) => {
          const held = new AbortController();
          const pending = fetch(`${it.url}/rest/v1/rpc/upsert_board_atomic`, {
            method: "POST",
            signal: held.signal,
            headers: { apikey: it.publishableKey, authorization: `Bearer ${user.accessToken}`, "content-type": "application/json" },
            body: JSON.stringify({ p_board_id: id, p_board_name: id, p_parent_id: null, p_settings: null, p_elements: [] }),
          }).catch(() => "aborted");
          // The row is there while the answer is still held back.
          for (let i = 0; i < 100 && (await stored(id)) === 0; i++) await new Promise((r) => setTimeout(r, 50));
          assert.equal(await stored(id), 1);
          held.abort();
          assert.equal(await pending, "aborted");
        },
      },
    ];
    for (const [i, { rule, answer }] of cases.entries()) {
      const id = `after-fault-${i}`;
      assert.equal((await set([{ path: "^/rest/v1/rpc/upsert_board_atomic$", after: true, times: 1, ...rule }])).status, 204);
      await answer(id);
      assert.equal(await stored(id), 1, `the write of rule ${JSON.stringify(rule)} landed`);
    }
    assert.equal((await set([{ path: "x", action: "reset", after: "yes" }])).status, 400);
    await set([]);
  });

  test("the controls need the secret key, and exist only when the settings turn them on", async () => {
    const refused = await call(it, "PUT", "/__test/faults", { body: "[]" });
    assert.equal(refused.status, 401);
    const plain = await startInstance();
    try {
      const r = await call(plain, "PUT", "/__test/faults", { apikey: plain.secretKey, body: "[]" });
      assert.equal(r.status, 404);
    } finally {
      await plain.stop();
    }
  });
});
