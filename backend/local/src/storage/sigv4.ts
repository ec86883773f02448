// Checks AWS Signature Version 4, both forms the SDK makes: the query of a
// presigned URL and the Authorization header of a direct call.
import { createHash, createHmac, timingSafeEqual } from "node:crypto";

export interface Credentials {
  accessKeyId: string;
  secretAccessKey: string;
  region: string;
}

export type SigV4Result =
  | { ok: true; payloadHash: string; presigned: boolean }
  | { ok: false; status: number; code: string; message: string; extra?: Record<string, string> };

const MAX_PRESIGN_SECONDS = 604800;
const MAX_SKEW_MS = 15 * 60 * 1000;

/** RFC 3986 encoding as SigV4 wants it. */
export function uriEncode(value: string, keepSlash = false): string {
  let out = "";
  for (const byte of Buffer.from(value, "utf8")) {
    const ch = String.fromCharCode(byte);
    if (/[A-Za-z0-9\-._~]/.test(ch) || (keepSlash && ch === "/")) out += ch;
    else out += "%" + byte.toString(16).toUpperCase().padStart(2, "0");
  }
  return out;
}

function sha256Hex(data: string | Uint8Array): string {
  return createHash("sha256").update(data).digest("hex");
}

function hmac(key: Buffer | string, data: string): Buffer {
  return createHmac("sha256", key).update(data).digest();
}

function signingKey(secret: string, date: string, region: string, service: string): Buffer {
  return hmac(hmac(hmac(hmac("AWS4" + secret, date), region), service), "aws4_request");
}

function parseAmzDate(value: string): number | undefined {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(value);
  if (!m) return undefined;
  return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]);
}

function canonicalQuery(params: URLSearchParams, skip: string): string {
  const pairs: [string, string][] = [];
  for (const [k, v] of params) if (k !== skip) pairs.push([uriEncode(k), uriEncode(v)]);
  pairs.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0));
  return pairs.map(([k, v]) => `${k}=${v}`).join("&");
}

function canonicalHeaders(headers: Headers, signed: string[], host: string): string | undefined {
  let out = "";
  for (const name of signed) {
    const value = name === "host" ? headers.get("host") ?? host : headers.get(name);
    if (value === null) return undefined;
    out += `${name}:${value.trim().replace(/\s+/g, " ")}\n`;
  }
  return out;
}

