// One client socket: decodes its frames and answers them as the hosted
// realtime service does (joins, heartbeats, tokens, broadcast, presence).
import type { WebSocket } from "ws";
import { decodeBinary, decodeText, encodeText, FrameError, type Message, type Vsn } from "./protocol.ts";
import { parseFilter } from "./filters.ts";
import { isPrivateOnlyTopic, mayJoinPrivate, resolveToken, type Catalogue, type Identity, type RealtimeContext } from "./access.ts";
import { topicName, unauthorizedReason, type Binding, type Hub, type Member } from "./hub.ts";

let nextBindingId = 1;

export class Session {
  private readonly channels = new Map<string, Member>();
  private readonly peer;
  // Frames are handled one after another, in the order they came.
  private queue: Promise<void> = Promise.resolve();
  private closed = false;

  constructor(
    private readonly ws: WebSocket,
    private readonly vsn: Vsn,
    private readonly ctx: RealtimeContext,
    private readonly hub: Hub,
    private readonly catalogue: Catalogue,
    private readonly socketKey: string,
  ) {
    this.peer = {
      vsn,
      send: (frame: string | Uint8Array) => {
        if (ws.readyState === ws.OPEN) ws.send(frame);
      },
    };
    ws.on("message", (data, isBinary) => {
      this.queue = this.queue.then(() => this.onFrame(data as Buffer, isBinary)).catch(() => undefined);
    });
    ws.on("close", () => {
      this.closed = true;
      this.closeAll();
    });
  }

  private reply(m: Message, status: "ok" | "error", response: unknown): void {
    this.peer.send(encodeText(this.vsn, { join_ref: m.join_ref, ref: m.ref, topic: m.topic, event: "phx_reply", payload: { status, response } }));
  }

  private async onFrame(data: Buffer, isBinary: boolean): Promise<void> {
    let m: Message;
    try {
      m = isBinary ? decodeBinary(new Uint8Array(data)) : decodeText(this.vsn, data.toString("utf8"));
    } catch (e) {
      if (e instanceof FrameError) return;
      throw e;
    }
    if (m.topic === "phoenix" && m.event === "heartbeat") return this.reply(m, "ok", {});
    if (m.event === "phx_join") return this.join(m);
    const member = this.channels.get(m.topic);
    if (!member) return this.reply(m, "error", { reason: "unmatched topic" });
    switch (m.event) {
      case "phx_leave":
        this.reply(m, "ok", {});
        this.close(member);
        return;
      case "access_token":
        return this.refreshToken(member, m);
      case "broadcast":
        return this.onBroadcast(member, m);
      case "presence":
        return this.onPresence(member, m);
      default:
        if (m.ref) this.reply(m, "error", { reason: `unknown event: ${m.event}` });
    }
  }

  private async join(m: Message): Promise<void> {
    const previous = this.channels.get(m.topic);
    if (previous) this.close(previous, false);
    const payload = (m.payload && typeof m.payload === "object" ? m.payload : {}) as Record<string, unknown>;
    const config = (payload.config && typeof payload.config === "object" ? payload.config : {}) as Record<string, any>;
    const token = typeof payload.access_token === "string" ? payload.access_token : this.socketKey;
    const who = await resolveToken(this.ctx, token);
    if ("error" in who) return this.reply(m, "error", { reason: who.error });
    const name = topicName(m.topic);
    const isPrivate = config.private === true;
    if (!isPrivate && isPrivateOnlyTopic(name)) {
      return this.reply(m, "error", { reason: `PrivateOnly: This channel topic only allows private channels: ${name}` });
    }
    const epoch = this.hub.accessEpoch;
    if (isPrivate && !(await this.mayJoinPrivate(who, name))) {
      return this.reply(m, "error", { reason: unauthorizedReason(name) });
    }
    const bindings = await this.bindingsOf(config.postgres_changes);
    if ("error" in bindings) return this.reply(m, "error", { reason: bindings.error });
    const presence = (config.presence ?? {}) as Record<string, unknown>;
    const member: Member = {
      peer: this.peer,
      topic: m.topic,
      joinRef: m.join_ref ?? m.ref,
      who,
      bindings,
      presenceKey: typeof presence.key === "string" && presence.key !== "" ? presence.key : this.hub.newPresenceKey(),
      presenceEnabled: presence.enabled === true,
      broadcastSelf: config.broadcast?.self === true,
      broadcastAck: config.broadcast?.ack === true,
      isPrivate,
    };
    member.end = (reason) => this.refuse(member, reason);
    // The socket may have gone while the join was being checked.
    if (this.closed) return;
    this.channels.set(m.topic, member);
    await this.hub.add(member);
    if (this.channels.get(m.topic) !== member) return;
    // Access rows changed while this join was checked: the re-check of the
    // members may have run before this one was among them.
    if (isPrivate && this.hub.accessEpoch !== epoch && !(await this.mayJoinPrivate(who, name))) {
      if (this.channels.get(m.topic) === member) this.close(member, false);
      return this.reply(m, "error", { reason: unauthorizedReason(name) });
    }
    if (this.channels.get(m.topic) !== member) return;
    this.scheduleExpiry(member);
    this.reply(m, "ok", { postgres_changes: bindings.map((b) => ({ id: b.id, ...b.echo })) });
    if (bindings.length) {
      this.hub.push(member, "system", { extension: "postgres_changes", status: "ok", message: "Subscribed to PostgreSQL", channel: name });
    }
    if (member.presenceEnabled) this.hub.presenceState(member);
  }

