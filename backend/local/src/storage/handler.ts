// The S3-compatible object store on the project's origin, path style:
// /storage-s3/{bucket}/{key}. Every request carries a SigV4 signature, in the
// header (the SDK's own calls) or in the query (presigned URLs).
import { createHash, randomUUID } from "node:crypto";
import * as zlib from "node:zlib";
import { BodyTooLarge, readBody, type BodyReader } from "../gateway/body.ts";
import type { StorageSettings } from "../config/settings.ts";
import { payloadMatches, verifySigV4 } from "./sigv4.ts";
import { ObjectStore, StoreError, type ObjectMeta } from "./store.ts";

export const STORAGE_PREFIX = "/storage-s3";

function xmlEscape(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&apos;");
}

function xmlUnescape(s: string): string {
  return s.replace(/&quot;/g, '"').replace(/&apos;/g, "'").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&#34;/g, '"').replace(/&amp;/g, "&");
}

function xml(status: number, body: string, headers: Record<string, string> = {}): Response {
  return new Response(`<?xml version="1.0" encoding="UTF-8"?>\n${body}`, {
    status,
    headers: { "content-type": "application/xml", "x-amz-request-id": randomUUID(), ...headers },
  });
}

export function s3Error(status: number, code: string, message: string, resource: string, extra: Record<string, string> = {}): Response {
  const fields = Object.entries(extra).map(([k, v]) => `<${k}>${xmlEscape(v)}</${k}>`).join("");
  return xml(status, `<Error><Code>${code}</Code><Message>${xmlEscape(message)}</Message>${fields}<Resource>${xmlEscape(resource)}</Resource><RequestId>${randomUUID()}</RequestId></Error>`);
}

/** Undoes `aws-chunked` transfer encoding (`size[;chunk-signature=…]\r\ndata\r\n…0\r\ntrailers`). */
function decodeAwsChunked(body: Uint8Array): { data: Buffer; trailers: Map<string, string> } {
  const buf = Buffer.from(body);
  const out: Buffer[] = [];
  const trailers = new Map<string, string>();
  let at = 0;
  for (;;) {
    const eol = buf.indexOf("\r\n", at);
    if (eol < 0) throw new StoreError(400, "IncompleteBody", "The request body terminated unexpectedly");
    const size = parseInt(buf.subarray(at, eol).toString("latin1").split(";")[0], 16);
    if (!Number.isFinite(size)) throw new StoreError(400, "IncompleteBody", "The request body terminated unexpectedly");
    at = eol + 2;
    if (size === 0) break;
    out.push(buf.subarray(at, at + size));
    at += size + 2;
  }
  for (const line of buf.subarray(at).toString("latin1").split("\r\n")) {
    const colon = line.indexOf(":");
    if (colon > 0) trailers.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
  }
  return { data: Buffer.concat(out), trailers };
}

function crc32Base64(data: Uint8Array): string {
  const value = (zlib as unknown as { crc32(d: Uint8Array): number }).crc32(data) >>> 0;
  const b = Buffer.alloc(4);
  b.writeUInt32BE(value);
  return b.toString("base64");
}

function checkDigests(req: Request, url: URL, data: Uint8Array, trailers: Map<string, string>): void {
  const md5 = req.headers.get("content-md5");
  if (md5 && createHash("md5").update(data).digest("base64") !== md5) {
    throw new StoreError(400, "BadDigest", "The Content-MD5 you specified did not match what we received.");
  }
  const crc = req.headers.get("x-amz-checksum-crc32") ?? url.searchParams.get("x-amz-checksum-crc32") ?? trailers.get("x-amz-checksum-crc32");
  if (crc && typeof (zlib as { crc32?: unknown }).crc32 === "function" && crc32Base64(data) !== crc) {
    throw new StoreError(400, "BadDigest", "The CRC32 you specified did not match the calculated checksum.");
  }
}

function objectHeaders(meta: ObjectMeta): Record<string, string> {
  return { "content-type": meta.contentType, etag: meta.etag, "last-modified": meta.lastModified, "accept-ranges": "bytes" };
}

export class StorageServer {
  readonly store: ObjectStore;

  constructor(private readonly settings: StorageSettings, private readonly maxObjectBytes: number, private readonly log: (line: string) => void) {
    this.store = new ObjectStore(settings.dir);
  }

