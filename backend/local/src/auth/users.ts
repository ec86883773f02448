// Users, sessions and refresh tokens in the auth schema, and the answers the
// auth server builds from them.
import type pg from "pg";
import type { JwtKeys } from "../gateway/jwt.ts";
import { digest, newOpaqueToken } from "./tokens.ts";

export interface UserRow {
  id: string;
  aud: string | null;
  role: string | null;
  email: string | null;
  email_confirmed_at: string | null;
  last_sign_in_at: string | null;
  raw_app_meta_data: Record<string, unknown> | null;
  raw_user_meta_data: Record<string, unknown> | null;
  banned_until: string | null;
  created_at: string;
  updated_at: string;
  confirmation_sent_at: string | null;
  is_anonymous: boolean;
}

// Timestamps as GoTrue writes them (RFC 3339 in UTC).
const USER_COLUMNS = `id, aud, role, email, to_json(email_confirmed_at) #>> '{}' AS email_confirmed_at,
  to_json(last_sign_in_at) #>> '{}' AS last_sign_in_at, raw_app_meta_data, raw_user_meta_data,
  to_json(banned_until) #>> '{}' AS banned_until, to_json(created_at) #>> '{}' AS created_at,
  to_json(updated_at) #>> '{}' AS updated_at, to_json(confirmation_sent_at) #>> '{}' AS confirmation_sent_at, is_anonymous`;

export async function userById(db: pg.ClientBase, id: string): Promise<UserRow | undefined> {
  return (await db.query(`SELECT ${USER_COLUMNS} FROM auth.users WHERE id = $1 AND deleted_at IS NULL`, [id])).rows[0];
}

export async function userByEmail(db: pg.ClientBase, email: string): Promise<UserRow | undefined> {
  return (await db.query(`SELECT ${USER_COLUMNS} FROM auth.users WHERE lower(email) = lower($1) AND deleted_at IS NULL`, [email])).rows[0];
}

export async function passwordMatches(db: pg.ClientBase, userId: string, password: string): Promise<boolean> {
  const r = await db.query(
    `SELECT encrypted_password IS NOT NULL AND encrypted_password <> '' AND encrypted_password = extensions.crypt($2, encrypted_password) AS ok
       FROM auth.users WHERE id = $1`,
    [userId, password],
  );
  return r.rows[0]?.ok === true;
}

export async function createUser(
  db: pg.ClientBase,
  fields: { email: string; password?: string; confirmed: boolean; provider: string; providerId?: string; metadata: Record<string, unknown> },
): Promise<UserRow> {
  const app = { provider: fields.provider, providers: [fields.provider] };
  const r = await db.query(
    `INSERT INTO auth.users (aud, role, email, encrypted_password, email_confirmed_at, confirmation_sent_at, raw_app_meta_data, raw_user_meta_data, created_at, updated_at)
     VALUES ('authenticated', 'authenticated', lower($1),
             CASE WHEN $2::text IS NULL THEN NULL ELSE extensions.crypt($2, extensions.gen_salt('bf', 10)) END,
             CASE WHEN $3 THEN now() END, CASE WHEN NOT $3 THEN now() END, $4, $5, now(), now())
     RETURNING id`,
    [fields.email, fields.password ?? null, fields.confirmed, JSON.stringify(app), JSON.stringify(fields.metadata)],
  );
  const id = r.rows[0].id as string;
  await db.query(
    `INSERT INTO auth.identities (provider_id, user_id, identity_data, provider, last_sign_in_at)
     VALUES ($1, $2, $3, $4, now())`,
    [fields.providerId ?? id, id, JSON.stringify({ sub: fields.providerId ?? id, email: fields.email.toLowerCase(), email_verified: fields.confirmed, ...fields.metadata }), fields.provider],
  );
  return (await userById(db, id))!;
}