  private mayJoinPrivate(who: Identity, name: string): Promise<boolean> {
    return mayJoinPrivate(this.ctx.pool, who, name);
  }

  private async bindingsOf(list: unknown): Promise<Binding[] | { error: string }> {
    if (list === undefined || list === null) return [];
    if (!Array.isArray(list)) return { error: "postgres_changes must be a list" };
    const tables = await this.catalogue.published();
    const out: Binding[] = [];
    for (const raw of list) {
      if (!raw || typeof raw !== "object") return { error: "invalid postgres_changes binding" };
      const { event, schema, table, filter } = raw as Record<string, unknown>;
      const ev = typeof event === "string" ? event : "*";
      if (!["*", "INSERT", "UPDATE", "DELETE"].includes(ev.toUpperCase()) && ev !== "*") return { error: `invalid event: ${ev}` };
      const sch = typeof schema === "string" ? schema : "public";
      if (typeof table !== "string") return { error: "Unable to subscribe to changes with given parameters. Please check Realtime is enabled for the given connect parameters: [table: missing]" };
      const info = tables.get(`${sch}.${table}`);
      if (!info) {
        return { error: `Unable to subscribe to changes with given parameters. Please check Realtime is enabled for the given connect parameters: [schema: ${sch}, table: ${table}]` };
      }
      const echo: Record<string, unknown> = { event, schema, table };
      let parsed;
      if (filter !== undefined && filter !== null) {
        if (typeof filter !== "string") return { error: "invalid filter" };
        parsed = parseFilter(filter);
        if ("error" in parsed) return { error: parsed.error };
        if (!info.columns.has(parsed.column)) return { error: `invalid column for filter ${parsed.column}` };
        echo.filter = filter;
      }
      out.push({ id: nextBindingId++, event: ev, schema: sch, table, filter: parsed, echo });
    }
    return out;
  }

  private scheduleExpiry(member: Member): void {
    clearTimeout(member.expiryTimer);
    const exp = member.who.exp;
    if (exp === undefined) return;
    const ms = Math.max(0, exp * 1000 - Date.now());
    // setTimeout holds 32-bit delays only; a far expiry is checked again later.
    member.expiryTimer = setTimeout(() => {
      if (Date.now() < exp * 1000) return this.scheduleExpiry(member);
      this.refuse(member, `Token has expired ${Math.max(0, Math.floor(Date.now() / 1000 - exp))} seconds ago`);
    }, Math.min(ms, 2 ** 31 - 1));
  }

  private refuse(member: Member, message: string): void {
    if (this.channels.get(member.topic) !== member) return;
    this.hub.push(member, "system", { extension: "system", status: "error", message, channel: topicName(member.topic) });
    this.close(member);
  }

  private async refreshToken(member: Member, m: Message): Promise<void> {
    const payload = (m.payload ?? {}) as Record<string, unknown>;
    const token = typeof payload.access_token === "string" ? payload.access_token : undefined;
    const who = await resolveToken(this.ctx, token);
    if (this.channels.get(member.topic) !== member) return;
    if ("error" in who) return this.refuse(member, who.error);
    const name = topicName(member.topic);
    if (member.isPrivate && !(await this.mayJoinPrivate(who, name))) {
      return this.refuse(member, unauthorizedReason(name));
    }
    member.who = who;
    this.scheduleExpiry(member);
  }

  private onBroadcast(member: Member, m: Message): void {
    const p = (m.payload ?? {}) as Record<string, unknown>;
    if (typeof p.event !== "string") {
      if (m.ref) this.reply(m, "error", { reason: "broadcast needs an event" });
      return;
    }
    this.hub.broadcast(member, { topic: member.topic, event: p.event, payload: p.payload, binary: p.binary as Uint8Array | undefined, meta: p.meta });
    if (member.broadcastAck && m.ref) this.reply(m, "ok", {});
  }

  private onPresence(member: Member, m: Message): void {
    const p = (m.payload ?? {}) as Record<string, unknown>;
    if (p.event === "track") {
      if (!member.presenceEnabled) member.presenceEnabled = true;
      this.hub.track(member, p.payload);
    } else if (p.event === "untrack") {
      this.hub.untrack(member);
    } else {
      return this.reply(m, "error", { reason: "presence event must be track or untrack" });
    }
    this.reply(m, "ok", {});
  }

  private close(member: Member, notify = true): void {
    if (this.channels.get(member.topic) === member) this.channels.delete(member.topic);
    this.hub.remove(member);
    if (notify) this.hub.push(member, "phx_close", {});
  }

  private closeAll(): void {
    for (const member of [...this.channels.values()]) this.close(member, false);
  }
}