  /**
   * `rawPath` is the request path exactly as it arrived, which the signature
   * covers; `readBody` reads the body (read from `req` without it), only once
   * the signature holds.
   */
  async handle(req: Request, url: URL, rawPath: string, readBodyOf: BodyReader = (limit) => readBody(req, limit)): Promise<Response> {
    const resource = rawPath.slice(STORAGE_PREFIX.length) || "/";
    try {
      const verdict = verifySigV4(req.method, rawPath, url, req.headers, this.settings);
      if (!verdict.ok) return s3Error(verdict.status, verdict.code, verdict.message, resource, verdict.extra);
      // The key is read from the path exactly as signed: no dot-segment folding.
      const rest = rawPath.slice(STORAGE_PREFIX.length).replace(/^\//, "");
      const slash = rest.indexOf("/");
      const bucket = decodeURIComponent(slash < 0 ? rest : rest.slice(0, slash));
      const key = slash < 0 ? "" : decodeURIComponent(rest.slice(slash + 1));
      if (!bucket) return xml(200, `<ListAllMyBucketsResult><Buckets><Bucket><Name>${xmlEscape(this.settings.bucket)}</Name></Bucket></Buckets></ListAllMyBucketsResult>`);
      if (bucket !== this.settings.bucket) return s3Error(404, "NoSuchBucket", "The specified bucket does not exist", resource);

      let body: Uint8Array = new Uint8Array();
      let trailers = new Map<string, string>();
      if (req.method === "PUT" || req.method === "POST") {
        body = await readBodyOf(this.maxObjectBytes + 64 * 1024);
        if (verdict.payloadHash.startsWith("STREAMING-")) ({ data: body, trailers } = decodeAwsChunked(body));
        else if (!payloadMatches(verdict.payloadHash, body)) {
          return s3Error(400, "XAmzContentSHA256Mismatch", "The provided 'x-amz-content-sha256' header does not match what was computed.", resource);
        }
        if (body.byteLength > this.maxObjectBytes) return s3Error(400, "EntityTooLarge", "Your proposed upload exceeds the maximum allowed size", resource);
        checkDigests(req, url, body, trailers);
      }
      return await this.dispatch(req, url, bucket, key, body, verdict.presigned);
    } catch (e) {
      if (e instanceof BodyTooLarge) return s3Error(400, "EntityTooLarge", "Your proposed upload exceeds the maximum allowed size", resource);
      if (e instanceof URIError) return s3Error(400, "InvalidURI", "Couldn't parse the specified URI.", resource);
      if (e instanceof StoreError) return s3Error(e.status, e.code, e.message, resource);
      this.log(`storage: unexpected failure: ${e instanceof Error ? e.stack ?? e.message : String(e)}`);
      return s3Error(500, "InternalError", "We encountered an internal error. Please try again.", resource);
    }
  }

  private async dispatch(req: Request, url: URL, bucket: string, key: string, body: Uint8Array, presigned: boolean): Promise<Response> {
    const q = url.searchParams;
    const contentType = req.headers.get("content-type") ?? "binary/octet-stream";
    if (!key) {
      if (req.method === "GET" && q.get("list-type") === "2") return this.listV2(bucket, q);
      if (req.method === "HEAD" || req.method === "PUT") return new Response(null, { status: 200 });
      if (req.method === "POST" && q.has("delete")) return this.deleteMany(bucket, body);
      return s3Error(405, "MethodNotAllowed", "The specified method is not allowed against this resource.", `/${bucket}`);
    }
    switch (req.method) {
      case "PUT": {
        const copySource = req.headers.get("x-amz-copy-source");
        if (q.has("uploadId")) {
          const partNumber = Number(q.get("partNumber"));
          if (!Number.isInteger(partNumber) || partNumber < 1 || partNumber > 10000) {
            throw new StoreError(400, "InvalidArgument", "Part number must be an integer between 1 and 10000, inclusive");
          }
          const etag = await this.store.putPart(bucket, key, q.get("uploadId")!, partNumber, body);
          return new Response(null, { status: 200, headers: { etag } });
        }
        if (copySource) {
          // A presigned URL hands one upload of one object to whoever holds it;
          // reading another object into it needs the store's own signed call.
          if (presigned) throw new StoreError(403, "AccessDenied", "A presigned upload cannot copy an object");
          return this.copy(req, bucket, key, copySource);
        }
        const meta = this.store.put(bucket, key, body, contentType);
        return new Response(null, { status: 200, headers: { etag: meta.etag } });
      }
      case "POST": {
        if (q.has("uploads")) {
          const uploadId = this.store.createUpload(bucket, key, contentType);
          return xml(200, `<InitiateMultipartUploadResult><Bucket>${xmlEscape(bucket)}</Bucket><Key>${xmlEscape(key)}</Key><UploadId>${uploadId}</UploadId></InitiateMultipartUploadResult>`);
        }
        if (q.has("uploadId")) {
          const text = Buffer.from(body).toString("utf8");
          const parts = [...text.matchAll(/<Part>([\s\S]*?)<\/Part>/g)].map((m) => ({
            partNumber: Number(/<PartNumber>\s*(\d+)\s*<\/PartNumber>/.exec(m[1])?.[1]),
            etag: xmlUnescape(/<ETag>([\s\S]*?)<\/ETag>/.exec(m[1])?.[1] ?? "").trim(),
          }));
          if (!/<CompleteMultipartUpload[\s>]/.test(text) || parts.some((p) => !Number.isInteger(p.partNumber) || !p.etag)) {
            throw new StoreError(400, "MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema.");
          }
          const meta = this.store.complete(bucket, key, q.get("uploadId")!, parts);
          return xml(200, `<CompleteMultipartUploadResult><Location>${xmlEscape(url.origin + url.pathname)}</Location><Bucket>${xmlEscape(bucket)}</Bucket><Key>${xmlEscape(key)}</Key><ETag>${xmlEscape(meta.etag)}</ETag></CompleteMultipartUploadResult>`);
        }
        return s3Error(405, "MethodNotAllowed", "The specified method is not allowed against this resource.", `/${bucket}/${key}`);
      }
      case "DELETE":
        if (q.has("uploadId")) this.store.abort(bucket, key, q.get("uploadId")!);
        else this.store.delete(bucket, key);
        return new Response(null, { status: 204 });
      case "GET":
      case "HEAD":
        return this.get(req, url, bucket, key);
      default:
        return s3Error(405, "MethodNotAllowed", "The specified method is not allowed against this resource.", `/${bucket}/${key}`);
    }
  }

  private get(req: Request, url: URL, bucket: string, key: string): Response {
    const meta = this.store.head(bucket, key);
    if (!meta) {
      if (req.method === "HEAD") return new Response(null, { status: 404 });
      throw new StoreError(404, "NoSuchKey", "The specified key does not exist.");
    }
    const headers = objectHeaders(meta);
    const overrideType = url.searchParams.get("response-content-type");
    if (overrideType) headers["content-type"] = overrideType;
    const disposition = url.searchParams.get("response-content-disposition");
    if (disposition) headers["content-disposition"] = disposition;
    if (req.method === "HEAD") return new Response(null, { status: 200, headers: { ...headers, "content-length": String(meta.size) } });
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.get("range") ?? "");
    if (range && (range[1] || range[2])) {
      let start = range[1] ? Number(range[1]) : Math.max(0, meta.size - Number(range[2]));
      let end = range[1] && range[2] ? Math.min(Number(range[2]), meta.size - 1) : meta.size - 1;
      if (start >= meta.size || start > end) {
        return s3Error(416, "InvalidRange", "The requested range is not satisfiable", `/${bucket}/${key}`, { RangeRequested: req.headers.get("range")! });
      }
      // Only the asked-for bytes are read: a look at an object's first bytes costs no more than those.
      const { body } = this.store.read(bucket, key, start, end);
      return new Response(body as unknown as BodyInit, {
        status: 206,
        headers: { ...headers, "content-range": `bytes ${start}-${end}/${meta.size}` },
      });
    }
    const { body } = this.store.read(bucket, key);
    return new Response(body as unknown as BodyInit, { status: 200, headers });
  }

