// A whole local backend for one test file: its own cluster, server and
// object store on free loopback ports, stopped by stop().
import { mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import WebSocket from "ws";
import { startDatabase, type Database } from "../../src/db/index.ts";
import { startServer, type LocalServer } from "../../src/server.ts";
import { defaultSettings, type SettingsOverrides } from "../../src/config/settings.ts";

export interface Instance {
  url: string;
  publishableKey: string;
  secretKey: string;
  server: LocalServer;
  db: Database;
  /** A fresh client that keeps its session in memory only. */
  client(): SupabaseClient;
  /** Signs up a new account and returns a client signed in as it. */
  user(email?: string, password?: string): Promise<{ client: SupabaseClient; id: string; email: string; password: string; accessToken: string; refreshToken: string }>;
  stop(): Promise<void>;
}

let counter = 0;

/** Options every supabase-js client in these tests needs on Node 20. */
export const nodeRealtime = { transport: WebSocket as any };

export async function startInstance(overrides: Partial<Omit<SettingsOverrides, "connectionString" | "storage">> = {}): Promise<Instance> {
  const db = await startDatabase();
  const storageDir = mkdtempSync(join(tmpdir(), "quenza-objects-"));
  let server: LocalServer;
  try {
    server = await startServer(
      defaultSettings({
        port: 0,
        log: () => undefined,
        ...overrides,
        connectionString: db.connectionString,
        storage: { dir: storageDir },
        auth: { rateLimits: { signupsPerHour: 1000, tokenRequestsPer5Min: 10000, recoveriesPerHour: 1000 }, ...overrides.auth },
      }),
    );
  } catch (e) {
    await db.stop();
    throw e;
  }
  const client = () =>
    createClient(server.url, server.publishableKey, {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      realtime: { transport: WebSocket as any },
    });
  return {
    url: server.url,
    publishableKey: server.publishableKey,
    secretKey: server.secretKey,
    server,
    db,
    client,
    async user(email = `user${++counter}.${Date.now()}@example.com`, password = "Correct-Horse-42") {
      const c = client();
      const { data, error } = await c.auth.signUp({ email, password });
      if (error || !data.session || !data.user) throw new Error(`sign-up failed: ${error?.message}`);
      return { client: c, id: data.user.id, email, password, accessToken: data.session.access_token, refreshToken: data.session.refresh_token };
    },
    async stop() {
      await server.close();
      await db.stop();
      rmSync(storageDir, { recursive: true, force: true });
    },
  };
}

/** A request sent from a given loopback address (127.x.y.z), as another machine's would arrive. */
function callFrom(from: string, url: string, method: string, headers: Record<string, string>, body?: string): Promise<{ status: number; headers: Headers; text: string }> {
  const u = new URL(url);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: u.hostname, port: u.port, path: u.pathname + u.search, method, headers, localAddress: from }, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      res.on("end", () => {
        const h = new Headers();
        for (const [k, v] of Object.entries(res.headers)) if (typeof v === "string") h.set(k, v);
        resolve({ status: res.statusCode!, headers: h, text: Buffer.concat(chunks).toString("utf8") });
      });
      res.on("error", reject);
    });
    req.on("error", reject);
    req.end(body);
  });
}

/** A raw request to the instance, with the publishable key unless told otherwise; `from` picks the loopback address it comes from. */
export async function call(
  instance: Instance,
  method: string,
  path: string,
  options: { token?: string; body?: string; headers?: Record<string, string>; apikey?: string | null; from?: string } = {},
): Promise<{ status: number; headers: Headers; text: string; json: () => any }> {
  const headers: Record<string, string> = { ...options.headers };
  if (options.apikey !== null) headers.apikey = options.apikey ?? instance.publishableKey;
  if (options.token) headers.authorization = `Bearer ${options.token}`;
  if (options.body !== undefined && !Object.keys(headers).some((h) => h.toLowerCase() === "content-type")) headers["content-type"] = "application/json";
  if (options.from) {
    const r = await callFrom(options.from, instance.url + path, method, headers, options.body);
    return { ...r, json: () => JSON.parse(r.text) };
  }
  const res = await fetch(instance.url + path, { method, headers, body: options.body, redirect: "manual" });
  const text = await res.text();
  return { status: res.status, headers: res.headers, text, json: () => JSON.parse(text) };
}
