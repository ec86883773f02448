// The local server: one port on 127.0.0.1 playing a Supabase project's
// platform (auth, REST, edge functions, realtime) and its object store,
// over a private PostgreSQL cluster.
import { existsSync } from "node:fs";
import type { IncomingMessage, Server } from "node:http";
import type { AddressInfo } from "node:net";
import { performance } from "node:perf_hooks";
import { serve } from "@hono/node-server";
import { Hono } from "hono";
import pg from "pg";
import { AuthServer, type MailMessage } from "./auth/handler.ts";
import { JwtKeys, type AccessClaims } from "./gateway/jwt.ts";
import { FunctionsRuntime } from "./functions-runtime/runtime.ts";
import { loadRoleSettings } from "./gateway/as-role.ts";
import { BodyTooLarge, json, readBody, readIncomingBody, tooLarge } from "./gateway/body.ts";
import { resolveCaller, roleOfKey, type KeySet } from "./gateway/caller.ts";
import { ClientAddresses } from "./gateway/client-address.ts";
import { FaultInjector, parseFaultRules } from "./gateway/faults.ts";
import { Catalogue } from "./rest/catalogue.ts";
import { handleRest } from "./rest/handler.ts";
import type { ServerSettings } from "./config/settings.ts";
import { STORAGE_PREFIX, StorageServer } from "./storage/handler.ts";

export interface RealtimeContext {
  connectionString: string;
  pool: pg.Pool;
  publishableKey: string;
  secretKey: string;
  verifyAccessToken(token: string): Promise<AccessClaims | null>;
}

export interface LocalServer {
  url: string;
  port: number;
  publishableKey: string;
  secretKey: string;
  settings: ServerSettings;
  pool: pg.Pool;
  faults: FaultInjector;
  outbox: MailMessage[];
  storage: StorageServer;
  close(): Promise<void>;
}

type NodeEnv = { incoming: IncomingMessage };

/** Database connections opened at the start and kept open while idle. */
const WARM_CONNECTIONS = 10;

/** Rebuilds a request with its body read under a ceiling. */
async function bounded(req: Request, limit: number): Promise<Request> {
  if (req.method === "GET" || req.method === "HEAD") return req;
  const body = await readBody(req, limit);
  return new Request(req.url, { method: req.method, headers: req.headers, body: body.byteLength ? body : undefined });
}

function gatewayRefusal(status: number, message: string, hint?: string): Response {
  return json(status, hint ? { message, hint } : { message });
}

