// Request bodies read under a ceiling: straight from the server's stream of
// the request, as the object store and the edge functions read them, each
// request gets what the web stream's reader gives it.
import { test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { serve } from "@hono/node-server";
import { Hono } from "hono";
import { BodyTooLarge, readBody, readIncomingBody } from "../src/gateway/body.ts";

const LIMIT = 64 * 1024;

/** A server answering what its reader made of each body: its length and a digest, or the refusal. */
async function server(read: (c: { req: { raw: Request }; env: { incoming: http.IncomingMessage } }) => Promise<Uint8Array>): Promise<{ url: string; close(): Promise<void> }> {
  const app = new Hono<{ Bindings: { incoming: http.IncomingMessage } }>();
  app.all("*", async (c) => {
    try {
      const bytes = await read(c as never);
      let sum = 0;
      for (const b of bytes) sum = (sum * 31 + b) >>> 0;
      return c.json({ length: bytes.byteLength, sum });
    } catch (e) {
      return c.json({ refused: e instanceof BodyTooLarge ? "too large" : String(e) }, 413);
    }
  });
  const s: http.Server = await new Promise((resolve) => {
    const srv = serve({ fetch: app.fetch, port: 0, hostname: "127.0.0.1" }, () => resolve(srv as http.Server));
  });
  return { url: `http://127.0.0.1:${(s.address() as AddressInfo).port}/`, close: () => new Promise((r) => { s.closeAllConnections?.(); s.close(() => r()); }) };
}

/** One request, its body sent in `chunks` (chunked when `declare` is false); the answer, or "reset" when the server cut the connection. */
function send(url: string, chunks: Buffer[], declare: boolean): Promise<string> {
  return new Promise((resolve) => {
    const total = chunks.reduce((n, c) => n + c.length, 0);
    const req = http.request(url, { method: "PUT", headers: declare ? { "content-length": String(total) } : {}, agent: false }, (res) => {
      let text = "";
      res.on("data", (d) => (text += d));
      res.on("end", () => resolve(`${res.statusCode} ${text}`));
      res.on("error", () => resolve("reset"));
    });
    req.on("error", () => resolve("reset"));
    (async () => {
      for (const c of chunks) {
        if (!req.write(c)) await new Promise((r) => req.once("drain", r));
      }
      req.end();
    })().catch(() => resolve("reset"));
  });
}

test("request bodies: read from the server's stream, each body is what the web stream gives, and one over the ceiling is refused alike", async () => {
  const web = await server((c) => readBody(c.req.raw, LIMIT));
  const direct = await server((c) => readIncomingBody(c.env.incoming, LIMIT));
  const bytes = (n: number, seed: number) => Buffer.from(Array.from({ length: n }, (_, i) => (i * 7 + seed) & 0xff));
  const cases: { name: string; chunks: Buffer[]; declare: boolean }[] = [
    { name: "no body", chunks: [], declare: true },
    { name: "a small body", chunks: [bytes(100, 1)], declare: true },
    { name: "exactly the ceiling, in pieces", chunks: [bytes(LIMIT - 10, 2), bytes(10, 3)], declare: true },
    { name: "exactly the ceiling, chunked", chunks: [bytes(LIMIT / 2, 4), bytes(LIMIT / 2, 5)], declare: false },
    { name: "one byte over, declared", chunks: [bytes(LIMIT + 1, 6)], declare: true },
    { name: "over the ceiling, chunked", chunks: [bytes(LIMIT, 7), bytes(LIMIT, 8)], declare: false },
  ];
  try {
    for (const c of cases) {
      const got = await send(direct.url, c.chunks, c.declare);
      assert.equal(got, await send(web.url, c.chunks, c.declare), c.name);
      if (c.chunks.reduce((n, b) => n + b.length, 0) <= LIMIT) assert.match(got, /^200 /, c.name);
    }
  } finally {
    await web.close();
    await direct.close();
  }
});
