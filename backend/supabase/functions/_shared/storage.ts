// The object store (S3-compatible, path style) and presigned URLs for it.
import {
  AbortMultipartUploadCommand,
  CompleteMultipartUploadCommand,
  CopyObjectCommand,
  CreateMultipartUploadCommand,
  DeleteObjectCommand,
  GetObjectCommand,
  HeadObjectCommand,
  PutObjectCommand,
  S3Client,
  UploadPartCommand,
} from "@aws-sdk/client-s3";
import { getSignedUrl } from "@aws-sdk/s3-request-presigner";
import { requireEnv, env } from "./env.ts";
import { hmac } from "@noble/hashes/hmac.js";
import { sha256 } from "@noble/hashes/sha2.js";

let cached: { key: string; client: S3Client } | null = null;

export function bucket(): string {
  return requireEnv("S3_BUCKET");
}

export function s3(): S3Client {
  const endpoint = requireEnv("S3_ENDPOINT");
  const key = `${endpoint}|${env("S3_REGION")}|${requireEnv("S3_ACCESS_KEY_ID")}`;
  if (cached?.key === key) return cached.client;
  const client = new S3Client({
    endpoint,
    region: env("S3_REGION") ?? "us-east-1",
    forcePathStyle: true,
    // Presigned URLs must not fix a checksum of a body they have not seen.
    requestChecksumCalculation: "WHEN_REQUIRED",
    responseChecksumValidation: "WHEN_REQUIRED",
    credentials: { accessKeyId: requireEnv("S3_ACCESS_KEY_ID"), secretAccessKey: requireEnv("S3_SECRET_ACCESS_KEY") },
  });
  cached = { key, client };
  return client;
}

/** Uploads below this size go in one PUT; larger ones in parts. */
export const SINGLE_UPLOAD_LIMIT = 8 * 1024 * 1024;
export const PART_SIZE = 5 * 1024 * 1024;

export function partSizes(size: number): number[] {
  const sizes: number[] = [];
  for (let left = size; left > 0; left -= PART_SIZE) sizes.push(Math.min(PART_SIZE, left));
  return sizes;
}

export function presignGet(path: string, seconds: number): Promise<string> {
  return getSignedUrl(s3(), new GetObjectCommand({ Bucket: bucket(), Key: path }), { expiresIn: seconds });
}

const utf8 = new TextEncoder();
// Worked out on the function's own thread: Web Crypto answers each digest
// through a promise run on a shared pool of threads, and a batch of a board's
// pictures asks for dozens of them, each waiting its turn for microseconds.
const hmacSha256Of = (key: Uint8Array, data: Uint8Array) => hmac(sha256, key, data);
const hexOf = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
/** RFC 3986 encoding, as SigV4 wants it (unreserved characters only left as they are). */
const sigv4Encode = (text: string) => encodeURIComponent(text).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);

// The day's signing key (it depends only on the secret, the day and the region).
let signingKey: { scope: string; key: Uint8Array } | null = null;

function keyFor(secret: string, day: string, region: string): Uint8Array {
  const scope = `${secret}|${day}|${region}`;
  if (signingKey?.scope === scope) return signingKey.key;
  let key = hmacSha256Of(utf8.encode(`AWS4${secret}`), utf8.encode(day));
  for (const part of [region, "s3", "aws4_request"]) key = hmacSha256Of(key, utf8.encode(part));
  signingKey = { scope, key };
  return key;
}

/**
 * A presigned address of `path` for `method` (with the media type signed, for
 * a PUT), the same address the SDK's presigner gives (path style, unsigned
 * payload), made here: the SDK takes about 2 ms of the function's time for
 * each one, and a batch of a board's pictures asks for many.
 */