export async function startServer(settings: ServerSettings): Promise<LocalServer> {
  // The platform's API keeps its pool of database connections open (each
  // login costs a password exchange); so does this one, from the start, so
  // that the first requests made at once do not each wait for a login.
  const pool = new pg.Pool({ connectionString: settings.connectionString, max: 40, min: WARM_CONNECTIONS });
  pool.on("error", (e) => settings.log(`database pool: ${e.message}`));
  await Promise.all(Array.from({ length: WARM_CONNECTIONS }, () => pool.connect())).then((clients) => clients.forEach((c) => c.release()));
  let origin = "";
  const jwt = new JwtKeys(settings.jwtSecret, () => `${origin}/auth/v1`);
  const keys: KeySet = { publishableKey: settings.publishableKey, secretKey: settings.secretKey, jwt };
  const catalogue = new Catalogue(pool);
  await catalogue.load();
  const outbox: MailMessage[] = [];
  const auth = new AuthServer({ pool, jwt, settings: settings.auth, origin: () => origin, outbox, testHooks: settings.testHooks, log: settings.log });
  const storage = new StorageServer(settings.storage, settings.maxObjectBytes, settings.log);
  const functionEnv = (): Record<string, string> => ({
    SUPABASE_URL: origin,
    SUPABASE_ANON_KEY: settings.publishableKey,
    SUPABASE_PUBLISHABLE_KEY: settings.publishableKey,
    SUPABASE_SERVICE_ROLE_KEY: settings.secretKey,
    SUPABASE_SECRET_KEY: settings.secretKey,
    SUPABASE_DB_URL: settings.connectionString,
    S3_ENDPOINT: `${origin}${STORAGE_PREFIX}`,
    S3_REGION: settings.storage.region,
    S3_BUCKET: settings.storage.bucket,
    S3_ACCESS_KEY_ID: settings.storage.accessKeyId,
    S3_SECRET_ACCESS_KEY: settings.storage.secretAccessKey,
    QUENZA_WEB_URL: settings.auth.siteUrl,
  });
  const functions = new FunctionsRuntime(settings.functionsDir, keys, functionEnv, settings.log);
  const faults = new FaultInjector(settings.faults);
  const roleSettings = await loadRoleSettings(pool, ["anon", "authenticated", "service_role"]);
  const restContext = { pool, catalogue, maxBodyBytes: settings.maxBodyBytes, maxRows: settings.maxRows, roleSettings, log: settings.log };

  const app = new Hono<{ Bindings: NodeEnv }>();
  const clients = new ClientAddresses(settings.trustedProxies);
  const clientOf = (c: { env: NodeEnv; req: { raw: Request } }) => clients.of(c.env.incoming.socket.remoteAddress, c.req.raw.headers.get("x-forwarded-for"));

  if (settings.logRequests) {
    // The event loop's busy share over each second that saw requests: what
    // a request waited on when its own time was short.
    let busy = performance.eventLoopUtilization();
    let seen = 0;
    setInterval(() => {
      const now = performance.eventLoopUtilization();
      if (seen > 0) settings.log(`event loop busy ${(performance.eventLoopUtilization(now, busy).utilization * 100).toFixed(0)}% over ${seen} requests`);
      busy = now;
      seen = 0;
    }, 1000).unref();
    app.use("*", async (c, next) => {
      seen++;
      const started = performance.now();
      await next();
      settings.log(`${c.req.method} ${new URL(c.req.url).pathname} ${c.res.status} ${(performance.now() - started).toFixed(1)} ms`);
    });
  }

  app.use("*", async (c, next) => {
    const verdict = faults.match(c.req.method, new URL(c.req.url).pathname);
    if (verdict.action === "none") return next();
    // An "after" rule lets the request do its work first, so a client can be
    // left not knowing that the server took its write.
    if (verdict.after) await next();
    if (verdict.action === "delay") await new Promise((r) => setTimeout(r, verdict.ms));
    else if (verdict.action === "reset") {
      c.env.incoming.socket.destroy();
      return new Response(null, { status: 500 });
    } else {
      const injected = new Response(verdict.body, { status: verdict.status, headers: { "content-type": "application/json" } });
      if (!verdict.after) return injected;
      // Cleared first, so none of the real answer's headers (its length)
      // carry over onto the injected one.
      c.res = undefined;
      c.res = injected;
      return;
    }
    if (!verdict.after) await next();
  });

  const requireKey = (req: Request, url: URL): Response | undefined => {
    const key = req.headers.get("apikey") ?? url.searchParams.get("apikey");
    if (!key) return gatewayRefusal(401, "No API key found in request", "No `apikey` request header or url param was found.");
    if (!roleOfKey(keys, key)) return gatewayRefusal(401, "Invalid API key", "Double check your Supabase `anon` or `service_role` API key.");
    return undefined;
  };

  app.all("/rest/v1/*", async (c) => {
    const req = c.req.raw;
    const url = new URL(req.url);
    const refused = requireKey(req, url);
    if (refused) return refused;
    const caller = await resolveCaller(keys, req.headers, url, { requireApiKey: true });
    if (caller.kind === "refused") {
      const body = { code: caller.expired ? "PGRST303" : "PGRST301", details: null, hint: null, message: caller.expired ? "JWT expired" : caller.reason };
      return json(401, body, { "www-authenticate": `Bearer error="invalid_token", error_description="${caller.expired ? "JWT expired" : "invalid token"}"` });
    }
    return handleRest(req, url, url.pathname.slice("/rest/v1".length), restContext, caller);
  });

  app.all("/auth/v1/*", async (c) => {
    const url = new URL(c.req.url);
    // The browser reaches /authorize and /verify by following links, without a key.
    const path = url.pathname.slice("/auth/v1".length);
    if (path !== "/authorize" && path !== "/verify") {
      const refused = requireKey(c.req.raw, url);
      if (refused) return refused;
    }
    try {
      return await auth.handle(await bounded(c.req.raw, 1024 * 1024), url, path, clientOf(c));
    } catch (e) {
      if (e instanceof BodyTooLarge) return tooLarge();
      throw e;
    }
  });

  app.all("/functions/v1/:name{[^/]+}/*", (c) => runFunction(c.req.raw, c.env.incoming, c.req.param("name"), clientOf(c)));
  app.all("/functions/v1/:name{[^/]+}", (c) => runFunction(c.req.raw, c.env.incoming, c.req.param("name"), clientOf(c)));
  async function runFunction(req: Request, incoming: IncomingMessage, name: string, client: string): Promise<Response> {
    try {
      const body = req.method === "GET" || req.method === "HEAD" ? null : await readIncomingBody(incoming, settings.maxBodyBytes);
      return await functions.handle(req, body, name, client);
    } catch (e) {
      if (e instanceof BodyTooLarge) return tooLarge();
      throw e;
    }
  }

  app.all(`${STORAGE_PREFIX}/*`, (c) => {
    const raw = c.env.incoming.url ?? "/";
    const rawPath = raw.split("?")[0];
    return storage.handle(c.req.raw, new URL(c.req.url), rawPath, (limit) => readIncomingBody(c.env.incoming, limit));
  });
  app.all(STORAGE_PREFIX, (c) => storage.handle(c.req.raw, new URL(c.req.url), STORAGE_PREFIX, (limit) => readIncomingBody(c.env.incoming, limit)));

  if (settings.testHooks) {
    // Test-only controls; they still need the secret key.
    app.use("/__test/*", async (c, next) => {
      if (c.req.header("apikey") !== settings.secretKey) return gatewayRefusal(401, "Invalid API key");
      await next();
    });
    app.put("/__test/faults", async (c) => {
      try {
        faults.set(parseFaultRules(await c.req.json()));
        return c.body(null, 204);
      } catch (e) {
        return json(400, { message: e instanceof Error ? e.message : String(e) });
      }
    });
    app.get("/__test/outbox", (c) => c.json(outbox));
    app.patch("/__test/auth", async (c) => {
      const patch = (await c.req.json()) as Partial<ServerSettings["auth"]>;
      Object.assign(settings.auth, patch);
      return c.body(null, 204);
    });
  }

  app.get("/", (c) => c.json({ name: "Quenza local backend" }));
  app.notFound(() => json(404, { message: "no Route matched with those values" }));
  app.onError((e) => {
    settings.log(`server: unexpected failure: ${e.stack ?? e.message}`);
    return json(500, { message: "An unexpected error occurred" });
  });

  const server: Server = await new Promise((resolve, reject) => {
    const s = serve({ fetch: app.fetch, port: settings.port, hostname: settings.host }, () => resolve(s as Server));
    (s as Server).once("error", reject);
  });
  const port = (server.address() as AddressInfo).port;
  origin = `http://${settings.host}:${port}`;
  void functions.preload();

  let realtime: { close(): Promise<void> } | undefined;
  const realtimeModule = new URL("./realtime/index.ts", import.meta.url);
  if (existsSync(realtimeModule)) {
    const mod = await import(realtimeModule.href);
    if (typeof mod.attachRealtime === "function") {
      const ctx: RealtimeContext = {
        connectionString: settings.connectionString,
        pool,
        publishableKey: settings.publishableKey,
        secretKey: settings.secretKey,
        verifyAccessToken: async (token) => {
          const v = await jwt.verify(token);
          return "claims" in v ? v.claims : null;
        },
      };
      realtime = await mod.attachRealtime(server, ctx);
    }
  }

  let closing: Promise<void> | undefined;
  return {
    url: origin,
    port,
    publishableKey: settings.publishableKey,
    secretKey: settings.secretKey,
    settings,
    pool,
    faults,
    outbox,
    storage,
    close: () =>
      (closing ??= (async () => {
        await realtime?.close().catch((e: Error) => settings.log(`realtime close: ${e.message}`));
        await functions.close().catch((e: Error) => settings.log(`functions close: ${e.message}`));
        await new Promise<void>((resolve) => {
          server.close(() => resolve());
          server.closeAllConnections?.();
        });
        await pool.end();
      })()),
  };
}
