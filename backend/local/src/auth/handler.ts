// /auth/v1: sign-up, the password, refresh_token and pkce grants, recovery,
// logout, the user, and a stand-in for Google's consent screen.
import type pg from "pg";
import { inTransaction } from "../gateway/as-role.ts";
import { bearerOf } from "../gateway/caller.ts";
import type { AuthSettings } from "../config/settings.ts";
import { AuthError, authErrorResponse } from "./errors.ts";
import type { JwtKeys } from "../gateway/jwt.ts";
import { KeyedRateLimiter } from "./rate-limit.ts";
import { digest, newOpaqueToken, s256 } from "./tokens.ts";
import {
  createUser, isBanned, issueRefreshToken, passwordMatches, startSession, tokenResponse, userByEmail, userById, userJson,
  type UserRow,
} from "./users.ts";

export interface MailMessage {
  to: string;
  kind: "signup" | "recovery";
  link: string;
}

export interface AuthContext {
  pool: pg.Pool;
  jwt: JwtKeys;
  settings: AuthSettings;
  /** The server's own origin, http://127.0.0.1:PORT. */
  origin: () => string;
  /** Mail the local server would send; only the test hooks read it (links carry secrets). */
  outbox: MailMessage[];
  /** Test instances may pick the Google account per request (`login_hint`). */
  testHooks: boolean;
  log: (line: string) => void;
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const PKCE_CODE_LIFETIME_S = 300;

function ok(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });
}

async function readJson(req: Request): Promise<Record<string, unknown>> {
  const text = await req.text();
  if (text.trim() === "") return {};
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new AuthError(400, "bad_json", "Could not parse request body as JSON");
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new AuthError(400, "bad_json", "Could not parse request body as JSON");
  return value as Record<string, unknown>;
}

function str(body: Record<string, unknown>, key: string): string | undefined {
  const v = body[key];
  return typeof v === "string" ? v : undefined;
}

function isLoopbackCallback(url: URL): boolean {
  return url.protocol === "http:" && (url.hostname === "127.0.0.1" || url.hostname === "localhost" || url.hostname === "[::1]");
}

/** A redirect target is honoured only when allowed; otherwise the site URL is used, as GoTrue does. */
export function allowedRedirect(settings: AuthSettings, target: string | null): string {
  if (!target) return settings.siteUrl;
  let url: URL;
  try {
    url = new URL(target);
  } catch {
    return settings.siteUrl;
  }
  if (isLoopbackCallback(url) && (url.pathname === "/callback" || url.pathname.startsWith("/callback/"))) return target;
  const allowed = [settings.siteUrl, ...settings.redirectAllowList];
  for (const prefix of allowed) {
    try {
      const p = new URL(prefix);
      if (p.origin === url.origin && url.pathname.startsWith(p.pathname)) return target;
    } catch {
      continue;
    }
  }
  return settings.siteUrl;
}

function withQuery(target: string, params: Record<string, string>): string {
  const url = new URL(target);
  for (const [k, v] of Object.entries(params)) url.searchParams.set(k, v);
  return url.toString();
}

function withFragment(target: string, params: Record<string, string>): string {
  const url = new URL(target);
  url.hash = new URLSearchParams(params).toString();
  return url.toString();
}

function redirect(location: string): Response {
  return new Response(null, { status: 302, headers: { location } });
}

function validatePassword(password: string | undefined): string {
  if (!password) throw new AuthError(422, "weak_password", "Password should be at least 6 characters.", { weak_password: { reasons: ["length"] } });
  if ([...password].length < 6) {
    throw new AuthError(422, "weak_password", "Password should be at least 6 characters.", { weak_password: { reasons: ["length"] } });
  }
  // bcrypt reads only the first 72 bytes; a longer password would be partly ignored.
  if (Buffer.byteLength(password, "utf8") > 72) throw new AuthError(422, "validation_failed", "Password cannot be longer than 72 characters");
  return password;
}

export class AuthServer {
  // Keyed by the caller's address, so one caller's flood leaves others their
  // allowance; wrong passwords also by the address tried, so guesses at one
  // account from many callers run out too.
  private readonly signups: KeyedRateLimiter;
  private readonly tokens: KeyedRateLimiter;
  private readonly recoveries: KeyedRateLimiter;
  private readonly failedSignIns: KeyedRateLimiter;

