// Phoenix channel frames as the Supabase realtime client writes and reads them:
// serializer 1.0.0 sends JSON objects, 2.0.0 JSON arrays plus binary frames
// for user broadcasts (kind 3 from the client, kind 4 to the client).

export type Vsn = "1.0.0" | "2.0.0";

export interface Message {
  join_ref: string | null;
  ref: string | null;
  topic: string;
  event: string;
  payload: unknown;
}

/** A user broadcast ready to fan out: its payload is JSON or raw bytes. */
export interface UserBroadcast {
  topic: string;
  event: string;
  payload: unknown;
  binary?: Uint8Array;
  meta?: unknown;
}

const KIND_USER_BROADCAST_PUSH = 3;
const KIND_USER_BROADCAST = 4;
const ENCODING_BINARY = 0;
const ENCODING_JSON = 1;

export class FrameError extends Error {}

function str(v: unknown): string | null {
  if (v === null || v === undefined) return null;
  if (typeof v === "string") return v;
  if (typeof v === "number") return String(v);
  throw new FrameError("ref fields must be strings");
}

export function decodeText(vsn: Vsn, text: string): Message {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new FrameError("frame is not JSON");
  }
  if (vsn === "2.0.0" && Array.isArray(parsed)) {
    if (parsed.length !== 5) throw new FrameError("frame must have five fields");
    const [join_ref, ref, topic, event, payload] = parsed;
    if (typeof topic !== "string" || typeof event !== "string") throw new FrameError("topic and event must be strings");
    return { join_ref: str(join_ref), ref: str(ref), topic, event, payload };
  }
  if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
    const o = parsed as Record<string, unknown>;
    if (typeof o.topic !== "string" || typeof o.event !== "string") throw new FrameError("topic and event must be strings");
    return { join_ref: str(o.join_ref), ref: str(o.ref), topic: o.topic, event: o.event, payload: o.payload };
  }
  throw new FrameError("frame has the wrong shape");
}

/** Kind 3: kind, lengths of join_ref/ref/topic/event/metadata, encoding, the fields, the payload. */
export function decodeBinary(data: Uint8Array): Message {
  if (data.length < 7 || data[0] !== KIND_USER_BROADCAST_PUSH) throw new FrameError("unknown binary frame");
  const lens = [data[1], data[2], data[3], data[4], data[5]];
  const encoding = data[6];
  let offset = 7;
  const fields: string[] = [];
  const decoder = new TextDecoder("utf-8", { fatal: true });
  for (const len of lens) {
    if (offset + len > data.length) throw new FrameError("binary frame is truncated");
    fields.push(decoder.decode(data.subarray(offset, offset + len)));
    offset += len;
  }
  const [joinRef, ref, topic, event, metadata] = fields;
  const body = data.subarray(offset);
  let payload: unknown;
  let binary: Uint8Array | undefined;
  if (encoding === ENCODING_JSON) {
    try {
      payload = JSON.parse(decoder.decode(body));
    } catch {
      throw new FrameError("broadcast payload is not JSON");
    }
  } else if (encoding === ENCODING_BINARY) {
    binary = new Uint8Array(body);
    payload = undefined;
  } else {
    throw new FrameError("unknown payload encoding");
  }
  let meta: unknown;
  if (metadata.length > 0) {
    try {
      meta = JSON.parse(metadata);
    } catch {
      throw new FrameError("broadcast metadata is not JSON");
    }
  }
  const inner: Record<string, unknown> = { type: "broadcast", event, payload };
  if (binary) inner.binary = binary;
  if (meta !== undefined) inner.meta = meta;
  return { join_ref: joinRef || null, ref: ref || null, topic, event: "broadcast", payload: inner };
}

export function encodeText(vsn: Vsn, m: Message): string {
  if (vsn === "2.0.0") return JSON.stringify([m.join_ref, m.ref, m.topic, m.event, m.payload]);
  return JSON.stringify({ join_ref: m.join_ref, ref: m.ref, topic: m.topic, event: m.event, payload: m.payload });
}

/** Kind 4: kind, topic/event/metadata lengths, encoding, the fields, the payload. */
export function encodeBroadcastBinary(b: UserBroadcast): Uint8Array {
  const enc = new TextEncoder();
  const topic = enc.encode(b.topic);
  const event = enc.encode(b.event);
  const meta = b.meta === undefined ? new Uint8Array(0) : enc.encode(JSON.stringify(b.meta));
  if (topic.length > 255 || event.length > 255 || meta.length > 255) throw new FrameError("broadcast header field too long");
  const body = b.binary ?? enc.encode(JSON.stringify(b.payload ?? {}));
  const out = new Uint8Array(5 + topic.length + event.length + meta.length + body.length);
  out[0] = KIND_USER_BROADCAST;
  out[1] = topic.length;
  out[2] = event.length;
  out[3] = meta.length;
  out[4] = b.binary ? ENCODING_BINARY : ENCODING_JSON;
  let o = 5;
  out.set(topic, o); o += topic.length;
  out.set(event, o); o += event.length;
  out.set(meta, o); o += meta.length;
  out.set(body, o);
  return out;
}

/** How a broadcast reaches a client of the given serializer. */
export function broadcastFrame(vsn: Vsn, b: UserBroadcast): string | Uint8Array {
  if (vsn === "2.0.0") return encodeBroadcastBinary(b);
  const payload: Record<string, unknown> = { type: "broadcast", event: b.event, payload: b.binary ? Array.from(b.binary) : b.payload };
  if (b.meta !== undefined) payload.meta = b.meta;
  return encodeText(vsn, { join_ref: null, ref: null, topic: b.topic, event: "broadcast", payload });
}
