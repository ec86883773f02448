// Runs the project's edge functions as Supabase's runtime would: each
// `supabase/functions/{name}/index.ts` exports its handler, reads its
// settings through `Deno.env.get`, and gets the request unchanged. The gate
// (the function's name, its JWT) is checked here; the handlers run on a
// thread of their own (function-worker.ts).
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { SHARE_ENV, Worker } from "node:worker_threads";
import type { KeySet } from "../gateway/caller.ts";
import { bearerOf, roleOfKey } from "../gateway/caller.ts";
import type { FromFunctionWorker, FunctionAnswer, FunctionCall, FunctionWorkerData, ToFunctionWorker } from "./protocol.ts";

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

const ADDRESS_HEADERS = new Set(["forwarded", "x-forwarded-for", "x-real-ip", "cf-connecting-ip"]);

/**
 * The request's headers as the platform's edge hands them on: the client's
 * address in the headers the edge writes, whatever the caller put there (a
 * function keying a limit on them would otherwise count the caller's own
 * claim).
 */
export function forwardedHeaders(headers: Headers, client: string): [string, string][] {
  const out: [string, string][] = [];
  for (const [name, value] of headers) if (!ADDRESS_HEADERS.has(name)) out.push([name, value]);
  out.push(["x-forwarded-for", client], ["x-real-ip", client], ["cf-connecting-ip", client]);
  return out;
}

function failure(status: number, code: string, message: string): Response {
  return new Response(JSON.stringify({ code, message }), { status, headers: { "content-type": "application/json" } });
}

export class FunctionsRuntime {
  private readonly openFunctions: Set<string>;
  private worker: Worker | undefined;
  private readonly pending = new Map<number, (answer: FunctionAnswer) => void>();
  private nextId = 0;
  private closed = false;

  constructor(
    private readonly dir: string,
    private readonly keys: KeySet,
    private readonly env: () => Record<string, string>,
    private readonly log: (line: string) => void,
  ) {
    const config = join(dir, "..", "config.toml");
    this.openFunctions = existsSync(config) ? functionsWithoutJwt(readFileSync(config, "utf8")) : new Set();
  }

  /** The functions' thread, started on first use and again after it ended. */
  private thread(): Worker {
    if (this.worker) return this.worker;
    const data: FunctionWorkerData = { dir: this.dir };
    const worker = new Worker(new URL("./function-worker.mjs", import.meta.url), { workerData: data, env: SHARE_ENV });
    worker.unref();
    worker.on("message", (m: FromFunctionWorker) => {
      if (m.type === "log") this.log(m.line);
      else if (m.type === "answer" || m.type === "failed") {
        const done = this.pending.get(m.id);
        this.pending.delete(m.id);
        done?.(m);
      }
    });
    worker.on("error", (e) => this.log(`functions: the functions' thread failed: ${e.stack ?? e.message}`));
    worker.on("exit", () => {
      if (this.worker === worker) this.worker = undefined;
      // Calls in flight on a thread that is gone are answered as a crash.
      for (const [id, done] of [...this.pending]) {
        this.pending.delete(id);
        done({ type: "failed", id, kind: "threw", detail: "the functions' thread ended" });
      }
    });
    this.worker = worker;
    return worker;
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
        .filter((e) => e.isDirectory() && /^[a-z0-9][a-z0-9_-]*$/.test(e.name) && existsSync(join(this.dir, e.name, "index.ts")))
        .map((e) => e.name);
    } catch {
      return Promise.resolve();
    }
    const worker = this.thread();
    return new Promise<void>((resolve) => {
      const done = (m: FromFunctionWorker) => {
        if (m.type !== "preloaded") return;
        worker.off("message", done);
        worker.off("exit", resolve);
        resolve();
      };
      worker.on("message", done);
      worker.once("exit", () => resolve());
      worker.postMessage({ type: "preload", names, env: this.env() } satisfies ToFunctionWorker);
    });
  }

  /**
   * `body` is the request's body as the gateway read it (none for GET and
   * HEAD), handed on to the functions' thread as it is, without another copy
   * of the request; `client` is the caller's address as the gateway vouches
   * for it.
   */
  async handle(req: Request, body: Uint8Array<ArrayBuffer> | null, name: string, client: string): Promise<Response> {
    if (!/^[a-z0-9][a-z0-9_-]*$/.test(name)) return failure(404, "NOT_FOUND", "Requested function was not found");
    if (!existsSync(join(this.dir, name, "index.ts"))) return failure(404, "NOT_FOUND", "Requested function was not found");
    if (!this.openFunctions.has(name)) {
      const token = bearerOf(req.headers);
      if (!token) return failure(401, "UNAUTHORIZED_NO_AUTH_HEADER", "Missing authorization header");
      if (roleOfKey(this.keys, token) !== "service_role") {
        const v = await this.keys.jwt.verify(token);
        if ("error" in v) return failure(401, "UNAUTHORIZED_INVALID_JWT_FORMAT", "Invalid JWT");
      }
    }
    if (this.closed) return failure(503, "BOOT_ERROR", "Function failed to start (please check logs)");
    // The bytes move to the thread; a view of part of a larger buffer is copied first.
    const bytes = body === null ? null : body.byteOffset === 0 && body.byteLength === body.buffer.byteLength ? body.buffer : body.slice().buffer;
    const id = ++this.nextId;
    const call: FunctionCall = { type: "call", id, name, url: req.url, method: req.method, headers: forwardedHeaders(req.headers, client), body: bytes, env: this.env() };
    const answer = await new Promise<FunctionAnswer>((resolve) => {
      this.pending.set(id, resolve);
      this.thread().postMessage(call, bytes ? [bytes] : []);
    });
    if (answer.type === "answer") {
      return new Response(answer.body, { status: answer.status, statusText: answer.statusText, headers: answer.headers });
    }
    if (answer.kind === "boot") {
      this.log(`functions: ${name} failed to load: ${answer.detail}`);
      return failure(503, "BOOT_ERROR", "Function failed to start (please check logs)");
    }
    this.log(`functions: ${name} threw: ${answer.detail}`);
    return failure(500, "WORKER_ERROR", "Function exited due to an error (please check logs)");
  }

  /** Ends the functions' thread; calls still in flight are answered as a crash. */
  async close(): Promise<void> {
    this.closed = true;
    await this.worker?.terminate();
  }
}
