// The object store through the AWS SDK and presigned URLs: single and
// multipart uploads, downloads with their type, and the refusals S3 gives
// for a changed path, a past expiry or a forged signature.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import http from "node:http";
import { after, before, describe, test } from "node:test";
import {
  AbortMultipartUploadCommand, CompleteMultipartUploadCommand, CopyObjectCommand, CreateMultipartUploadCommand,
  DeleteObjectCommand, GetObjectCommand, HeadObjectCommand, ListObjectsV2Command, PutObjectCommand, S3Client, UploadPartCommand,
} from "@aws-sdk/client-s3";
import { getSignedUrl } from "@aws-sdk/s3-request-presigner";
import { startInstance, type Instance } from "./helpers/instance.ts";
import { ObjectStore } from "../src/storage/store.ts";

let it: Instance;
let s3: S3Client;
let bucket: string;
const MiB = 1024 * 1024;

before(async () => {
  it = await startInstance();
  const st = it.server.settings.storage;
  bucket = st.bucket;
  s3 = new S3Client({
    endpoint: `${it.url}/storage-s3`,
    region: st.region,
    forcePathStyle: true,
    credentials: { accessKeyId: st.accessKeyId, secretAccessKey: st.secretAccessKey },
    requestChecksumCalculation: "WHEN_REQUIRED",
    responseChecksumValidation: "WHEN_REQUIRED",
  });
});
after(async () => {
  s3?.destroy();
  await it?.stop();
});

async function exists(key: string): Promise<boolean> {
  try {
    await s3.send(new HeadObjectCommand({ Bucket: bucket, Key: key }));
    return true;
  } catch {
    return false;
  }
}

function xmlField(text: string, name: string): string | undefined {
  return new RegExp(`<${name}>([^<]*)</${name}>`).exec(text)?.[1];
}