export async function identitiesOf(db: pg.ClientBase, userId: string): Promise<unknown[]> {
  const r = await db.query(
    `SELECT id AS identity_id, provider_id AS id, user_id, identity_data, provider, email,
            to_json(last_sign_in_at) #>> '{}' AS last_sign_in_at, to_json(created_at) #>> '{}' AS created_at,
            to_json(updated_at) #>> '{}' AS updated_at
       FROM auth.identities WHERE user_id = $1 ORDER BY created_at`,
    [userId],
  );
  return r.rows;
}

export async function userJson(db: pg.ClientBase, user: UserRow): Promise<Record<string, unknown>> {
  return {
    id: user.id,
    aud: user.aud ?? "authenticated",
    role: user.role ?? "authenticated",
    email: user.email ?? "",
    email_confirmed_at: user.email_confirmed_at ?? undefined,
    phone: "",
    confirmation_sent_at: user.confirmation_sent_at ?? undefined,
    confirmed_at: user.email_confirmed_at ?? undefined,
    last_sign_in_at: user.last_sign_in_at ?? undefined,
    app_metadata: user.raw_app_meta_data ?? {},
    user_metadata: user.raw_user_meta_data ?? {},
    identities: await identitiesOf(db, user.id),
    created_at: user.created_at,
    updated_at: user.updated_at,
    is_anonymous: user.is_anonymous,
  };
}

export function isBanned(user: UserRow): boolean {
  return user.banned_until !== null && new Date(user.banned_until).getTime() > Date.now();
}

export interface SessionIssue {
  sessionId: string;
  refreshToken: string;
}

export async function startSession(db: pg.ClientBase, userId: string, method: string): Promise<SessionIssue> {
  const s = await db.query(
    `INSERT INTO auth.sessions (user_id, aal, refreshed_at) VALUES ($1, 'aal1', now()) RETURNING id`,
    [userId],
  );
  const sessionId = s.rows[0].id as string;
  await db.query(`INSERT INTO auth.mfa_amr_claims (session_id, authentication_method) VALUES ($1, $2)`, [sessionId, method]);
  const refreshToken = await issueRefreshToken(db, userId, sessionId, null);
  await db.query(`UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1`, [userId]);
  return { sessionId, refreshToken };
}

export async function issueRefreshToken(db: pg.ClientBase, userId: string, sessionId: string, parentDigest: string | null): Promise<string> {
  const token = newOpaqueToken();
  await db.query(
    `INSERT INTO auth.refresh_tokens (token, user_id, session_id, parent, revoked) VALUES ($1, $2, $3, $4, false)`,
    [digest(token), userId, sessionId, parentDigest],
  );
  return token;
}

export async function sessionAmr(db: pg.ClientBase, sessionId: string): Promise<{ method: string; timestamp: number }[]> {
  const r = await db.query(
    `SELECT authentication_method AS method, extract(epoch FROM created_at)::bigint AS t
       FROM auth.mfa_amr_claims WHERE session_id = $1 ORDER BY created_at DESC`,
    [sessionId],
  );
  return r.rows.map((row) => ({ method: row.method as string, timestamp: Number(row.t) }));
}

export async function tokenResponse(
  db: pg.ClientBase,
  jwt: JwtKeys,
  lifetime: number,
  user: UserRow,
  session: SessionIssue,
): Promise<Record<string, unknown>> {
  const amr = await sessionAmr(db, session.sessionId);
  const { token, exp } = await jwt.sign(
    {
      sub: user.id,
      aud: "authenticated",
      role: "authenticated",
      email: user.email ?? "",
      phone: "",
      app_metadata: user.raw_app_meta_data ?? {},
      user_metadata: user.raw_user_meta_data ?? {},
      aal: "aal1",
      amr,
      session_id: session.sessionId,
      is_anonymous: false,
    },
    lifetime,
  );
  const fresh = (await userById(db, user.id)) ?? user;
  return {
    access_token: token,
    token_type: "bearer",
    expires_in: lifetime,
    expires_at: exp,
    refresh_token: session.refreshToken,
    user: await userJson(db, fresh),
  };
}
