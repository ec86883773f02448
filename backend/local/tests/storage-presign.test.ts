// The functions' presigned PUT and GET addresses: made by their own signing code, and
// the very addresses the AWS SDK's presigner gives for the same request, on
// the local store's origin and on the storage vendor's.
import { test } from "node:test";
import assert from "node:assert/strict";
import { hmacSha256, sha256 } from "../../supabase/functions/_shared/sha256.ts";
import { presignOwnGet, presignPut, sdkPresignGet, sdkPresignPut } from "../../supabase/functions/_shared/storage.ts";

test("a presigned PUT or GET is the SDK's own address, byte for byte", async () => {
  const cases: { what: string; endpoint: string; region?: string; path: string; type: string; seconds: number; at: string }[] = [
    { what: "the local store, under its path", endpoint: "http://127.0.0.1:54321/storage-s3", path: "0b7c/board-1/3f2a.png", type: "image/png", seconds: 900, at: "2026-12-28T04:52:35.123Z" },
    { what: "the vendor's host, its default port, another region", endpoint: "https://s3.eu-central-2.wasabisys.com", region: "eu-central-2", path: "u/b/x.jpeg", type: "image/jpeg", seconds: 60, at: "2027-01-01T00:00:00.000Z" },
    { what: "a name that wants encoding", endpoint: "https://s3.wasabisys.com/", path: "u/b/a name (1)!*'é.webp", type: "image/webp", seconds: 3600, at: "2026-02-28T23:59:59.999Z" },
    { what: "a new day: a new signing key", endpoint: "https://s3.wasabisys.com", path: "u/b/y.gif", type: "image/gif", seconds: 900, at: "2026-03-01T00:00:00.000Z" },
  ];
  for (const c of cases) {
    process.env.S3_ENDPOINT = c.endpoint;
    process.env.S3_ACCESS_KEY_ID = "AKIDEXAMPLE";
    process.env.S3_SECRET_ACCESS_KEY = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
    process.env.S3_BUCKET = "quenza-images";
    if (c.region) process.env.S3_REGION = c.region;
    else delete process.env.S3_REGION;
    const at = new Date(c.at);
    assert.equal(await presignPut(c.path, c.type, c.seconds, at), await sdkPresignPut(c.path, c.type, c.seconds, at), c.what);
    assert.equal(await presignOwnGet(c.path, c.seconds, at), await sdkPresignGet(c.path, c.seconds, at), `${c.what}, a GET`);
  }
});

test("the signing code's SHA-256 and HMAC give Web Crypto's answers at every padding boundary", async () => {
  const bytes = (n: number, seed: number) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + seed * 7 + (i >> 3)) & 0xff);
  const hex = (b: ArrayBuffer | Uint8Array) => Buffer.from(b instanceof Uint8Array ? b : new Uint8Array(b)).toString("hex");
  // One block, the lengths where the length field no longer fits the last block, two and more blocks.
  for (const n of [0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4099]) {
    const data = bytes(n, n);
    assert.equal(hex(sha256(data)), hex(await crypto.subtle.digest("SHA-256", data)), `sha256 of ${n} bytes`);
  }
  assert.equal(hex(sha256(new TextEncoder().encode("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "the standard's own example");
  // Keys shorter than, as long as and longer than a block (which is hashed first).
  for (const [keyLength, dataLength] of [[4, 0], [4, 28], [32, 200], [63, 64], [64, 1], [65, 55], [131, 500]]) {
    const key = bytes(keyLength, 1);
    const data = bytes(dataLength, 2);
    const k = await crypto.subtle.importKey("raw", key, { name: "HMAC", hash: "SHA-256" }, false, ["sign"]);
    assert.equal(hex(hmacSha256(key, data)), hex(await crypto.subtle.sign("HMAC", k, data)), `hmac, ${keyLength}-byte key, ${dataLength} bytes`);
  }
  // RFC 4231, test case 2.
  assert.equal(hex(hmacSha256(new TextEncoder().encode("Jefe"), new TextEncoder().encode("what do ya want for nothing?"))),
    "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
});
