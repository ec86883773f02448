// Runs the project's edge functions in this process, as Supabase's runtime
// would: each `supabase/functions/{name}/index.ts` exports its handler, reads
// its settings through `Deno.env.get`, and gets the request unchanged.
import { AsyncLocalStorage } from "node:async_hooks";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import type { KeySet } from "../gateway/caller.ts";
import { bearerOf, roleOfKey } from "../gateway/caller.ts";

type Handler = (req: Request) => Response | Promise<Response>;

const invocationEnv = new AsyncLocalStorage<Record<string, string>>();

/** The part of Deno's API a Supabase function uses here: its environment. */
function installDenoShim(): void {
  const g = globalThis as { Deno?: unknown };
  if (g.Deno) return;
  g.Deno = {
    env: {
      get: (name: string): string | undefined => invocationEnv.getStore()?.[name] ?? process.env[name],
      toObject: (): Record<string, string> => ({ ...(invocationEnv.getStore() ?? {}) }),
    },
  };
}

/** `[functions.NAME] verify_jwt = false` entries of the Supabase CLI's config.toml. */
export function functionsWithoutJwt(configToml: string): Set<string> {
  const open = new Set<string>();
  let current: string | undefined;
  for (const rawLine of configToml.split("\n")) {
    const line = rawLine.replace(/#.*$/, "").trim();
    const section = /^\[functions\.("?)([A-Za-z0-9_-]+)\1\]$/.exec(line);
    if (section) {
      current = section[2];
      continue;
    }
    if (line.startsWith("[")) {
      current = undefined;
      continue;
    }
    if (current && /^verify_jwt\s*=\s*false$/.test(line)) open.add(current);
  }
  return open;
}

/**
 * The request as the platform's edge hands it on: the client's address in the
 * headers the edge writes, whatever the caller put there (a function keying a
 * limit on them would otherwise count the caller's own claim).
 */
export function withClientAddress(req: Request, client: string): Request {
  const headers = new Headers(req.headers);
  for (const name of ["forwarded", "x-forwarded-for", "x-real-ip", "cf-connecting-ip"]) headers.delete(name);
  headers.set("x-forwarded-for", client);
  headers.set("x-real-ip", client);
  headers.set("cf-connecting-ip", client);
  return new Request(req, { headers });
}

function failure(status: number, code: string, message: string): Response {
  return new Response(JSON.stringify({ code, message }), { status, headers: { "content-type": "application/json" } });
}

export class FunctionsRuntime {
  private readonly handlers = new Map<string, Promise<Handler>>();
  private readonly openFunctions: Set<string>;

  constructor(
    private readonly dir: string,
    private readonly keys: KeySet,
    private readonly env: () => Record<string, string>,
    private readonly log: (line: string) => void,
  ) {
    installDenoShim();
    const config = join(dir, "..", "config.toml");
    this.openFunctions = existsSync(config) ? functionsWithoutJwt(readFileSync(config, "utf8")) : new Set();
  }

  /**
   * Loads every function and its imports ahead of its first request, as a
   * warm worker would have them, so the first caller does not wait for them.
   * A function that fails to load is loaded again, and its failure told, when
   * it is called.
   */
  preload(): Promise<void> {
    let names: string[] = [];
    try {
      names = readdirSync(this.dir, { withFileTypes: true })
        .filter((e) => e.isDirectory() && /^[a-z0-9][a-z0-9_-]*$/.test(e.name))
        .map((e) => e.name);
    } catch {
      return Promise.resolve();
    }
    return names.reduce<Promise<void>>(
      (before, name) => before.then(() => this.load(name)?.then(() => this.warm(name), () => undefined)),
      Promise.resolve(),
    );
  }

  /** A function may export `warm()`: work of its first request that changes nothing, done ahead of it. */
  private async warm(name: string): Promise<void> {
    try {
      const mod = await import(pathToFileURL(join(this.dir, name, "index.ts")).href);
      if (typeof mod.warm === "function") await invocationEnv.run(this.env(), () => mod.warm());
    } catch (e) {
      this.log(`functions: ${name} could not warm up: ${e instanceof Error ? e.message : String(e)}`);
    }
  }

  private load(name: string): Promise<Handler> | undefined {
    const file = join(this.dir, name, "index.ts");
    if (!existsSync(file)) return undefined;
    let handler = this.handlers.get(name);
    if (!handler) {
      handler = import(pathToFileURL(file).href).then((mod) => {
        const h = mod.default ?? mod.handler;
        if (typeof h !== "function") throw new Error(`function ${name} exports no handler`);
        return h as Handler;
      });
      handler.catch(() => this.handlers.delete(name));
      this.handlers.set(name, handler);
    }
    return handler;
  }

  /** `client` is the caller's address as the gateway vouches for it. */
  async handle(req: Request, name: string, client: string): Promise<Response> {
    if (!/^[a-z0-9][a-z0-9_-]*$/.test(name)) return failure(404, "NOT_FOUND", "Requested function was not found");
    const loading = this.load(name);
    if (!loading) return failure(404, "NOT_FOUND", "Requested function was not found");
    if (!this.openFunctions.has(name)) {
      const token = bearerOf(req.headers);
      if (!token) return failure(401, "UNAUTHORIZED_NO_AUTH_HEADER", "Missing authorization header");
      if (roleOfKey(this.keys, token) !== "service_role") {
        const v = await this.keys.jwt.verify(token);
        if ("error" in v) return failure(401, "UNAUTHORIZED_INVALID_JWT_FORMAT", "Invalid JWT");
      }
    }
    let handler: Handler;
    try {
      handler = await loading;
    } catch (e) {
      this.log(`functions: ${name} failed to load: ${e instanceof Error ? e.stack ?? e.message : String(e)}`);
      return failure(503, "BOOT_ERROR", "Function failed to start (please check logs)");
    }
    try {
      const forwarded = withClientAddress(req, client);
      return await invocationEnv.run(this.env(), () => handler(forwarded));
    } catch (e) {
      this.log(`functions: ${name} threw: ${e instanceof Error ? e.stack ?? e.message : String(e)}`);
      return failure(500, "WORKER_ERROR", "Function exited due to an error (please check logs)");
    }
  }
}
