// Who is calling: the API key picks the project, the bearer token picks the
// database role, as the hosted gateway does with publishable and secret keys.
import type { AccessClaims, JwtKeys } from "./jwt.ts";

export type Caller =
  | { kind: "ok"; role: "anon" | "authenticated" | "service_role"; claims: Record<string, unknown>; token?: string }
  | { kind: "refused"; status: number; reason: string; expired?: boolean };

export const API_ROLES = new Set(["anon", "authenticated", "service_role"]);

export interface KeySet {
  publishableKey: string;
  secretKey: string;
  jwt: JwtKeys;
}

export function bearerOf(headers: Headers): string | undefined {
  const h = headers.get("authorization");
  if (!h) return undefined;
  const m = /^Bearer\s+(\S+)\s*$/i.exec(h);
  return m ? m[1] : undefined;
}

export function apiKeyOf(headers: Headers, url: URL): string | undefined {
  return headers.get("apikey") ?? url.searchParams.get("apikey") ?? undefined;
}

/** The role a non-JWT key stands for, if it is one of this project's keys. */
export function roleOfKey(keys: KeySet, key: string): "anon" | "service_role" | undefined {
  if (key === keys.publishableKey) return "anon";
  if (key === keys.secretKey) return "service_role";
  return undefined;
}

export async function resolveCaller(keys: KeySet, headers: Headers, url: URL, opts: { requireApiKey: boolean }): Promise<Caller> {
  const apikey = apiKeyOf(headers, url);
  if (opts.requireApiKey) {
    if (!apikey) return { kind: "refused", status: 401, reason: "No API key found in request" };
    if (!roleOfKey(keys, apikey)) return { kind: "refused", status: 401, reason: "Invalid API key" };
  }
  const bearer = bearerOf(headers);
  const token = bearer ?? (apikey && roleOfKey(keys, apikey) ? apikey : undefined);
  if (!token) return { kind: "ok", role: "anon", claims: { role: "anon" } };
  const keyRole = roleOfKey(keys, token);
  if (keyRole) return { kind: "ok", role: keyRole, claims: { role: keyRole } };
  const verified = await keys.jwt.verify(token);
  if ("error" in verified) return { kind: "refused", status: 401, reason: verified.error, expired: verified.expired };
  const claims: AccessClaims = verified.claims;
  if (!API_ROLES.has(claims.role)) return { kind: "refused", status: 401, reason: `role "${claims.role}" is not allowed` };
  return { kind: "ok", role: claims.role as "anon" | "authenticated" | "service_role", claims, token };
}
