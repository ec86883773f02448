// The channels of every connected client: joins, leaves, broadcast fan-out,
// presence, and the delivery of row changes to the bindings that match them.
import { randomUUID } from "node:crypto";
import type pg from "pg";
import { broadcastFrame, encodeText, type Message, type UserBroadcast, type Vsn } from "./protocol.ts";
import { matchesFilter, type RowFilter } from "./filters.ts";
import { rowKey, visibleRows, mayReadBoard, type Catalogue, type Identity, type TableInfo } from "./access.ts";
import type { RowChange } from "./changes.ts";

export interface Binding {
  id: number;
  event: string;
  schema: string;
  table: string;
  filter?: RowFilter;
  /** The binding as the client sent it, echoed in the join reply. */
  echo: Record<string, unknown>;
}

export interface Peer {
  vsn: Vsn;
  send(frame: string | Uint8Array): void;
}

export interface Member {
  peer: Peer;
  topic: string;
  joinRef: string | null;
  who: Identity;
  bindings: Binding[];
  presenceKey: string;
  presenceEnabled: boolean;
  broadcastSelf: boolean;
  broadcastAck: boolean;
  isPrivate: boolean;
  expiryTimer?: NodeJS.Timeout;
}

interface PresenceEntry {
  member: Member;
  meta: Record<string, unknown>;
}

export class Hub {
  private readonly topics = new Map<string, Set<Member>>();
  private readonly presence = new Map<string, Map<string, PresenceEntry[]>>();
  private nextRef = 1;

  constructor(private readonly pool: pg.Pool, private readonly catalogue: Catalogue) {}

  push(member: Member, event: string, payload: unknown, ref: string | null = null): void {
    member.peer.send(encodeText(member.peer.vsn, { join_ref: member.joinRef, ref, topic: member.topic, event, payload }));
  }

  add(member: Member): void {
    let set = this.topics.get(member.topic);
    if (!set) this.topics.set(member.topic, (set = new Set()));
    set.add(member);
  }

  remove(member: Member): void {
    clearTimeout(member.expiryTimer);
    const set = this.topics.get(member.topic);
    set?.delete(member);
    if (set && set.size === 0) this.topics.delete(member.topic);
    this.untrack(member);
  }

  hasPostgresBindings(): boolean {
    for (const set of this.topics.values()) for (const m of set) if (m.bindings.length) return true;
    return false;
  }

  broadcast(from: Member, b: UserBroadcast): void {
    for (const m of this.topics.get(from.topic) ?? []) {
      if (m === from && !from.broadcastSelf) continue;
      m.peer.send(broadcastFrame(m.peer.vsn, b));
    }
  }

  presenceState(member: Member): void {
    const state: Record<string, { metas: Record<string, unknown>[] }> = {};
    for (const [key, entries] of this.presence.get(member.topic) ?? []) state[key] = { metas: entries.map((e) => e.meta) };
    this.push(member, "presence_state", state);
  }

  track(member: Member, payload: unknown): void {
    const meta = { ...(payload && typeof payload === "object" ? (payload as Record<string, unknown>) : {}), phx_ref: `F${this.nextRef++}` };
    let byKey = this.presence.get(member.topic);
    if (!byKey) this.presence.set(member.topic, (byKey = new Map()));
    const entries = byKey.get(member.presenceKey) ?? [];
    const previous = entries.filter((e) => e.member === member);
    const kept = entries.filter((e) => e.member !== member);
    kept.push({ member, meta });
    byKey.set(member.presenceKey, kept);
    const leaves = previous.length ? { [member.presenceKey]: { metas: previous.map((e) => e.meta) } } : {};
    this.diff(member.topic, { [member.presenceKey]: { metas: [meta] } }, leaves);
  }

  untrack(member: Member): void {
    const byKey = this.presence.get(member.topic);
    const entries = byKey?.get(member.presenceKey);
    if (!byKey || !entries) return;
    const gone = entries.filter((e) => e.member === member);
    if (!gone.length) return;
    const kept = entries.filter((e) => e.member !== member);
    if (kept.length) byKey.set(member.presenceKey, kept);
    else byKey.delete(member.presenceKey);
    if (byKey.size === 0) this.presence.delete(member.topic);
    this.diff(member.topic, {}, { [member.presenceKey]: { metas: gone.map((e) => e.meta) } });
  }