function same(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

const MISMATCH: SigV4Result = {
  ok: false,
  status: 403,
  code: "SignatureDoesNotMatch",
  message: "The request signature we calculated does not match the signature you provided. Check your key and signing method.",
};

/**
 * Verifies a request. `rawPath` is the path exactly as sent (still
 * percent-encoded), which is what the signature covers.
 */
export function verifySigV4(method: string, rawPath: string, url: URL, headers: Headers, creds: Credentials, now = Date.now()): SigV4Result {
  const q = url.searchParams;
  const presigned = q.has("X-Amz-Signature");
  const auth = headers.get("authorization");
  let credential: string, signedHeaders: string, signature: string, amzDate: string, payloadHash: string;
  if (presigned) {
    if (q.get("X-Amz-Algorithm") !== "AWS4-HMAC-SHA256") {
      return { ok: false, status: 400, code: "AuthorizationQueryParametersError", message: "X-Amz-Algorithm only supports \"AWS4-HMAC-SHA256\"" };
    }
    credential = q.get("X-Amz-Credential") ?? "";
    signedHeaders = q.get("X-Amz-SignedHeaders") ?? "";
    signature = q.get("X-Amz-Signature") ?? "";
    amzDate = q.get("X-Amz-Date") ?? "";
    payloadHash = q.get("X-Amz-Content-Sha256") ?? "UNSIGNED-PAYLOAD";
  } else if (auth) {
    const m = /^AWS4-HMAC-SHA256\s+Credential=([^,\s]+),\s*SignedHeaders=([^,\s]+),\s*Signature=([0-9a-f]+)\s*$/.exec(auth);
    if (!m) return { ok: false, status: 400, code: "AuthorizationHeaderMalformed", message: "The authorization header is malformed." };
    [, credential, signedHeaders, signature] = m;
    amzDate = headers.get("x-amz-date") ?? "";
    payloadHash = headers.get("x-amz-content-sha256") ?? "";
    if (!payloadHash) return { ok: false, status: 400, code: "InvalidRequest", message: "Missing required header for this request: x-amz-content-sha256" };
  } else {
    return { ok: false, status: 403, code: "AccessDenied", message: "Access Denied" };
  }

  const scope = credential.split("/");
  if (scope.length !== 5 || scope[4] !== "aws4_request" || scope[3] !== "s3") {
    return { ok: false, status: 400, code: "AuthorizationQueryParametersError", message: "Error parsing the X-Amz-Credential parameter." };
  }
  const [accessKeyId, date, region] = scope;
  if (accessKeyId !== creds.accessKeyId) {
    return { ok: false, status: 403, code: "InvalidAccessKeyId", message: "The AWS Access Key Id you provided does not exist in our records." };
  }
  if (region !== creds.region) {
    return { ok: false, status: 400, code: "AuthorizationHeaderMalformed", message: `The authorization header is malformed; the region '${region}' is wrong; expecting '${creds.region}'` };
  }
  const signedAt = parseAmzDate(amzDate);
  if (signedAt === undefined || !amzDate.startsWith(date)) {
    return { ok: false, status: 403, code: "AccessDenied", message: "X-Amz-Date must be in the ISO8601 Long Format \"yyyyMMdd'T'HHmmss'Z'\"" };
  }
  if (presigned) {
    const expires = Number(q.get("X-Amz-Expires"));
    if (!Number.isInteger(expires) || expires < 1) {
      return { ok: false, status: 400, code: "AuthorizationQueryParametersError", message: "X-Amz-Expires should be a number" };
    }
    if (expires > MAX_PRESIGN_SECONDS) {
      return { ok: false, status: 400, code: "AuthorizationQueryParametersError", message: "X-Amz-Expires must be less than a week (in seconds) that is; 604800 seconds" };
    }
    if (now > signedAt + expires * 1000) {
      return {
        ok: false, status: 403, code: "AccessDenied", message: "Request has expired",
        extra: { "X-Amz-Expires": String(expires), Expires: new Date(signedAt + expires * 1000).toISOString(), ServerTime: new Date(now).toISOString() },
      };
    }
    if (signedAt > now + MAX_SKEW_MS) return { ok: false, status: 403, code: "AccessDenied", message: "Request is not valid yet" };
  } else if (Math.abs(now - signedAt) > MAX_SKEW_MS) {
    return { ok: false, status: 403, code: "RequestTimeTooSkewed", message: "The difference between the request time and the current time is too large." };
  }

  const signed = signedHeaders.split(";");
  if (!signed.includes("host")) return MISMATCH;
  const headerBlock = canonicalHeaders(headers, signed, url.host);
  if (headerBlock === undefined) return MISMATCH;
  const canonical = [
    method,
    rawPath,
    canonicalQuery(q, presigned ? "X-Amz-Signature" : ""),
    headerBlock,
    signedHeaders,
    payloadHash,
  ].join("\n");
  const toSign = ["AWS4-HMAC-SHA256", amzDate, `${date}/${region}/s3/aws4_request`, sha256Hex(canonical)].join("\n");
  const expected = createHmac("sha256", signingKey(creds.secretAccessKey, date, region, "s3")).update(toSign).digest("hex");
  if (!same(expected, signature)) return MISMATCH;
  // An x-amz-* header changes what the request does (a copy source, a checksum,
  // a storage class), so, as S3 does, one the signer did not cover is refused
  // rather than obeyed: a presigned URL cannot be turned into another request.
  const unsigned: string[] = [];
  headers.forEach((_, name) => {
    if (name.startsWith("x-amz-") && !signed.includes(name)) unsigned.push(name);
  });
  if (unsigned.length) {
    return {
      ok: false, status: 403, code: "AccessDenied", message: "There were headers present in the request which were not signed",
      extra: { HeadersNotSigned: unsigned.join(", ") },
    };
  }
  return { ok: true, payloadHash, presigned };
}

export function payloadMatches(payloadHash: string, body: Uint8Array): boolean {
  if (!/^[0-9a-f]{64}$/.test(payloadHash)) return true;
  return sha256Hex(body) === payloadHash;
}
