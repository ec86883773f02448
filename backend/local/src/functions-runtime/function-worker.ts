// The edge functions' own thread: it loads each `{name}/index.ts`, runs its
// handler on the request the gateway checked, and answers with the whole
// response. The platform runs functions in isolates apart from the database
// API and the object store; here they get a thread apart from the server's,
// so a function's work (JSON, signing, its own fetches) and the requests it
// makes of the server do not wait behind each other on one event loop.
import { AsyncLocalStorage } from "node:async_hooks";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { parentPort, workerData } from "node:worker_threads";
import type { FunctionAnswer, FunctionCall, FunctionWorkerData, ToFunctionWorker } from "./protocol.ts";

type Handler = (req: Request) => Response | Promise<Response>;

const { dir } = workerData as FunctionWorkerData;
const port = parentPort!;
const invocationEnv = new AsyncLocalStorage<Record<string, string>>();
const handlers = new Map<string, Promise<Handler>>();

/** The part of Deno's API a Supabase function uses here: its environment. */
(globalThis as { Deno?: unknown }).Deno ??= {
  env: {
    get: (name: string): string | undefined => invocationEnv.getStore()?.[name] ?? process.env[name],
    toObject: (): Record<string, string> => ({ ...(invocationEnv.getStore() ?? {}) }),
  },
};

const moduleUrl = (name: string) => pathToFileURL(join(dir, name, "index.ts")).href;
const describe = (e: unknown) => (e instanceof Error ? e.stack ?? e.message : String(e));

function load(name: string): Promise<Handler> {
  let handler = handlers.get(name);
  if (!handler) {
    handler = import(moduleUrl(name)).then((mod) => {
      const h = mod.default ?? mod.handler;
      if (typeof h !== "function") throw new Error(`function ${name} exports no handler`);
      return h as Handler;
    });
    // A function that failed to load is loaded again at its next call.
    handler.catch(() => handlers.delete(name));
    handlers.set(name, handler);
  }
  return handler;
}

/** A function may export `warm()`: work of its first request that changes nothing, done ahead of it. */
async function preload(names: string[], env: Record<string, string>): Promise<void> {
  for (const name of names) {
    try {
      await load(name);
      const mod = await import(moduleUrl(name));
      if (typeof mod.warm === "function") await invocationEnv.run(env, () => mod.warm());
    } catch (e) {
      port.postMessage({ type: "log", line: `functions: ${name} could not warm up: ${describe(e)}` });
    }
  }
}

const NO_BODY = new Set([101, 204, 205, 304]);

async function run(call: FunctionCall): Promise<FunctionAnswer> {
  let handler: Handler;
  try {
    handler = await load(call.name);
  } catch (e) {
    return { type: "failed", id: call.id, kind: "boot", detail: describe(e) };
  }
  try {
    const req = new Request(call.url, {
      method: call.method,
      headers: call.headers,
      body: call.body && call.method !== "GET" && call.method !== "HEAD" ? call.body : undefined,
    });
    const res = await invocationEnv.run(call.env, () => handler(req));
    const body = NO_BODY.has(res.status) ? null : await res.arrayBuffer();
    return { type: "answer", id: call.id, status: res.status, statusText: res.statusText, headers: [...res.headers], body };
  } catch (e) {
    return { type: "failed", id: call.id, kind: "threw", detail: describe(e) };
  }
}

port.on("message", (m: ToFunctionWorker) => {
  if (m.type === "preload") {
    void preload(m.names, m.env).then(() => port.postMessage({ type: "preloaded" }));
    return;
  }
  void run(m).then((answer) => {
    const transfer = answer.type === "answer" && answer.body ? [answer.body] : [];
    port.postMessage(answer, transfer);
  });
});