  constructor(private readonly ctx: AuthContext) {
    const r = ctx.settings.rateLimits;
    this.signups = new KeyedRateLimiter(r.signupsPerHour, 3600_000);
    this.tokens = new KeyedRateLimiter(r.tokenRequestsPer5Min, 300_000);
    this.recoveries = new KeyedRateLimiter(r.recoveriesPerHour, 3600_000);
    this.failedSignIns = new KeyedRateLimiter(r.failedSignInsPerEmailPer5Min ?? 30, 300_000);
  }

  /** `client` is the caller's address as the gateway vouches for it. */
  async handle(req: Request, url: URL, path: string, client: string): Promise<Response> {
    try {
      const route = `${req.method} ${path.replace(/\/+$/, "") || "/"}`;
      switch (route) {
        case "POST /signup": return await this.signup(req, url, client);
        case "POST /token": return await this.token(req, url, client);
        case "POST /recover": return await this.recover(req, client);
        case "POST /logout": return await this.logout(req, url);
        case "GET /user": return await this.user(req);
        case "GET /authorize": return await this.authorize(url);
        case "GET /verify": return await this.verify(url);
        case "GET /health": return ok({ version: "local", name: "GoTrue", description: "Quenza's local auth server" });
        case "GET /settings": return ok({ external: { google: true, email: true }, disable_signup: false, mailer_autoconfirm: !this.ctx.settings.confirmSignup });
        default: throw new AuthError(404, "not_found", "Not found");
      }
    } catch (e) {
      if (e instanceof AuthError) return authErrorResponse(e);
      this.ctx.log(`auth: unexpected failure: ${e instanceof Error ? e.stack ?? e.message : String(e)}`);
      return authErrorResponse(new AuthError(500, "unexpected_failure", "Unexpected failure, please check server logs for more information"));
    }
  }

  private lifetime(): number {
    return this.ctx.settings.accessTokenSeconds;
  }

  private async signup(req: Request, url: URL, client: string): Promise<Response> {
    const body = await readJson(req);
    const email = str(body, "email")?.trim();
    if (!email) throw new AuthError(400, "validation_failed", "To signup, please provide your email");
    if (!EMAIL.test(email)) throw new AuthError(400, "validation_failed", "Unable to validate email address: invalid format");
    const password = validatePassword(str(body, "password"));
    if (!this.signups.take(client)) throw new AuthError(429, "over_request_rate_limit", "Request rate limit reached");
    const data = typeof body.data === "object" && body.data !== null && !Array.isArray(body.data) ? (body.data as Record<string, unknown>) : {};
    const confirm = this.ctx.settings.confirmSignup;
    return inTransaction(this.ctx.pool, async (db) => {
      if (await userByEmail(db, email)) throw new AuthError(422, "user_already_exists", "User already registered");
      const user = await createUser(db, { email, password, confirmed: !confirm, provider: "email", metadata: data });
      if (confirm) {
        const token = newOpaqueToken();
        await db.query(`UPDATE auth.users SET confirmation_token = $2 WHERE id = $1`, [user.id, digest(token)]);
        const next = allowedRedirect(this.ctx.settings, url.searchParams.get("redirect_to"));
        this.ctx.outbox.push({ to: user.email!, kind: "signup", link: `${this.ctx.origin()}/auth/v1/verify?token=${token}&type=signup&redirect_to=${encodeURIComponent(next)}` });
        return ok(await userJson(db, user));
      }
      const session = await startSession(db, user.id, "password");
      return ok(await tokenResponse(db, this.ctx.jwt, this.lifetime(), user, session));
    });
  }

  private async token(req: Request, url: URL, client: string): Promise<Response> {
    const grant = url.searchParams.get("grant_type");
    const body = await readJson(req);
    if (!this.tokens.take(client)) throw new AuthError(429, "over_request_rate_limit", "Request rate limit reached");
    switch (grant) {
      case "password": return this.passwordGrant(body);
      case "refresh_token": return this.refreshGrant(body);
      case "pkce": return this.pkceGrant(body);
      default: throw new AuthError(400, "unsupported_grant_type", "unsupported_grant_type");
    }
  }

