// The auth server through supabase-js and raw requests: sign-up, sign-in,
// refresh rotation, PKCE with the Google stand-in, logout, confirmation mode
// and the refusals GoTrue gives.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { createClient } from "@supabase/supabase-js";
import { call, nodeRealtime, startInstance, type Instance } from "./helpers/instance.ts";

let it: Instance;
before(async () => {
  it = await startInstance({ auth: { siteUrl: "http://127.0.0.1:3000" }, testHooks: true });
});
after(async () => it?.stop());

function pkceClient() {
  return createClient(it.url, it.publishableKey, {
    auth: { flowType: "pkce", persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, storage: memoryStorage() },
    realtime: nodeRealtime,
  });
}

function memoryStorage() {
  const m = new Map<string, string>();
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), removeItem: (k: string) => void m.delete(k) };
}

describe("sign-up and password sign-in", () => {
  test("sign-up answers a session and makes the profile row", async () => {
    const u = await it.user();
    assert.equal(u.accessToken.split(".").length, 3);
    const { data, error } = await u.client.from("user_profiles").select("id, email").eq("id", u.id);
    assert.equal(error, null);
    assert.deepEqual(data, [{ id: u.id, email: u.email }]);
  });

  test("the access token carries the claims the database and functions read", async () => {
    const u = await it.user();
    const claims = JSON.parse(Buffer.from(u.accessToken.split(".")[1], "base64url").toString());
    assert.equal(claims.sub, u.id);
    assert.equal(claims.role, "authenticated");
    assert.equal(claims.aud, "authenticated");
    assert.equal(claims.email, u.email);
    assert.match(claims.session_id, /^[0-9a-f-]{36}$/);
    assert.equal(claims.amr[0].method, "password");
    assert.ok(claims.exp > Date.now() / 1000);
  });

  test("signing in with the right password works; wrong password or unknown account get invalid_credentials", async () => {
    const u = await it.user();
    const ok = await it.client().auth.signInWithPassword({ email: u.email, password: u.password });
    assert.equal(ok.error, null);
    assert.equal(ok.data.user?.id, u.id);
    for (const [email, password] of [[u.email, "Wrong-Password-1"], ["nobody@example.com", u.password]]) {
      const r = await call(it, "POST", "/auth/v1/token?grant_type=password", { body: JSON.stringify({ email, password }) });
      assert.equal(r.status, 400);
      assert.deepEqual(r.json(), { code: 400, error_code: "invalid_credentials", msg: "Invalid login credentials" });
    }
  });

  test("sign-up refusals: existing account, weak password, bad address, malformed JSON", async () => {
    const u = await it.user();
    const cases: [string, number, string][] = [
      [JSON.stringify({ email: u.email, password: "Another-Pass-1" }), 422, "user_already_exists"],
      [JSON.stringify({ email: "weak@example.com", password: "abc" }), 422, "weak_password"],
      [JSON.stringify({ email: "not-an-address", password: "Correct-Horse-42" }), 400, "validation_failed"],
      ['{"email": "x@example.com", "password": ', 400, "bad_json"],
    ];
    for (const [body, status, code] of cases) {
      const r = await call(it, "POST", "/auth/v1/signup", { body });
      assert.equal(r.status, status, body);
      assert.equal(r.json().error_code, code, body);
    }
    const count = await it.server.pool.query("SELECT count(*)::int AS n FROM auth.users WHERE email IN ('weak@example.com', 'not-an-address', 'x@example.com')");
    assert.equal(count.rows[0].n, 0);
  });

  test("requests without the project's key are refused by the gateway", async () => {
    const missing = await call(it, "POST", "/auth/v1/token?grant_type=password", { apikey: null, body: "{}" });
    assert.equal(missing.status, 401);
    assert.equal(missing.json().message, "No API key found in request");
    const wrong = await call(it, "POST", "/auth/v1/token?grant_type=password", { apikey: "sb_publishable_" + "x".repeat(31), body: "{}" });
    assert.equal(wrong.status, 401);
    assert.equal(wrong.json().message, "Invalid API key");
  });
});

