// The limits on sign-in, sign-up, recovery and feedback, by attack: each
// caller is its own loopback address (127.x.y.z), as other machines' requests
// come from other addresses, and the server runs its real default limits. A
// flood from one caller, or a forwarding header it writes, must neither lock
// out anyone else nor buy it a fresh allowance.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { ClientAddresses } from "../src/gateway/client-address.ts";
import { call, startInstance, type Instance } from "./helpers/instance.ts";

let it: Instance;
const PROXY = "127.0.0.2";
const DEFAULTS = { signupsPerHour: 30, tokenRequestsPer5Min: 150, recoveriesPerHour: 30 };

before(async () => {
  it = await startInstance({ trustedProxies: [PROXY], auth: { rateLimits: DEFAULTS } });
});
after(async () => it?.stop());

const signIn = (email: string, password: string, from: string, headers: Record<string, string> = {}) =>
  call(it, "POST", "/auth/v1/token?grant_type=password", { body: JSON.stringify({ email, password }), from, headers });

async function account(email: string, password = "Correct-Horse-42"): Promise<void> {
  const r = await call(it, "POST", "/auth/v1/signup", { body: JSON.stringify({ email, password }), from: "127.0.9.1" });
  assert.equal(r.status, 200, r.text);
}

describe("the caller's address", () => {
  test("a forwarded header counts only from a named proxy, read from its end", () => {
    const addresses = new ClientAddresses([PROXY, "10.0.0.1"]);
    const cases: [string, string | undefined, string | null, string][] = [
      ["a direct caller", "127.0.0.7", null, "127.0.0.7"],
      ["a direct caller's own header", "127.0.0.7", "198.51.100.1", "127.0.0.7"],
      ["a dual-stack peer", "::ffff:127.0.0.7", "198.51.100.1", "127.0.0.7"],
      ["the proxy's client", PROXY, "198.51.100.1", "198.51.100.1"],
      ["what the client wrote before the proxy's entry", PROXY, "203.0.113.9, 198.51.100.1", "198.51.100.1"],
      ["a chain of named proxies", PROXY, "203.0.113.9, 198.51.100.1, 10.0.0.1", "198.51.100.1"],
      ["an entry that is no address", PROXY, "198.51.100.1, not-an-address", PROXY],
      ["the proxy without a header", PROXY, null, PROXY],
    ];
    for (const [what, peer, forwarded, expected] of cases) assert.equal(addresses.of(peer, forwarded), expected, what);
  });
});

describe("sign-in", () => {
  test("wrong passwords for made-up addresses from one caller leave another caller's sign-in alone", async () => {
    await account("victim@example.com");
    const statuses: number[] = [];
    for (let i = 0; i < DEFAULTS.tokenRequestsPer5Min + 1; i++) {
      statuses.push((await signIn(`made-up-${i}@example.com`, "guess", "127.0.1.1", { "x-forwarded-for": `198.51.100.${i % 250}` })).status);
    }
    assert.deepEqual(statuses.slice(-2), [400, 429], "the flooding caller is limited, whatever it forwards");
    const limited = await signIn("victim@example.com", "Correct-Horse-42", "127.0.1.1");
    assert.deepEqual([limited.status, limited.json().error_code], [429, "over_request_rate_limit"]);
    const victim = await signIn("victim@example.com", "Correct-Horse-42", "127.0.1.2");
    assert.equal(victim.status, 200, victim.text);
    assert.ok(victim.json().access_token);
  });

  test("guesses at one account from many callers run out for that account only", async () => {
    await account("guessed@example.com");
    await account("bystander@example.com");
    for (let i = 0; i < 30; i++) assert.equal((await signIn("Guessed@example.com", `guess-${i}`, `127.0.2.${i + 1}`)).status, 400);
    const refused = await signIn("guessed@example.com", "Correct-Horse-42", "127.0.2.100");
    assert.deepEqual([refused.status, refused.json().error_code], [429, "over_request_rate_limit"]);
    assert.equal((await signIn("bystander@example.com", "Correct-Horse-42", "127.0.2.100")).status, 200);
  });

  test("behind a named proxy each client it forwards has its own allowance; a client's own entry changes nothing", async () => {
    let n = 0;
    const viaProxy = (client: string) => signIn(`proxied-${++n}@example.com`, "guess", PROXY, { "x-forwarded-for": client });
    let last = 0;
    for (let i = 0; i < DEFAULTS.tokenRequestsPer5Min + 1; i++) last = (await viaProxy(`203.0.113.${i % 200}, 198.51.100.50`)).status;
    assert.equal(last, 429);
    assert.equal((await viaProxy("198.51.100.51")).status, 400, "another client behind the proxy is not limited");
  });
});

describe("sign-up and recovery", () => {
  test("one caller's sign-ups and recovery mails run out, whatever it forwards; another caller's do not", async () => {
    const cases: [string, (i: number) => string, number, string][] = [
      ["/auth/v1/signup", (i) => JSON.stringify({ email: `flood-${i}@example.com`, password: "Correct-Horse-42" }), DEFAULTS.signupsPerHour, "over_request_rate_limit"],
      ["/auth/v1/recover", () => JSON.stringify({ email: "victim@example.com" }), DEFAULTS.recoveriesPerHour, "over_email_send_rate_limit"],
    ];
    for (const [path, body, limit, code] of cases) {
      for (let i = 0; i < limit; i++) {
        const r = await call(it, "POST", path, { body: body(i), from: "127.0.3.1", headers: { "x-forwarded-for": `198.51.100.${i}` } });
        assert.equal(r.status, 200, `${path} ${i}: ${r.text}`);
      }
      const over = await call(it, "POST", path, { body: body(limit), from: "127.0.3.1", headers: { "x-forwarded-for": "192.0.2.1" } });
      assert.deepEqual([over.status, over.json().error_code], [429, code], path);
      const other = await call(it, "POST", path, { body: body(limit + 1), from: "127.0.3.2" });
      assert.equal(other.status, 200, `${path} from another caller: ${other.text}`);
    }
    // The app still learns that an address is taken.
    const taken = await call(it, "POST", "/auth/v1/signup", { body: JSON.stringify({ email: "victim@example.com", password: "Correct-Horse-42" }), from: "127.0.3.3" });
    assert.deepEqual([taken.status, taken.json().error_code], [422, "user_already_exists"]);
  });
});

describe("feedback behind a named proxy", () => {
  test("five reports an hour from each client the proxy forwards; a direct caller's forwarded header is its own claim", async () => {
    const report = JSON.stringify({ category: "bug", message: "It froze", website: "" });
    const send = (from: string, forwarded?: string) =>
      call(it, "POST", "/functions/v1/submit-feedback", { apikey: null, body: report, from, headers: forwarded ? { "x-forwarded-for": forwarded } : {} });
    for (let i = 0; i < 5; i++) assert.equal((await send(PROXY, `203.0.113.${i}, 198.51.100.70`)).status, 200);
    assert.equal((await send(PROXY, "198.51.100.70")).status, 429);
    assert.equal((await send(PROXY, "198.51.100.71")).status, 200, "another client behind the proxy");
    assert.equal((await send("127.0.6.1", "198.51.100.72")).status, 200);
    for (let i = 0; i < 4; i++) await send("127.0.6.1", `198.51.100.${80 + i}`);
    assert.equal((await send("127.0.6.1", "198.51.100.99")).status, 429, "a direct caller is its own address");
  });
});
