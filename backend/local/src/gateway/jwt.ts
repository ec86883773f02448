// Access tokens: HS256 JWTs with the claims a Supabase project's tokens carry.
import { SignJWT, jwtVerify, errors } from "jose";

export interface AccessClaims {
  sub: string;
  role: string;
  aud: string | string[];
  exp: number;
  iat: number;
  iss?: string;
  email?: string;
  phone?: string;
  session_id?: string;
  aal?: string;
  amr?: { method: string; timestamp: number }[];
  is_anonymous?: boolean;
  app_metadata?: Record<string, unknown>;
  user_metadata?: Record<string, unknown>;
  [claim: string]: unknown;
}

/** Tokens kept verified at once; past that the cache starts again empty. */
const CACHED_TOKENS = 1000;

export class JwtKeys {
  private readonly key: Uint8Array;
  // A token's signature is checked once and its expiry at every use, as
  // PostgREST's JWT cache does: the app sends the same token with every
  // request until it refreshes it.
  private readonly verified = new Map<string, AccessClaims>();

  /** `now` is the time in seconds since the epoch (a test may set its own clock). */
  constructor(secret: string, private readonly issuer: () => string, private readonly now: () => number = () => Date.now() / 1000) {
    this.key = new TextEncoder().encode(secret);
  }

  async sign(claims: Omit<AccessClaims, "iat" | "exp" | "iss">, lifetimeSeconds: number): Promise<{ token: string; exp: number }> {
    const iat = Math.floor(this.now());
    const exp = iat + lifetimeSeconds;
    const token = await new SignJWT({ ...claims, iss: this.issuer(), iat, exp })
      .setProtectedHeader({ alg: "HS256", typ: "JWT" })
      .sign(this.key);
    return { token, exp };
  }

  /** The verified claims, or why the token is refused (for the error body). */
  async verify(token: string): Promise<{ claims: AccessClaims } | { error: string; expired: boolean }> {
    const known = this.verified.get(token);
    if (known) {
      // As jose judges it: expired once the whole second of `exp` has begun.
      if (known.exp > Math.floor(this.now())) return { claims: { ...known } };
      this.verified.delete(token);
    }
    try {
      const { payload } = await jwtVerify(token, this.key, { algorithms: ["HS256"], currentDate: new Date(this.now() * 1000) });
      if (typeof payload.role !== "string") return { error: "missing role claim", expired: false };
      const claims = payload as unknown as AccessClaims;
      // Only a token whose whole validity is its expiry is kept.
      if (typeof claims.exp === "number" && payload.nbf === undefined) {
        if (this.verified.size >= CACHED_TOKENS) this.verified.clear();
        this.verified.set(token, { ...claims });
      }
      return { claims };
    } catch (e) {
      if (e instanceof errors.JWTExpired) return { error: "token has invalid claims: token is expired", expired: true };
      return { error: "unable to parse or verify signature, token signature is invalid", expired: false };
    }
  }
}