function presign(method: "GET" | "PUT", path: string, seconds: number, contentType: string | null, now: Date): string {
  const endpoint = new URL(requireEnv("S3_ENDPOINT"));
  const region = env("S3_REGION") ?? "us-east-1";
  const keyId = requireEnv("S3_ACCESS_KEY_ID");
  const amzDate = now.toISOString().replace(/[-:]/g, "").replace(/\.\d{3}/, "");
  const day = amzDate.slice(0, 8);
  const scope = `${day}/${region}/s3/aws4_request`;
  const prefix = endpoint.pathname.replace(/\/+$/, "");
  const uri = `${prefix}/${[bucket(), ...path.split("/")].map(sigv4Encode).join("/")}`;
  const signedHeaders = contentType === null ? "host" : "content-type;host";
  const query: [string, string][] = [
    ["X-Amz-Algorithm", "AWS4-HMAC-SHA256"],
    ["X-Amz-Content-Sha256", "UNSIGNED-PAYLOAD"],
    ["X-Amz-Credential", `${keyId}/${scope}`],
    ["X-Amz-Date", amzDate],
    ["X-Amz-Expires", String(seconds)],
    ["X-Amz-SignedHeaders", signedHeaders],
    ["x-id", method === "PUT" ? "PutObject" : "GetObject"],
  ];
  const canonicalQuery = query.map(([k, v]) => `${sigv4Encode(k)}=${sigv4Encode(v)}`).join("&");
  const headers = `${contentType === null ? "" : `content-type:${contentType.trim()}\n`}host:${endpoint.host}\n`;
  const canonical = [method, uri, canonicalQuery, headers, signedHeaders, "UNSIGNED-PAYLOAD"].join("\n");
  const digest = hexOf(sha256(utf8.encode(canonical)));
  const toSign = ["AWS4-HMAC-SHA256", amzDate, scope, digest].join("\n");
  const signature = hexOf(hmacSha256Of(keyFor(requireEnv("S3_SECRET_ACCESS_KEY"), day, region), utf8.encode(toSign)));
  const signed = [...query, ["X-Amz-Signature", signature]].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return `${endpoint.origin}${uri}?${signed.map(([k, v]) => `${sigv4Encode(k)}=${sigv4Encode(v)}`).join("&")}`;
}

export async function presignPut(path: string, contentType: string, seconds: number, now = new Date()): Promise<string> {
  return presign("PUT", path, seconds, contentType, now);
}

/** A presigned GET for the function's own reads (the SDK's presignGet gives the same address). */
export async function presignOwnGet(path: string, seconds: number, now = new Date()): Promise<string> {
  return presign("GET", path, seconds, null, now);
}

/** The SDK's own presigned GET, which presignOwnGet gives byte for byte. */
export function sdkPresignGet(path: string, seconds: number, now: Date): Promise<string> {
  return getSignedUrl(s3(), new GetObjectCommand({ Bucket: bucket(), Key: path }), { expiresIn: seconds, signingDate: now });
}

/** The SDK's own presigned PUT, which presignPut gives byte for byte. */
export function sdkPresignPut(path: string, contentType: string, seconds: number, now: Date): Promise<string> {
  return getSignedUrl(s3(), new PutObjectCommand({ Bucket: bucket(), Key: path, ContentType: contentType }), {
    expiresIn: seconds,
    signableHeaders: new Set(["content-type"]),
    signingDate: now,
  });
}

export async function startMultipart(path: string, contentType: string): Promise<string> {
  const out = await s3().send(new CreateMultipartUploadCommand({ Bucket: bucket(), Key: path, ContentType: contentType }));
  if (!out.UploadId) throw new Error("the store gave no upload id");
  return out.UploadId;
}

export function presignPart(path: string, uploadId: string, partNumber: number, seconds: number): Promise<string> {
  return getSignedUrl(s3(), new UploadPartCommand({ Bucket: bucket(), Key: path, UploadId: uploadId, PartNumber: partNumber }), {
    expiresIn: seconds,
  });
}

export async function completeMultipart(path: string, uploadId: string, parts: { part_number: number; etag: string }[]): Promise<void> {
  await s3().send(
    new CompleteMultipartUploadCommand({
      Bucket: bucket(),
      Key: path,
      UploadId: uploadId,
      MultipartUpload: { Parts: parts.map((p) => ({ PartNumber: p.part_number, ETag: p.etag })) },
    }),
  );
}

