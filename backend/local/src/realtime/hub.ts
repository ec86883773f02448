// The channels of every connected client: joins, leaves, broadcast fan-out,
// presence, and the delivery of row changes to the bindings that match them.
import { randomUUID } from "node:crypto";
import type pg from "pg";
import { broadcastFrame, encodeText, type Message, type UserBroadcast, type Vsn } from "./protocol.ts";
import type { RowFilter } from "./filters.ts";
import { rowKey, visibleRows, readableBoards, type Catalogue, type Identity, type TableInfo } from "./access.ts";
import type { RowChange } from "./changes.ts";
import { interestOf, matchesChange, tableKey, type Interest } from "./interest.ts";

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

  /**
   * `onInterest` hears the bindings of every channel whenever they change; the
   * promise it returns resolves once changes are read with them.
   */
  constructor(
    private readonly pool: pg.Pool,
    private readonly catalogue: Catalogue,
    private readonly onInterest: (interest: Interest) => Promise<void> = async () => undefined,
  ) {}

  push(member: Member, event: string, payload: unknown, ref: string | null = null): void {
    member.peer.send(encodeText(member.peer.vsn, { join_ref: member.joinRef, ref, topic: member.topic, event, payload }));
  }

  /** Resolves once the member's bindings are in force: any change committed after that reaches them. */
  add(member: Member): Promise<void> {
    let set = this.topics.get(member.topic);
    if (!set) this.topics.set(member.topic, (set = new Set()));
    set.add(member);
    return member.bindings.length ? this.interestChanged() : Promise.resolve();
  }

  remove(member: Member): void {
    clearTimeout(member.expiryTimer);
    const set = this.topics.get(member.topic);
    const had = set?.delete(member) ?? false;
    if (set && set.size === 0) this.topics.delete(member.topic);
    this.untrack(member);
    if (had && member.bindings.length) void this.interestChanged();
  }

  private interestChanged(): Promise<void> {
    const wants: Binding[] = [];
    for (const set of this.topics.values()) for (const m of set) wants.push(...m.bindings);
    return this.onInterest(interestOf(wants)).catch(() => undefined);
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

  /**
   * Sends each change of a transaction to the bindings it matches, for tokens
   * that may select the row. Access is decided for all the transaction's rows
   * at once: one query per token and table, whatever the number of rows.
   */
  async deliver(changes: RowChange[]): Promise<void> {
    const members: Member[] = [];
    for (const set of this.topics.values()) for (const m of set) if (m.bindings.length) members.push(m);
    if (!members.length) return;
    const tables = await this.catalogue.published();
    const plan: { change: RowChange; table: TableInfo; targets: { member: Member; ids: number[] }[] }[] = [];
    for (const change of changes) {
      const table = tables.get(tableKey(change.schema, change.table));
      if (!table) continue;
      const targets: { member: Member; ids: number[] }[] = [];
      for (const m of members) {
        const ids = m.bindings.filter((b) => matchesChange(b, change)).map((b) => b.id);
        if (ids.length) targets.push({ member: m, ids });
      }
      if (targets.length) plan.push({ change, table, targets });
    }
    if (!plan.length) return;
    const mayKnow = await this.access(plan);
    for (const { change, table, targets } of plan) {
      let data: Record<string, unknown> | undefined;
      for (const t of targets) {
        if (!mayKnow(t.member, change)) continue;
        data ??= this.changeData(change, table);
        this.push(t.member, "postgres_changes", { ids: t.ids, data });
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

  /**
   * Which member may know of which change. Members with the same token share
   * one answer; each token's rows are checked per table in one query, and a
   * deleted row (which can no longer be checked against its policies) goes to
   * its owner and to those who may still read the board it was on.
   */
  private async access(plan: { change: RowChange; table: TableInfo; targets: { member: Member }[] }[]): Promise<(m: Member, c: RowChange) => boolean> {
    const groups = new Map<string, { who: Identity; rows: Map<string, { table: TableInfo; rows: Record<string, unknown>[] }>; boards: Set<string> }>();
    const keyOf = (who: Identity) => who.role + JSON.stringify(who.claims);
    // The token each member had when the change was planned (a refresh may land meanwhile).
    const whoOf = new Map<Member, Identity>();
    for (const { change, table, targets } of plan) {
      for (const { member } of targets) {
        const who = member.who;
        whoOf.set(member, who);
        if (who.role === "service_role") continue;
        const k = keyOf(who);
        let g = groups.get(k);
        if (!g) groups.set(k, (g = { who, rows: new Map(), boards: new Set() }));
        if (change.type === "DELETE") {
          const old = change.oldRecord ?? {};
          if (table.table !== "boards" && typeof old.board_id === "string") g.boards.add(old.board_id);
        } else {
          const tk = tableKey(table.schema, table.table);
          let t = g.rows.get(tk);
          if (!t) g.rows.set(tk, (t = { table, rows: [] }));
          t.rows.push(change.record!);
        }
      }
    }
    const visible = new Map<string, { rows: Map<string, Set<string>>; boards: Set<string> }>();
    await Promise.all(
      [...groups].map(async ([k, g]) => {
        const out = { rows: new Map<string, Set<string>>(), boards: new Set<string>() };
        visible.set(k, out);
        await Promise.all([
          ...[...g.rows].map(async ([tk, t]) => {
            out.rows.set(tk, await visibleRows(this.pool, g.who, t.table, t.rows).catch(() => new Set<string>()));
          }),
          (async () => {
            if (g.boards.size) out.boards = await readableBoards(this.pool, g.who, [...g.boards]).catch(() => new Set<string>());
          })(),
        ]);
      }),
    );
    const tablesByKey = new Map(plan.map((p) => [tableKey(p.table.schema, p.table.table), p.table]));
    return (member, change) => {
      const who = whoOf.get(member) ?? member.who;
      if (who.role === "service_role") return true;
      const v = visible.get(keyOf(who));
      if (!v) return false;
      if (change.type === "DELETE") {
        const old = change.oldRecord ?? {};
        const sub = who.claims.sub;
        if (typeof sub === "string" && old.user_id !== undefined && String(old.user_id) === sub) return true;
        return change.table !== "boards" && typeof old.board_id === "string" && v.boards.has(old.board_id);
      }
      const tk = tableKey(change.schema, change.table);
      return v.rows.get(tk)?.has(rowKey(tablesByKey.get(tk)!, change.record!)) ?? false;
    };
  }

  newPresenceKey(): string {
    return randomUUID();
  }

  frame(vsn: Vsn, m: Message): string {
    return encodeText(vsn, m);
  }
}
