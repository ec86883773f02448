// Access tokens as every road of the gateway checks them: a token the server
// has checked before is judged exactly as a first look at it would judge it,
// whatever happened to it or to the clock since.
import { test } from "node:test";
import assert from "node:assert/strict";
import { JwtKeys } from "../src/gateway/jwt.ts";

const SECRET = "a-secret-of-this-server-only-0123456789";
const issuer = () => "http://127.0.0.1:1/auth/v1";

test("access tokens: a token checked before gets the verdict a first check gives, as it ages, expires, or is altered", async () => {
  const clock = { now: 1_900_000_000.25 };
  const keys = new JwtKeys(SECRET, issuer, () => clock.now);
  // A server that never saw the tokens: the verdict to match.
  const firstLook = () => new JwtKeys(SECRET, issuer, () => clock.now);
  const claims = { sub: "7d3f7b7e-0000-4000-8000-000000000001", role: "authenticated", aud: "authenticated", session_id: "s-1" };
  const { token, exp } = await keys.sign(claims, 60);
  const [head, body, signature] = token.split(".");
  const otherBody = Buffer.from(JSON.stringify({ ...claims, role: "service_role", exp, iat: exp - 60 })).toString("base64url");
  const { token: foreign } = await new JwtKeys("another-server's-secret-0123456789abc", issuer, () => clock.now).sign(claims, 60);

  const steps: { name: string; token: string; at: number; valid: boolean; expired?: boolean }[] = [
    { name: "just signed", token, at: clock.now, valid: true },
    { name: "the same token again", token, at: clock.now, valid: true },
    { name: "a second before it expires", token, at: exp - 1, valid: true },
    { name: "its claims altered, the signature kept", token: `${head}.${otherBody}.${signature}`, at: exp - 1, valid: false },
    { name: "its signature altered", token: `${head}.${body}.${signature.slice(0, -2)}AA`, at: exp - 1, valid: false },
    { name: "signed by another server", token: foreign, at: exp - 1, valid: false },
    { name: "the second it expires", token, at: exp, valid: false, expired: true },
    { name: "after it expired", token, at: exp + 3600, valid: false, expired: true },
  ];
  for (const step of steps) {
    clock.now = step.at;
    const seen = await keys.verify(step.token);
    assert.deepEqual(seen, await firstLook().verify(step.token), step.name);
    assert.equal("claims" in seen, step.valid, step.name);
    if ("claims" in seen) assert.deepEqual([seen.claims.sub, seen.claims.role, seen.claims.exp], [claims.sub, "authenticated", exp], step.name);
    else assert.equal(seen.expired, step.expired ?? false, step.name);
  }
  // A caller changing the claims it was given changes nothing for the next one.
  clock.now = exp - 30;
  const again = await keys.sign(claims, 60);
  const given = await keys.verify(again.token);
  assert.ok("claims" in given);
  given.claims.role = "service_role";
  const next = await keys.verify(again.token);
  assert.ok("claims" in next && next.claims.role === "authenticated");
});