export async function abortMultipart(path: string, uploadId: string): Promise<void> {
  await s3().send(new AbortMultipartUploadCommand({ Bucket: bucket(), Key: path, UploadId: uploadId }));
}

/** The stored object's size and media type, or null when there is none. */
export async function head(path: string): Promise<{ size: number; contentType: string } | null> {
  try {
    const out = await s3().send(new HeadObjectCommand({ Bucket: bucket(), Key: path }));
    return { size: Number(out.ContentLength ?? 0), contentType: (out.ContentType ?? "").split(";")[0].trim() };
  } catch (e) {
    const status = (e as { $metadata?: { httpStatusCode?: number } }).$metadata?.httpStatusCode;
    if (status === 404 || (e as { name?: string }).name === "NotFound") return null;
    throw e;
  }
}

/** An object's size and its first bytes (to tell what it really is) in one request; null when there is no such object. */
export async function sizeAndFirstBytes(path: string, count: number): Promise<{ size: number; bytes: Uint8Array } | null> {
  const answer = await fetch(await presignOwnGet(path, 60), { headers: { Range: `bytes=0-${count - 1}` }, redirect: "error" });
  if (answer.status === 404) {
    await answer.body?.cancel();
    return null;
  }
  // No byte to give: the object is empty.
  if (answer.status === 416) {
    await answer.body?.cancel();
    return { size: 0, bytes: new Uint8Array(0) };
  }
  if (answer.status !== 200 && answer.status !== 206) {
    await answer.body?.cancel();
    throw Object.assign(new Error(`the store answered ${answer.status} to a read`), { $metadata: { httpStatusCode: answer.status } });
  }
  // A store that ignored the range sends all of it; only the first bytes are kept.
  const bytes = new Uint8Array(await answer.arrayBuffer());
  // "bytes 0-15/230793": the whole object's size.
  const total = /\/(\d+)$/.exec(answer.headers.get("content-range") ?? "");
  return { size: total ? Number(total[1]) : bytes.length, bytes: bytes.subarray(0, count) };
}

/** The first bytes of an object, to tell what it really is. */
export async function firstBytes(path: string, count: number): Promise<Uint8Array> {
  const out = await s3().send(new GetObjectCommand({ Bucket: bucket(), Key: path, Range: `bytes=0-${count - 1}` }));
  const body = out.Body as { transformToByteArray(): Promise<Uint8Array> } | undefined;
  return body ? body.transformToByteArray() : new Uint8Array(0);
}

export async function put(path: string, bytes: Uint8Array, contentType: string): Promise<void> {
  await s3().send(new PutObjectCommand({ Bucket: bucket(), Key: path, Body: bytes, ContentType: contentType }));
}

export async function copy(from: string, to: string): Promise<void> {
  await s3().send(new CopyObjectCommand({ Bucket: bucket(), Key: to, CopySource: `${bucket()}/${from.split("/").map(encodeURIComponent).join("/")}` }));
}

/** The media type the bytes start with, for the four raster formats accepted. */
export function sniffImageType(b: Uint8Array): string | null {
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return "image/jpeg";
  if (b.length >= 8 && b[0] === 0x89 && b[1] === 0x50 && b[2] === 0x4e && b[3] === 0x47 && b[4] === 0x0d && b[5] === 0x0a && b[6] === 0x1a && b[7] === 0x0a) return "image/png";
  if (b.length >= 6 && b[0] === 0x47 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x38 && (b[4] === 0x37 || b[4] === 0x39) && b[5] === 0x61) return "image/gif";
  if (b.length >= 12 && b[0] === 0x52 && b[1] === 0x49 && b[2] === 0x46 && b[3] === 0x46 && b[8] === 0x57 && b[9] === 0x45 && b[10] === 0x42 && b[11] === 0x50) return "image/webp";
  return null;
}

export async function remove(path: string): Promise<void> {
  await s3().send(new DeleteObjectCommand({ Bucket: bucket(), Key: path }));
}