describe("presigned uploads and downloads", () => {
  test("a single PUT stores the bytes and GET answers them with the stored Content-Type", async () => {
    const key = "user-1/board-1/photo-1.png";
    const body = randomBytes(4096);
    const putUrl = await getSignedUrl(s3, new PutObjectCommand({ Bucket: bucket, Key: key, ContentType: "image/png" }), { expiresIn: 600 });
    assert.ok(putUrl.startsWith(`${it.url}/storage-s3/`));
    const put = await fetch(putUrl, { method: "PUT", body, headers: { "content-type": "image/png" } });
    assert.equal(put.status, 200, await put.clone().text());
    assert.match(put.headers.get("etag")!, /^"[0-9a-f]{32}"$/);

    const getUrl = await getSignedUrl(s3, new GetObjectCommand({ Bucket: bucket, Key: key }), { expiresIn: 600 });
    const got = await fetch(getUrl, { redirect: "manual" });
    assert.equal(got.status, 200);
    assert.equal(got.headers.get("content-type"), "image/png");
    assert.equal(got.headers.get("content-length"), "4096");
    assert.ok(Buffer.from(await got.arrayBuffer()).equals(body));
  });

  test("multipart: parts PUT through presigned URLs answer ETags; completing joins them in order", async () => {
    const key = "user-1/board-1/big-1.webp";
    const parts = [randomBytes(5 * MiB), randomBytes(5 * MiB), randomBytes(1234)];
    const created = await s3.send(new CreateMultipartUploadCommand({ Bucket: bucket, Key: key, ContentType: "image/webp" }));
    const etags: string[] = [];
    for (const [i, part] of parts.entries()) {
      const url = await getSignedUrl(s3, new UploadPartCommand({ Bucket: bucket, Key: key, UploadId: created.UploadId, PartNumber: i + 1 }), { expiresIn: 600 });
      const res = await fetch(url, { method: "PUT", body: part });
      assert.equal(res.status, 200);
      etags.push(res.headers.get("etag")!);
    }
    assert.ok(etags.every((e) => /^"[0-9a-f]{32}"$/.test(e)));
    const done = await s3.send(new CompleteMultipartUploadCommand({
      Bucket: bucket, Key: key, UploadId: created.UploadId,
      MultipartUpload: { Parts: etags.map((ETag, i) => ({ ETag, PartNumber: i + 1 })) },
    }));
    assert.match(done.ETag!, /-3"$/);
    const got = await s3.send(new GetObjectCommand({ Bucket: bucket, Key: key }));
    assert.equal(got.ContentType, "image/webp");
    assert.ok(Buffer.from(await got.Body!.transformToByteArray()).equals(Buffer.concat(parts)));
  });

  test("multipart refusals: a wrong ETag, a small middle part, an aborted upload", async () => {
    const key = "user-1/board-1/refused.png";
    const created = await s3.send(new CreateMultipartUploadCommand({ Bucket: bucket, Key: key, ContentType: "image/png" }));
    const small = await s3.send(new UploadPartCommand({ Bucket: bucket, Key: key, UploadId: created.UploadId, PartNumber: 1, Body: randomBytes(1000) }));
    const second = await s3.send(new UploadPartCommand({ Bucket: bucket, Key: key, UploadId: created.UploadId, PartNumber: 2, Body: randomBytes(1000) }));
    await assert.rejects(
      s3.send(new CompleteMultipartUploadCommand({ Bucket: bucket, Key: key, UploadId: created.UploadId, MultipartUpload: { Parts: [{ PartNumber: 1, ETag: '"0000"' }] } })),
      { name: "InvalidPart" },
    );
    await assert.rejects(
      s3.send(new CompleteMultipartUploadCommand({ Bucket: bucket, Key: key, UploadId: created.UploadId, MultipartUpload: { Parts: [{ PartNumber: 1, ETag: small.ETag }, { PartNumber: 2, ETag: second.ETag }] } })),
      { name: "EntityTooSmall" },
    );
    await s3.send(new AbortMultipartUploadCommand({ Bucket: bucket, Key: key, UploadId: created.UploadId }));
    await assert.rejects(
      s3.send(new UploadPartCommand({ Bucket: bucket, Key: key, UploadId: created.UploadId, PartNumber: 3, Body: "x" })),
      { name: "NoSuchUpload" },
    );
    assert.equal(await exists(key), false);
  });
});

describe("signature checks", () => {
  test("a changed path, a past expiry, a changed query or a changed signed header is refused with S3's XML error", async () => {
    const key = "user-2/board-2/ok.png";
    const url = await getSignedUrl(s3, new PutObjectCommand({ Bucket: bucket, Key: key, ContentType: "image/png" }), {
      expiresIn: 600,
      signableHeaders: new Set(["content-type"]),
    });
    const expired = await getSignedUrl(s3, new PutObjectCommand({ Bucket: bucket, Key: key, ContentType: "image/png" }), {
      expiresIn: 60,
      signingDate: new Date(Date.now() - 3600_000),
    });
    const longer = url.replace("X-Amz-Expires=600", "X-Amz-Expires=6000");
    const cases: [string, string, Record<string, string>, number, string][] = [
      ["changed path", url.replace("/board-2/ok.png", "/board-3/ok.png"), { "content-type": "image/png" }, 403, "SignatureDoesNotMatch"],
      ["changed bucket folder", url.replace("/user-2/", "/user-1/"), { "content-type": "image/png" }, 403, "SignatureDoesNotMatch"],
      ["past expiry", expired, { "content-type": "image/png" }, 403, "AccessDenied"],
      ["changed expiry", longer, { "content-type": "image/png" }, 403, "SignatureDoesNotMatch"],
      ["changed content type", url, { "content-type": "text/html" }, 403, "SignatureDoesNotMatch"],
      ["no signature", `${it.url}/storage-s3/${bucket}/${key}`, { "content-type": "image/png" }, 403, "AccessDenied"],
    ];
    for (const [what, target, headers, status, code] of cases) {
      const res = await fetch(target, { method: "PUT", body: "<html>", headers });
      const text = await res.text();
      assert.equal(res.status, status, `${what}: ${text}`);
      assert.equal(res.headers.get("content-type"), "application/xml");
      assert.equal(xmlField(text, "Code"), code, what);
    }
    const expiredBody = await (await fetch(expired, { method: "PUT", body: "x", headers: { "content-type": "image/png" } })).text();
    assert.equal(xmlField(expiredBody, "Message"), "Request has expired");
    assert.equal(await exists(key), false);
    assert.equal(await exists("user-2/board-3/ok.png"), false);
    assert.equal(await exists("user-1/board-2/ok.png"), false);
  });

  test("a key is stored exactly as signed: dot segments are not folded into another folder", async () => {
    const key = "user-6/board-a/../board-b/x.png";
    const url = await getSignedUrl(s3, new PutObjectCommand({ Bucket: bucket, Key: key, ContentType: "image/png" }), { expiresIn: 60 });
    // fetch folds dot segments itself; a raw request sends the path as signed.
    const u = new URL(url);
    const rawPath = url.slice(u.origin.length);
    const status = await new Promise<number>((resolve, reject) => {
      const req = http.request({ host: u.hostname, port: u.port, method: "PUT", path: rawPath, headers: { "content-type": "image/png" } }, (res) => {
        res.resume();
        resolve(res.statusCode!);
      });
      req.on("error", reject);
      req.end("x");
    });
    assert.equal(status, 200);
    assert.equal(await exists("user-6/board-b/x.png"), false);
    assert.equal(await exists(key), true);
  });

  test("a presigned GET for one object does not open another", async () => {
    await s3.send(new PutObjectCommand({ Bucket: bucket, Key: "user-3/board/a.png", Body: "A", ContentType: "image/png" }));
    await s3.send(new PutObjectCommand({ Bucket: bucket, Key: "user-3/board/b.png", Body: "B", ContentType: "image/png" }));
    const url = await getSignedUrl(s3, new GetObjectCommand({ Bucket: bucket, Key: "user-3/board/a.png" }), { expiresIn: 60 });
    assert.equal(await (await fetch(url)).text(), "A");
    const other = await fetch(url.replace("/a.png", "/b.png"));
    assert.equal(other.status, 403);
    assert.equal(xmlField(await other.text(), "Code"), "SignatureDoesNotMatch");
  });

  test("a client with the wrong secret is refused", async () => {
    const st = it.server.settings.storage;
    const wrong = new S3Client({
      endpoint: `${it.url}/storage-s3`, region: st.region, forcePathStyle: true,
      credentials: { accessKeyId: st.accessKeyId, secretAccessKey: "not-the-secret" },
    });
    await assert.rejects(wrong.send(new PutObjectCommand({ Bucket: bucket, Key: "user-4/x.png", Body: "x" })), { name: "SignatureDoesNotMatch" });
    wrong.destroy();
    assert.equal(await exists("user-4/x.png"), false);
  });
});

describe("copies", () => {
  test("a copy happens only on the store's own signed call: an unsigned or presigned copy source is refused and copies nothing", async () => {
    const source = "user-7/board-a/private.png";
    await s3.send(new PutObjectCommand({ Bucket: bucket, Key: source, Body: "PRIVATE", ContentType: "image/png" }));
    const target = (n: number) => `user-8/board-b/taken-${n}.png`;
    const presignedPut = (key: string) =>
      getSignedUrl(s3, new PutObjectCommand({ Bucket: bucket, Key: key, ContentType: "image/png" }), { expiresIn: 600, signableHeaders: new Set(["content-type"]) });
    // The copy source signed into a presigned URL: a presigned upload still never copies.
    const presignedCopy = await getSignedUrl(s3, new CopyObjectCommand({ Bucket: bucket, Key: target(2), CopySource: `${bucket}/${source}` }), {
      expiresIn: 600, unhoistableHeaders: new Set(["x-amz-copy-source"]),
    });
    assert.match(presignedCopy, /X-Amz-SignedHeaders=[^&]*x-amz-copy-source/);
    const cases: [string, string, Record<string, string>][] = [
      ["an unsigned copy source on a presigned upload", await presignedPut(target(1)), { "content-type": "image/png", "x-amz-copy-source": `${bucket}/${source}` }],
      ["a copy source signed into a presigned URL", presignedCopy, { "x-amz-copy-source": `${bucket}/${source}` }],
      ["an unsigned metadata directive on a presigned upload", await presignedPut(target(3)), { "content-type": "image/png", "x-amz-copy-source": `/${bucket}/${source}`, "x-amz-metadata-directive": "REPLACE" }],
    ];
    for (const [what, url, headers] of cases) {
      const res = await fetch(url, { method: "PUT", body: "", headers });
      const text = await res.text();
      assert.equal(res.status, 403, `${what}: ${text}`);
      assert.equal(xmlField(text, "Code"), "AccessDenied", what);
    }
    // A header-signed call with a copy source added after signing.
    const forged = new S3Client({
      endpoint: `${it.url}/storage-s3`, region: it.server.settings.storage.region, forcePathStyle: true,
      credentials: { accessKeyId: it.server.settings.storage.accessKeyId, secretAccessKey: it.server.settings.storage.secretAccessKey },
    });
    forged.middlewareStack.addRelativeTo((next: any) => async (args: any) => {
      args.request.headers["x-amz-copy-source"] = `${bucket}/${source}`;
      return next(args);
    }, { relation: "after", toMiddleware: "awsAuthMiddleware", name: "addCopySourceAfterSigning" });
    try {
      await assert.rejects(forged.send(new PutObjectCommand({ Bucket: bucket, Key: target(4), Body: "", ContentType: "image/png" })), (e: any) => {
        assert.equal(e.$metadata?.httpStatusCode, 403);
        assert.equal(e.name, "AccessDenied");
        return true;
      });
    } finally {
      forged.destroy();
    }
    for (const n of [1, 2, 3, 4]) assert.equal(await exists(target(n)), false, target(n));
    // The store's own signed copy still works.
    await s3.send(new CopyObjectCommand({ Bucket: bucket, Key: target(5), CopySource: `${bucket}/${source}` }));
    assert.equal(await (await s3.send(new GetObjectCommand({ Bucket: bucket, Key: target(5) }))).Body!.transformToString(), "PRIVATE");
  });
});

describe("server-side calls", () => {
  test("put, copy, list and delete through the SDK, with its default checksums", async () => {
    const plain = new S3Client({
      endpoint: `${it.url}/storage-s3`, region: it.server.settings.storage.region, forcePathStyle: true,
      credentials: { accessKeyId: it.server.settings.storage.accessKeyId, secretAccessKey: it.server.settings.storage.secretAccessKey },
    });
    try {
      await plain.send(new PutObjectCommand({ Bucket: bucket, Key: "user-5/board-a/pic.gif", Body: Buffer.from("GIF89a"), ContentType: "image/gif" }));
      await plain.send(new CopyObjectCommand({ Bucket: bucket, Key: "user-5/board-b/pic.gif", CopySource: `${bucket}/user-5/board-a/pic.gif` }));
      const copy = await plain.send(new GetObjectCommand({ Bucket: bucket, Key: "user-5/board-b/pic.gif" }));
      assert.equal(copy.ContentType, "image/gif");
      assert.equal(await copy.Body!.transformToString(), "GIF89a");
      const listed = await plain.send(new ListObjectsV2Command({ Bucket: bucket, Prefix: "user-5/" }));
      assert.deepEqual(listed.Contents!.map((o) => o.Key), ["user-5/board-a/pic.gif", "user-5/board-b/pic.gif"]);
      await plain.send(new DeleteObjectCommand({ Bucket: bucket, Key: "user-5/board-a/pic.gif" }));
      await assert.rejects(plain.send(new GetObjectCommand({ Bucket: bucket, Key: "user-5/board-a/pic.gif" })), { name: "NoSuchKey" });
    } finally {
      plain.destroy();
    }
  });
});

describe("multipart objects on disk", () => {
  const md5 = (b: Uint8Array) => createHash("md5").update(b).digest();

  async function completed(store: ObjectStore, key: string, parts: Buffer[]) {
    const uploadId = store.createUpload("b", key, "image/png");
    const etags: string[] = [];
    for (const [i, p] of parts.entries()) etags.push(await store.putPart("b", key, uploadId, i + 1, p));
    return store.complete("b", key, uploadId, etags.map((etag, i) => ({ partNumber: i + 1, etag })));
  }

  test("a completed upload reads back whole and in ranges across its parts, also after a restart", async () => {
    const dir = mkdtempSync(join(tmpdir(), "quenza-store-"));
    try {
      const parts = [randomBytes(5 * MiB), randomBytes(5 * MiB), randomBytes(777)];
      const whole = Buffer.concat(parts);
      const store = new ObjectStore(dir);
      const uploadId = store.createUpload("b", "k/a.png", "image/png");
      const etags: string[] = [];
      for (const [i, p] of parts.entries()) etags.push(await store.putPart("b", "k/a.png", uploadId, i + 1, p));
      // A part sent again replaces the first attempt.
      etags[1] = await store.putPart("b", "k/a.png", uploadId, 2, parts[1]);
      const meta = store.complete("b", "k/a.png", uploadId, etags.map((etag, i) => ({ partNumber: i + 1, etag })));
      assert.equal(meta.size, whole.length);
      assert.equal(meta.etag, `"${createHash("md5").update(Buffer.concat(parts.map(md5))).digest("hex")}-3"`);
      const P = 5 * MiB;
      const ranges: [number, number][] = [[0, 15], [P - 3, P + 2], [P - 1, P - 1], [P, P], [2 * P - 10, 2 * P + 776], [0, whole.length - 1], [3, 2 * P + 100]];
      for (const reopened of [store, new ObjectStore(dir)]) {
        assert.ok(reopened.read("b", "k/a.png").body.equals(whole));
        for (const [start, end] of ranges) {
          assert.ok(reopened.read("b", "k/a.png", start, end).body.equals(whole.subarray(start, end + 1)), `bytes ${start}-${end}`);
        }
        assert.deepEqual(reopened.head("b", "k/a.png"), meta);
      }
      assert.deepEqual(readdirSync(join(dir, "uploads")), [], "the upload's folder is gone");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("replacing or deleting an object leaves none of its data behind; data no object names is cleared at start", async () => {
    const dir = mkdtempSync(join(tmpdir(), "quenza-store-"));
    try {
      const store = new ObjectStore(dir);
      const dataFiles = () => readdirSync(join(dir, "objects")).filter((n) => n.endsWith(".bin")).length;
      await completed(store, "k/a.png", [randomBytes(5 * MiB), randomBytes(10)]);
      assert.equal(dataFiles(), 2);
      store.put("b", "k/a.png", Buffer.from("small"), "image/png");
      assert.equal(dataFiles(), 1);
      assert.equal(store.read("b", "k/a.png").body.toString(), "small");
      await completed(store, "k/a.png", [randomBytes(5 * MiB), randomBytes(10)]);
      assert.equal(dataFiles(), 2);
      store.delete("b", "k/a.png");
      assert.equal(dataFiles(), 0);

      store.put("b", "k/kept.png", Buffer.from("kept"), "image/png");
      writeFileSync(join(dir, "objects", "0".repeat(64) + ".cut-short.bin"), "half a write");
      const reopened = new ObjectStore(dir);
      assert.equal(dataFiles(), 1);
      assert.equal(reopened.read("b", "k/kept.png").body.toString(), "kept");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("over HTTP: a range of a multipart object spanning two parts, and the first bytes of it", async () => {
    const key = "user-6/board-1/ranged.png";
    const parts = [randomBytes(5 * MiB), randomBytes(4096)];
    const created = await s3.send(new CreateMultipartUploadCommand({ Bucket: bucket, Key: key, ContentType: "image/png" }));
    const etags: string[] = [];
    for (const [i, Body] of parts.entries()) {
      etags.push((await s3.send(new UploadPartCommand({ Bucket: bucket, Key: key, UploadId: created.UploadId, PartNumber: i + 1, Body }))).ETag!);
    }
    await s3.send(new CompleteMultipartUploadCommand({
      Bucket: bucket, Key: key, UploadId: created.UploadId, MultipartUpload: { Parts: etags.map((ETag, i) => ({ ETag, PartNumber: i + 1 })) },
    }));
    const whole = Buffer.concat(parts);
    for (const [range, start, end] of [["bytes=0-15", 0, 15], [`bytes=${5 * MiB - 8}-${5 * MiB + 7}`, 5 * MiB - 8, 5 * MiB + 7], ["bytes=-100", whole.length - 100, whole.length - 1]] as const) {
      const got = await s3.send(new GetObjectCommand({ Bucket: bucket, Key: key, Range: range }));
      assert.equal(got.ContentRange, `bytes ${start}-${end}/${whole.length}`);
      assert.ok(Buffer.from(await got.Body!.transformToByteArray()).equals(whole.subarray(start, end + 1)), range);
    }
  });
});