  private diff(topic: string, joins: object, leaves: object): void {
    for (const m of this.topics.get(topic) ?? []) if (m.presenceEnabled) this.push(m, "presence_diff", { joins, leaves });
  }

  /** Sends each change to the bindings it matches, for tokens that may select the row. */
  async deliver(changes: RowChange[]): Promise<void> {
    const tables = await this.catalogue.published();
    const members: Member[] = [];
    for (const set of this.topics.values()) for (const m of set) if (m.bindings.length) members.push(m);
    if (!members.length) return;
    for (const change of changes) {
      const table = tables.get(`${change.schema}.${change.table}`);
      if (!table) continue;
      const row = change.record ?? change.oldRecord ?? {};
      const targets: { member: Member; ids: number[] }[] = [];
      for (const m of members) {
        const ids = m.bindings
          .filter((b) => b.schema === change.schema && b.table === change.table)
          .filter((b) => b.event === "*" || b.event.toUpperCase() === change.type)
          .filter((b) => !b.filter || matchesFilter(b.filter, row))
          .map((b) => b.id);
        if (ids.length) targets.push({ member: m, ids });
      }
      if (!targets.length) continue;
      const allowed = await this.allowedMembers(change, table, targets.map((t) => t.member));
      for (const t of targets) {
        if (!allowed.has(t.member)) continue;
        this.push(t.member, "postgres_changes", { ids: t.ids, data: this.changeData(change, table) });
      }
    }
  }

  private changeData(change: RowChange, table: TableInfo): Record<string, unknown> {
    const data: Record<string, unknown> = {
      schema: change.schema,
      table: change.table,
      commit_timestamp: change.commitTimestamp,
      type: change.type,
      columns: change.columns,
      errors: null,
    };
    if (change.type !== "DELETE") data.record = change.record;
    if (change.type !== "INSERT") {
      // The old row carries its key (and the board it was on), never the rest of its content.
      const old: Record<string, unknown> = {};
      const src = change.oldRecord ?? {};
      for (const c of table.primaryKey) old[c.name] = src[c.name] ?? null;
      if ("board_id" in src) old.board_id = src.board_id;
      data.old_record = old;
    }
    return data;
  }

  private async allowedMembers(change: RowChange, table: TableInfo, members: Member[]): Promise<Set<Member>> {
    const allowed = new Set<Member>();
    const groups = new Map<string, Member[]>();
    for (const m of members) {
      if (m.who.role === "service_role") {
        allowed.add(m);
        continue;
      }
      const k = m.who.role + JSON.stringify(m.who.claims);
      const g = groups.get(k);
      if (g) g.push(m);
      else groups.set(k, [m]);
    }
    for (const group of groups.values()) {
      const who = group[0].who;
      let ok = false;
      try {
        if (change.type === "DELETE") ok = await this.mayKnowDeleted(who, change, table);
        else ok = (await visibleRows(this.pool, who, table, [change.record!])).has(rowKey(table, change.record!));
      } catch {
        ok = false;
      }
      if (ok) for (const m of group) allowed.add(m);
    }
    return allowed;
  }

  // A deleted row can no longer be checked against its policies: its key goes to
  // its owner and to those who may still read the board it was on.
  private async mayKnowDeleted(who: Identity, change: RowChange, table: TableInfo): Promise<boolean> {
    const old = change.oldRecord ?? {};
    const sub = who.claims.sub;
    if (typeof sub === "string" && old.user_id !== undefined && String(old.user_id) === sub) return true;
    if (table.table !== "boards" && typeof old.board_id === "string") return mayReadBoard(this.pool, who, old.board_id);
    return false;
  }

  newPresenceKey(): string {
    return randomUUID();
  }

  frame(vsn: Vsn, m: Message): string {
    return encodeText(vsn, m);
  }
}