  private async passwordGrant(body: Record<string, unknown>): Promise<Response> {
    const email = str(body, "email")?.trim();
    const password = str(body, "password");
    if (!email || !password) throw new AuthError(400, "validation_failed", "missing email or phone");
    // Past the wrong passwords one address may take, even the right one waits for the window to end.
    const tried = email.toLowerCase();
    if (this.failedSignIns.exhausted(tried)) throw new AuthError(429, "over_request_rate_limit", "Request rate limit reached");
    return inTransaction(this.ctx.pool, async (db) => {
      const user = await userByEmail(db, email);
      if (!user || !(await passwordMatches(db, user.id, password))) {
        this.failedSignIns.count(tried);
        throw new AuthError(400, "invalid_credentials", "Invalid login credentials");
      }
      if (!user.email_confirmed_at) throw new AuthError(400, "email_not_confirmed", "Email not confirmed");
      if (isBanned(user)) throw new AuthError(400, "user_banned", "User is banned");
      const session = await startSession(db, user.id, "password");
      return ok(await tokenResponse(db, this.ctx.jwt, this.lifetime(), user, session));
    });
  }

  private async refreshGrant(body: Record<string, unknown>): Promise<Response> {
    const presented = str(body, "refresh_token");
    if (!presented) throw new AuthError(400, "validation_failed", "Refresh token is required");
    const result = await inTransaction(this.ctx.pool, async (db) => {
      const r = await db.query(
        `SELECT t.id, t.token, t.user_id, t.revoked, t.session_id, s.not_after
           FROM auth.refresh_tokens t LEFT JOIN auth.sessions s ON s.id = t.session_id
          WHERE t.token = $1 FOR UPDATE OF t`,
        [digest(presented)],
      );
      const row = r.rows[0];
      if (!row) return new AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
      if (!row.session_id) return new AuthError(400, "session_not_found", "Invalid Refresh Token: Session Not Found");
      if (row.revoked) {
        // A used token presented again means a copy is in other hands: the whole session ends.
        await db.query(`UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE session_id = $1`, [row.session_id]);
        return new AuthError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
      }
      if (row.not_after && new Date(row.not_after).getTime() < Date.now()) {
        return new AuthError(400, "session_expired", "Invalid Refresh Token: Session Expired");
      }
      const user = await userById(db, row.user_id);
      if (!user) return new AuthError(400, "user_not_found", "User not found");
      if (isBanned(user)) return new AuthError(400, "user_banned", "User is banned");
      await db.query(`UPDATE auth.refresh_tokens SET revoked = true, updated_at = now() WHERE id = $1`, [row.id]);
      await db.query(`UPDATE auth.sessions SET refreshed_at = now(), updated_at = now() WHERE id = $1`, [row.session_id]);
      const next = await issueRefreshToken(db, user.id, row.session_id, row.token);
      return ok(await tokenResponse(db, this.ctx.jwt, this.lifetime(), user, { sessionId: row.session_id, refreshToken: next }));
    });
    // Refusals are answered after the commit, so a detected reuse still ends the session.
    if (result instanceof AuthError) throw result;
    return result;
  }

