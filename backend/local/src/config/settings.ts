// Everything an instance of the local server is told when it starts. The
// command line (main.ts) fills it from the environment; tests build their own.
import { randomBytes } from "node:crypto";

export interface FaultRule {
  /** Regular expression matched against the request path (query excluded). */
  path: string;
  method?: string;
  /** delay: wait then answer normally; reset: drop the connection; status: answer with that status. */
  action: "delay" | "reset" | "status";
  delayMs?: number;
  status?: number;
  body?: string;
  /** How many matching requests it applies to; unlimited when absent. */
  times?: number;
  /**
   * Apply the action once the request has been handled (its writes are
   * committed) instead of before: a delay holds the answer back, a reset
   * drops the connection in place of the answer, a status replaces it.
   */
  after?: boolean;
}

export interface RateLimits {
  /** Sign-ups per hour from one address; the server as a whole takes twenty callers' worth. */
  signupsPerHour: number;
  /** Token grants per five minutes from one address (twenty callers' worth server-wide). */
  tokenRequestsPer5Min: number;
  /** Recovery mails per hour from one address (twenty callers' worth server-wide). */
  recoveriesPerHour: number;
  /** Wrong passwords per e-mail address tried, per five minutes, from everyone together (30 when absent). */
  failedSignInsPerEmailPer5Min?: number;
}

export interface AuthSettings {
  /** When true, signup answers a bare user and sign-in waits for the confirmation link. */
  confirmSignup: boolean;
  accessTokenSeconds: number;
  /** Sites a redirect may go to, besides loopback callbacks (prefix match). */
  redirectAllowList: string[];
  siteUrl: string;
  rateLimits: RateLimits;
  /** The account the Google stand-in signs in (a test instance may name another with `login_hint`). */
  googleEmail: string;
  googleName: string;
  /** When set, the Google stand-in refuses with this error instead (access_denied, signup_disabled, ...). */
  googleError?: string;
}

export interface StorageSettings {
  dir: string;
  bucket: string;
  region: string;
  accessKeyId: string;
  secretAccessKey: string;
}

export interface ServerSettings {
  host: string;
  /** 0 picks a free port. */
  port: number;
  /** Superuser connection to the private cluster. */
  connectionString: string;
  publishableKey: string;
  secretKey: string;
  jwtSecret: string;
  auth: AuthSettings;
  storage: StorageSettings;
  functionsDir: string;
  /** Largest request body the gateway accepts (bytes); object uploads have their own limit. */
  maxBodyBytes: number;
  /** Most rows one read answers, as a hosted project's API caps them. */
  maxRows: number;
  maxObjectBytes: number;
  faults: FaultRule[];
  /**
   * Addresses of reverse proxies in front of the server, whose X-Forwarded-For
   * names the client; anyone else's is ignored and the peer address counts.
   */
  trustedProxies: string[];
  /** Exposes /__test/* (faults, outbox). Never on by default. */
  testHooks: boolean;
  /** Logs each request's method, path (never its query, which may hold a key or a signature), status and time. */
  logRequests: boolean;
  log: (line: string) => void;
}

const KEY_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";

export function randomKeyBody(length: number): string {
  const bytes = randomBytes(length);
  let out = "";
  for (const b of bytes) out += KEY_ALPHABET[b % KEY_ALPHABET.length];
  return out;
}

export function newPublishableKey(): string {
  return "sb_publishable_" + randomKeyBody(31);
}

export function newSecretKey(): string {
  return "sb_secret_" + randomKeyBody(31);
}

export function newJwtSecret(): string {
  return randomBytes(48).toString("base64url");
}

export const PUBLISHABLE_KEY_PATTERN = /^sb_publishable_[A-Za-z0-9_]{31}$/;

export type SettingsOverrides = Omit<Partial<ServerSettings>, "storage" | "auth"> & {
  connectionString: string;
  storage: Partial<StorageSettings> & { dir: string };
  auth?: Partial<AuthSettings>;
};

export function defaultSettings(overrides: SettingsOverrides): ServerSettings {
  const { storage, auth, ...rest } = overrides;
  return {
    host: "127.0.0.1",
    port: 54321,
    publishableKey: newPublishableKey(),
    secretKey: newSecretKey(),
    jwtSecret: newJwtSecret(),
    functionsDir: new URL("../../../supabase/functions/", import.meta.url).pathname,
    maxBodyBytes: 8 * 1024 * 1024,
    maxRows: 1000,
    maxObjectBytes: 60 * 1024 * 1024,
    faults: [],
    trustedProxies: [],
    testHooks: false,
    logRequests: false,
    log: (line) => process.stderr.write(line + "\n"),
    ...rest,
    auth: {
      confirmSignup: false,
      accessTokenSeconds: 3600,
      redirectAllowList: [],
      siteUrl: "http://127.0.0.1:3000",
      rateLimits: { signupsPerHour: 30, tokenRequestsPer5Min: 150, recoveriesPerHour: 30 },
      googleEmail: "google.user@example.com",
      googleName: "Google User",
      ...(auth ?? {}),
    },
    storage: {
      bucket: "quenza-images",
      region: "us-east-1",
      accessKeyId: "local" + randomKeyBody(15),
      secretAccessKey: randomKeyBody(40),
      ...storage,
    },
  };
}
