// Opaque secrets the auth server hands out (refresh tokens, PKCE codes,
// mail links). Only their SHA-256 is stored, so a copy of the database
// cannot be replayed as a session.
import { createHash, randomBytes } from "node:crypto";

export function newOpaqueToken(): string {
  return randomBytes(24).toString("base64url");
}

export function digest(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

/** base64url(SHA-256(verifier)), the S256 code challenge. */
export function s256(verifier: string): string {
  return createHash("sha256").update(verifier).digest("base64url");
}
