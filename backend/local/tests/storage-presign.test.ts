// The functions' presigned PUT and GET addresses: made by their own signing code, and
// the very addresses the AWS SDK's presigner gives for the same request, on
// the local store's origin and on the storage vendor's.
import { test } from "node:test";
import assert from "node:assert/strict";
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