  private async pkceGrant(body: Record<string, unknown>): Promise<Response> {
    const code = str(body, "auth_code");
    const verifier = str(body, "code_verifier");
    if (!code || !verifier) throw new AuthError(400, "validation_failed", "invalid request: both auth code and code verifier should be non-empty");
    const result = await inTransaction(this.ctx.pool, async (db) => {
      const r = await db.query(
        `SELECT id, user_id, code_challenge, code_challenge_method, authentication_method,
                extract(epoch FROM now() - created_at) AS age
           FROM auth.flow_state WHERE auth_code = $1 FOR UPDATE`,
        [digest(code)],
      );
      const flow = r.rows[0];
      if (!flow) return new AuthError(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
      if (Number(flow.age) > PKCE_CODE_LIFETIME_S) {
        await db.query(`DELETE FROM auth.flow_state WHERE id = $1`, [flow.id]);
        return new AuthError(400, "flow_state_expired", "invalid flow state, flow state has expired");
      }
      const method = String(flow.code_challenge_method).toLowerCase();
      const expected = method === "s256" ? s256(verifier) : verifier;
      if (expected !== flow.code_challenge) {
        return new AuthError(403, "bad_code_verifier", "code challenge does not match previously saved code verifier");
      }
      await db.query(`DELETE FROM auth.flow_state WHERE id = $1`, [flow.id]);
      const user = await userById(db, flow.user_id);
      if (!user) return new AuthError(400, "user_not_found", "User not found");
      if (isBanned(user)) return new AuthError(400, "user_banned", "User is banned");
      const session = await startSession(db, user.id, flow.authentication_method);
      return ok(await tokenResponse(db, this.ctx.jwt, this.lifetime(), user, session));
    });
    if (result instanceof AuthError) throw result;
    return result;
  }

  private async recover(req: Request, client: string): Promise<Response> {
    const body = await readJson(req);
    const email = str(body, "email")?.trim();
    if (!email || !EMAIL.test(email)) throw new AuthError(400, "validation_failed", "Unable to validate email address: invalid format");
    if (!this.recoveries.take(client)) throw new AuthError(429, "over_email_send_rate_limit", "Email rate limit exceeded");
    await inTransaction(this.ctx.pool, async (db) => {
      const user = await userByEmail(db, email);
      // The answer is the same whether or not the address has an account.
      if (!user) return;
      const token = newOpaqueToken();
      await db.query(`UPDATE auth.users SET recovery_token = $2, recovery_sent_at = now() WHERE id = $1`, [user.id, digest(token)]);
      this.ctx.outbox.push({ to: user.email!, kind: "recovery", link: `${this.ctx.origin()}/auth/v1/verify?token=${token}&type=recovery` });
    });
    return ok({});
  }

  /** The caller's verified claims and live session, or the refusal GoTrue gives. */
  private async authenticated(req: Request): Promise<{ userId: string; sessionId: string }> {
    const token = bearerOf(req.headers);
    if (!token) throw new AuthError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    const v = await this.ctx.jwt.verify(token);
    if ("error" in v) throw new AuthError(403, "bad_jwt", `invalid JWT: ${v.error}`);
    const { sub, session_id } = v.claims;
    if (!sub || !session_id) throw new AuthError(403, "bad_jwt", "invalid claim: missing sub claim");
    const live = await this.ctx.pool.query(`SELECT 1 FROM auth.sessions WHERE id = $1 AND user_id = $2`, [session_id, sub]);
    if (live.rowCount === 0) throw new AuthError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    return { userId: sub, sessionId: session_id };
  }

  private async logout(req: Request, url: URL): Promise<Response> {
    const { userId, sessionId } = await this.authenticated(req);
    const scope = url.searchParams.get("scope") ?? "global";
    if (scope === "local") await this.ctx.pool.query(`DELETE FROM auth.sessions WHERE id = $1`, [sessionId]);
    else if (scope === "others") await this.ctx.pool.query(`DELETE FROM auth.sessions WHERE user_id = $1 AND id <> $2`, [userId, sessionId]);
    else await this.ctx.pool.query(`DELETE FROM auth.sessions WHERE user_id = $1`, [userId]);
    return new Response(null, { status: 204 });
  }

  private async user(req: Request): Promise<Response> {
    const { userId } = await this.authenticated(req);
    const client = await this.ctx.pool.connect();
    try {
      const user = await userById(client, userId);
      if (!user) throw new AuthError(403, "user_not_found", "User from sub claim in JWT does not exist");
      return ok(await userJson(client, user));
    } finally {
      client.release();
    }
  }

  /**
   * Stands in for the provider's consent screen: the Google account agrees
   * at once, and the browser goes back to the app's callback with a
   * single-use code. The account is the settings' one; only a test instance
   * lets the request name another (`login_hint`), since anyone who can reach
   * the port could otherwise sign in as any address.
   */
  private async authorize(url: URL): Promise<Response> {
    const provider = url.searchParams.get("provider");
    if (provider !== "google") throw new AuthError(400, "validation_failed", "Unsupported provider: provider is not enabled");
    const target = allowedRedirect(this.ctx.settings, url.searchParams.get("redirect_to"));
    const challenge = url.searchParams.get("code_challenge");
    const method = (url.searchParams.get("code_challenge_method") ?? "").toLowerCase();
    if (challenge && method !== "s256" && method !== "plain") {
      throw new AuthError(400, "validation_failed", "code challenge method not supported");
    }
    if (challenge && !/^[A-Za-z0-9._~-]{43,128}$/.test(challenge)) {
      throw new AuthError(400, "validation_failed", "code challenge has to be between 43 and 128 characters");
    }
    const refused = this.ctx.settings.googleError;
    if (refused) {
      const description: Record<string, string> = {
        access_denied: "The user denied the request",
        signup_disabled: "Signups not allowed for this instance",
        email_address_not_authorized: "Email address not authorized",
        provider_email_needs_verification: "Unverified email with google",
        user_banned: "User is banned",
      };
      const error = refused === "access_denied" ? "access_denied" : "server_error";
      return redirect(withQuery(target, { error, error_code: refused, error_description: description[refused] ?? refused }));
    }
    const hint = this.ctx.testHooks ? url.searchParams.get("login_hint") : null;
    const email = (hint ?? this.ctx.settings.googleEmail).trim().toLowerCase();
    if (!EMAIL.test(email)) throw new AuthError(400, "validation_failed", "Unable to validate email address: invalid format");
    const providerId = digest(`google:${email}`).slice(0, 21);
    return inTransaction(this.ctx.pool, async (db) => {
      let user: UserRow | undefined;
      const identity = await db.query(`SELECT user_id FROM auth.identities WHERE provider = 'google' AND provider_id = $1`, [providerId]);
      if (identity.rows[0]) user = await userById(db, identity.rows[0].user_id);
      if (!user) {
        const existing = await userByEmail(db, email);
        if (existing) {
          user = existing;
          await db.query(
            `INSERT INTO auth.identities (provider_id, user_id, identity_data, provider, last_sign_in_at) VALUES ($1, $2, $3, 'google', now())`,
            [providerId, existing.id, JSON.stringify({ sub: providerId, email, email_verified: true })],
          );
          await db.query(`UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()) WHERE id = $1`, [existing.id]);
        } else {
          user = await createUser(db, {
            email, confirmed: true, provider: "google", providerId,
            metadata: { full_name: this.ctx.settings.googleName, name: this.ctx.settings.googleName, email, email_verified: true, provider_id: providerId, sub: providerId },
          });
        }
      }
      if (isBanned(user)) return redirect(withQuery(target, { error: "access_denied", error_code: "user_banned", error_description: "User is banned" }));
      if (challenge) {
        const code = newOpaqueToken();
        await db.query(
          `INSERT INTO auth.flow_state (user_id, auth_code, code_challenge_method, code_challenge, provider_type, authentication_method, auth_code_issued_at)
           VALUES ($1, $2, $3, $4, 'google', 'oauth', now())`,
          [user.id, digest(code), method, challenge],
        );
        return redirect(withQuery(target, { code }));
      }
      const session = await startSession(db, user.id, "oauth");
      const t = await tokenResponse(db, this.ctx.jwt, this.lifetime(), user, session);
      return redirect(withFragment(target, {
        access_token: String(t.access_token), expires_at: String(t.expires_at), expires_in: String(t.expires_in),
        provider_token: "", refresh_token: String(t.refresh_token), token_type: "bearer",
      }));
    });
  }

  /** The link of a confirmation or recovery mail. */
  private async verify(url: URL): Promise<Response> {
    const token = url.searchParams.get("token") ?? "";
    const type = url.searchParams.get("type");
    const target = allowedRedirect(this.ctx.settings, url.searchParams.get("redirect_to"));
    const column = type === "signup" ? "confirmation_token" : type === "recovery" ? "recovery_token" : undefined;
    if (!column || !token) throw new AuthError(400, "validation_failed", "Verify requires a verification type");
    return inTransaction(this.ctx.pool, async (db) => {
      const r = await db.query(`SELECT id FROM auth.users WHERE ${column} = $1 AND deleted_at IS NULL FOR UPDATE`, [digest(token)]);
      if (!r.rows[0]) {
        return redirect(withFragment(target, { error: "access_denied", error_code: "otp_expired", error_description: "Email link is invalid or has expired" }));
      }
      await db.query(`UPDATE auth.users SET ${column} = NULL, email_confirmed_at = coalesce(email_confirmed_at, now()) WHERE id = $1`, [r.rows[0].id]);
      const user = (await userById(db, r.rows[0].id))!;
      const session = await startSession(db, user.id, type === "signup" ? "otp" : "recovery");
      const t = await tokenResponse(db, this.ctx.jwt, this.lifetime(), user, session);
      return redirect(withFragment(target, {
        access_token: String(t.access_token), expires_at: String(t.expires_at), expires_in: String(t.expires_in),
        refresh_token: String(t.refresh_token), token_type: "bearer", type: type!,
      }));
    });
  }
}