  private copy(req: Request, bucket: string, key: string, copySource: string): Response {
    const source = decodeURIComponent(copySource.split("?")[0]).replace(/^\//, "");
    const slash = source.indexOf("/");
    const srcBucket = source.slice(0, slash);
    const srcKey = source.slice(slash + 1);
    if (slash < 0 || srcBucket !== this.settings.bucket) throw new StoreError(404, "NoSuchBucket", "The specified bucket does not exist");
    const { meta, body } = this.store.read(srcBucket, srcKey);
    const replace = (req.headers.get("x-amz-metadata-directive") ?? "COPY").toUpperCase() === "REPLACE";
    const copied = this.store.put(bucket, key, body, replace ? req.headers.get("content-type") ?? meta.contentType : meta.contentType);
    return xml(200, `<CopyObjectResult><LastModified>${new Date().toISOString()}</LastModified><ETag>${xmlEscape(copied.etag)}</ETag></CopyObjectResult>`);
  }

  private listV2(bucket: string, q: URLSearchParams): Response {
    const prefix = q.get("prefix") ?? "";
    const max = Math.min(Number(q.get("max-keys") ?? 1000) || 1000, 1000);
    const after = q.get("continuation-token") ?? q.get("start-after") ?? "";
    const all = this.store.list(bucket, prefix).filter((m) => m.key > after);
    const page = all.slice(0, max);
    const truncated = all.length > page.length;
    const contents = page
      .map((m) => `<Contents><Key>${xmlEscape(m.key)}</Key><LastModified>${new Date(m.lastModified).toISOString()}</LastModified><ETag>${xmlEscape(m.etag)}</ETag><Size>${m.size}</Size><StorageClass>STANDARD</StorageClass></Contents>`)
      .join("");
    const next = truncated ? `<NextContinuationToken>${xmlEscape(page[page.length - 1].key)}</NextContinuationToken>` : "";
    return xml(200, `<ListBucketResult><Name>${xmlEscape(bucket)}</Name><Prefix>${xmlEscape(prefix)}</Prefix><KeyCount>${page.length}</KeyCount><MaxKeys>${max}</MaxKeys><IsTruncated>${truncated}</IsTruncated>${contents}${next}</ListBucketResult>`);
  }

  private deleteMany(bucket: string, body: Uint8Array): Response {
    const text = Buffer.from(body).toString("utf8");
    const keys = [...text.matchAll(/<Key>([\s\S]*?)<\/Key>/g)].map((m) => xmlUnescape(m[1]));
    for (const k of keys) this.store.delete(bucket, k);
    return xml(200, `<DeleteResult>${keys.map((k) => `<Deleted><Key>${xmlEscape(k)}</Key></Deleted>`).join("")}</DeleteResult>`);
  }
}