describe("refresh tokens", () => {
  test("each refresh token works once and is replaced; a reused one is refused and ends the session", async () => {
    const u = await it.user();
    const first = await call(it, "POST", "/auth/v1/token?grant_type=refresh_token", { body: JSON.stringify({ refresh_token: u.refreshToken }) });
    assert.equal(first.status, 200);
    const next = first.json();
    assert.notEqual(next.refresh_token, u.refreshToken);
    assert.equal(typeof next.expires_in, "number");
    assert.equal(next.user.id, u.id);

    const reuse = await call(it, "POST", "/auth/v1/token?grant_type=refresh_token", { body: JSON.stringify({ refresh_token: u.refreshToken }) });
    assert.equal(reuse.status, 400);
    assert.equal(reuse.json().error_code, "refresh_token_already_used");
    // The copy in other hands and the rightful one both end with the session.
    const after = await call(it, "POST", "/auth/v1/token?grant_type=refresh_token", { body: JSON.stringify({ refresh_token: next.refresh_token }) });
    assert.equal(after.status, 400);
    assert.equal(after.json().error_code, "refresh_token_already_used");
  });

  test("supabase-js refreshes a session", async () => {
    const u = await it.user();
    const { data, error } = await u.client.auth.refreshSession();
    assert.equal(error, null);
    assert.equal(data.user?.id, u.id);
    assert.notEqual(data.session?.refresh_token, u.refreshToken);
  });

  test("an unknown refresh token is refresh_token_not_found", async () => {
    const r = await call(it, "POST", "/auth/v1/token?grant_type=refresh_token", { body: JSON.stringify({ refresh_token: "made-up" }) });
    assert.equal(r.status, 400);
    assert.equal(r.json().error_code, "refresh_token_not_found");
  });
});

describe("logout and the user endpoint", () => {
  test("logout ends the session: its refresh token and access token stop working", async () => {
    const u = await it.user();
    const me = await call(it, "GET", "/auth/v1/user", { token: u.accessToken });
    assert.equal(me.status, 200);
    assert.equal(me.json().id, u.id);
    const out = await call(it, "POST", "/auth/v1/logout", { token: u.accessToken });
    assert.equal(out.status, 204);
    const refresh = await call(it, "POST", "/auth/v1/token?grant_type=refresh_token", { body: JSON.stringify({ refresh_token: u.refreshToken }) });
    assert.equal(refresh.status, 400);
    assert.match(refresh.json().error_code, /refresh_token_not_found|session_not_found/);
    const gone = await call(it, "GET", "/auth/v1/user", { token: u.accessToken });
    assert.equal(gone.status, 403);
    assert.equal(gone.json().error_code, "session_not_found");
  });

  test("the user endpoint refuses a missing or forged token", async () => {
    const none = await call(it, "GET", "/auth/v1/user");
    assert.equal(none.status, 401);
    assert.equal(none.json().error_code, "no_authorization");
    const u = await it.user();
    const [h, p] = u.accessToken.split(".");
    const forged = await call(it, "GET", "/auth/v1/user", { token: `${h}.${p}.${"A".repeat(43)}` });
    assert.equal(forged.status, 403);
    assert.equal(forged.json().error_code, "bad_jwt");
  });

  test("recover answers the same whether or not the account exists", async () => {
    const u = await it.user();
    for (const email of [u.email, "nobody-here@example.com"]) {
      const r = await call(it, "POST", "/auth/v1/recover?redirect_to=http://127.0.0.1:3000/auth/reset", { body: JSON.stringify({ email }) });
      assert.equal(r.status, 200);
      assert.deepEqual(r.json(), {});
    }
    assert.ok(it.server.outbox.some((m) => m.kind === "recovery" && m.to === u.email));
    assert.ok(!it.server.outbox.some((m) => m.to === "nobody-here@example.com"));
  });
});

