// Reads a request body with a ceiling, so an oversized upload is refused
// before it is buffered whole.
import type { Readable } from "node:stream";

export class BodyTooLarge extends Error {}

export async function readBody(req: Request, limit: number): Promise<Uint8Array<ArrayBuffer>> {
  const declared = req.headers.get("content-length");
  if (declared !== null && Number(declared) > limit) throw new BodyTooLarge();
  if (!req.body) return new Uint8Array(new ArrayBuffer(0));
  const reader = req.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > limit) {
      await reader.cancel().catch(() => undefined);
      throw new BodyTooLarge();
    }
    chunks.push(value);
  }
  const out = new Uint8Array(new ArrayBuffer(total));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.byteLength;
  }
  return out;
}

/** What reads a request's body under a ceiling: readBody, or readIncomingBody where the server has the socket's stream. */
export type BodyReader = (limit: number) => Promise<Uint8Array<ArrayBuffer>>;

/**
 * readBody straight from the server's stream of the request, with the same
 * ceiling and refusals: no web stream is made over it, which costs the
 * server's one event loop more than the bytes themselves.
 */
export function readIncomingBody(incoming: Readable & { headers: Record<string, string | string[] | undefined> }, limit: number): Promise<Uint8Array<ArrayBuffer>> {
  const declared = incoming.headers["content-length"];
  if (typeof declared === "string" && Number(declared) > limit) return Promise.reject(new BodyTooLarge());
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let total = 0;
    const done = (error?: Error) => {
      incoming.off("data", onData);
      incoming.off("end", onEnd);
      incoming.off("error", onError);
      incoming.off("close", onClose);
      if (error) reject(error);
    };
    const onData = (chunk: Buffer) => {
      total += chunk.byteLength;
      if (total > limit) {
        // As readBody's cancel of its stream does: the rest is not read.
        incoming.pause();
        done(new BodyTooLarge());
        return;
      }
      chunks.push(chunk);
    };
    const onEnd = () => {
      done();
      const out = new Uint8Array(new ArrayBuffer(total));
      let at = 0;
      for (const c of chunks) {
        out.set(c, at);
        at += c.byteLength;
      }
      resolve(out);
    };
    const onError = (e: Error) => done(e);
    const onClose = () => {
      if (!incoming.readableEnded) done(new Error("the request was cut short"));
    };
    incoming.on("data", onData);
    incoming.on("end", onEnd);
    incoming.on("error", onError);
    incoming.on("close", onClose);
  });
}

export function json(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "content-type": "application/json; charset=utf-8", ...headers },
  });
}

/** The hosted gateway's answer to a body over its size limit. */
export function tooLarge(): Response {
  return json(413, { message: "Request size limit exceeded" });
}
