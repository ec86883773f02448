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

export class JwtKeys {
  private readonly key: Uint8Array;
  constructor(secret: string, private readonly issuer: () => string) {
    this.key = new TextEncoder().encode(secret);
  }

  async sign(claims: Omit<AccessClaims, "iat" | "exp" | "iss">, lifetimeSeconds: number): Promise<{ token: string; exp: number }> {
    const iat = Math.floor(Date.now() / 1000);
    const exp = iat + lifetimeSeconds;
    const token = await new SignJWT({ ...claims, iss: this.issuer(), iat, exp })
      .setProtectedHeader({ alg: "HS256", typ: "JWT" })
      .sign(this.key);
    return { token, exp };
  }

  /** The verified claims, or why the token is refused (for the error body). */
  async verify(token: string): Promise<{ claims: AccessClaims } | { error: string; expired: boolean }> {
    try {
      const { payload } = await jwtVerify(token, this.key, { algorithms: ["HS256"] });
      if (typeof payload.role !== "string") return { error: "missing role claim", expired: false };
      return { claims: payload as unknown as AccessClaims };
    } catch (e) {
      if (e instanceof errors.JWTExpired) return { error: "token has invalid claims: token is expired", expired: true };
      return { error: "unable to parse or verify signature, token signature is invalid", expired: false };
    }
  }
}