describe("Google sign-in with PKCE", () => {
  async function authorize(c: ReturnType<typeof pkceClient>, redirectTo: string, hint?: string) {
    const { data, error } = await c.auth.signInWithOAuth({ provider: "google", options: { redirectTo, skipBrowserRedirect: true, queryParams: hint ? { login_hint: hint } : undefined } });
    assert.equal(error, null);
    const res = await fetch(data.url!, { redirect: "manual" });
    assert.equal(res.status, 302);
    return new URL(res.headers.get("location")!);
  }

  test("the consent stand-in redirects to a loopback callback with a code that signs in once", async () => {
    const c = pkceClient();
    const callback = "http://127.0.0.1:45678/callback?state=abcdefghijklmnopqrstuv";
    const back = await authorize(c, callback, "pkce.person@example.com");
    assert.equal(back.origin + back.pathname, "http://127.0.0.1:45678/callback");
    assert.equal(back.searchParams.get("state"), "abcdefghijklmnopqrstuv");
    const code = back.searchParams.get("code")!;
    assert.ok(code);
    const { data, error } = await c.auth.exchangeCodeForSession(code);
    assert.equal(error, null);
    assert.equal(data.user?.email, "pkce.person@example.com");
    const claims = JSON.parse(Buffer.from(data.session!.access_token.split(".")[1], "base64url").toString());
    assert.equal(claims.amr[0].method, "oauth");

    const again = await call(it, "POST", "/auth/v1/token?grant_type=pkce", { body: JSON.stringify({ auth_code: code, code_verifier: "x".repeat(43) }) });
    assert.equal(again.status, 404);
    assert.equal(again.json().error_code, "flow_state_not_found");
  });

  test("a wrong code verifier is refused and the code stays unused", async () => {
    const c = pkceClient();
    const back = await authorize(c, "http://127.0.0.1:45678/callback?state=s", "verifier.person@example.com");
    const code = back.searchParams.get("code")!;
    const wrong = await call(it, "POST", "/auth/v1/token?grant_type=pkce", { body: JSON.stringify({ auth_code: code, code_verifier: "y".repeat(43) }) });
    assert.equal(wrong.status, 403);
    assert.equal(wrong.json().error_code, "bad_code_verifier");
    const { error } = await c.auth.exchangeCodeForSession(code);
    assert.equal(error, null);
  });

  test("a redirect outside the allow-list goes to the site URL instead", async () => {
    const back = await authorize(pkceClient(), "https://evil.example.com/callback");
    assert.equal(back.origin, "http://127.0.0.1:3000");
    assert.ok(back.searchParams.get("code"));
  });

  test("outside test instances the request cannot choose the Google account", async () => {
    const plain = await startInstance({ auth: { googleEmail: "operator@example.com" } });
    try {
      const c = createClient(plain.url, plain.publishableKey, {
        auth: { flowType: "pkce", persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, storage: memoryStorage() },
        realtime: nodeRealtime,
      });
      const { data } = await c.auth.signInWithOAuth({ provider: "google", options: { redirectTo: "http://127.0.0.1:1/callback", skipBrowserRedirect: true, queryParams: { login_hint: "victim@example.com" } } });
      const back = new URL((await fetch(data.url!, { redirect: "manual" })).headers.get("location")!);
      const session = await c.auth.exchangeCodeForSession(back.searchParams.get("code")!);
      assert.equal(session.data.user?.email, "operator@example.com");
    } finally {
      await plain.stop();
    }
  });

  test("the same Google account signs in to the same user", async () => {
    const ids = [];
    for (let i = 0; i < 2; i++) {
      const c = pkceClient();
      const back = await authorize(c, "http://127.0.0.1:1/callback", "same.google@example.com");
      const { data } = await c.auth.exchangeCodeForSession(back.searchParams.get("code")!);
      ids.push(data.user!.id);
    }
    assert.equal(ids[0], ids[1]);
  });
});

describe("settings", () => {
  test("confirmation mode answers a bare user and signs in only after the link", async () => {
    const strict = await startInstance({ auth: { confirmSignup: true } });
    try {
      const r = await call(strict, "POST", "/auth/v1/signup?redirect_to=http://127.0.0.1:3000/signin", { body: JSON.stringify({ email: "confirm@example.com", password: "Correct-Horse-42" }) });
      assert.equal(r.status, 200);
      const user = r.json();
      assert.ok(user.id && user.created_at);
      assert.equal(user.access_token, undefined);
      const early = await call(strict, "POST", "/auth/v1/token?grant_type=password", { body: JSON.stringify({ email: "confirm@example.com", password: "Correct-Horse-42" }) });
      assert.equal(early.status, 400);
      assert.equal(early.json().error_code, "email_not_confirmed");
      const link = strict.server.outbox.find((m) => m.to === "confirm@example.com")!.link;
      const verified = await fetch(link, { redirect: "manual" });
      assert.equal(verified.status, 302);
      assert.match(verified.headers.get("location")!, /^http:\/\/127\.0\.0\.1:3000\/signin#access_token=/);
      const later = await call(strict, "POST", "/auth/v1/token?grant_type=password", { body: JSON.stringify({ email: "confirm@example.com", password: "Correct-Horse-42" }) });
      assert.equal(later.status, 200);
    } finally {
      await strict.stop();
    }
  });

  test("the token rate limit answers 429 over_request_rate_limit", async () => {
    const limited = await startInstance({ auth: { rateLimits: { signupsPerHour: 100, tokenRequestsPer5Min: 2, recoveriesPerHour: 100 } } });
    try {
      const statuses = [];
      for (let i = 0; i < 3; i++) {
        statuses.push((await call(limited, "POST", "/auth/v1/token?grant_type=password", { body: JSON.stringify({ email: "a@example.com", password: "x" }) })).status);
      }
      assert.deepEqual(statuses, [400, 400, 429]);
      const r = await call(limited, "POST", "/auth/v1/token?grant_type=password", { body: JSON.stringify({ email: "a@example.com", password: "x" }) });
      assert.equal(r.json().error_code, "over_request_rate_limit");
    } finally {
      await limited.stop();
    }
  });
});
