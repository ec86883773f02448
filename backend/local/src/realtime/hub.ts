// The channels of every connected client: joins, leaves, broadcast fan-out,
// presence, and the delivery of row changes to the bindings that match them.
import { randomUUID } from "node:crypto";
import type pg from "pg";
import { broadcastFrame, encodeText, type Message, type UserBroadcast, type Vsn } from "./protocol.ts";
import type { RowFilter } from "./filters.ts";
import {
  awaitVisible,
  boardOfTopic,
  deletedRowRules,
  mayJoinPrivate,
  readableBoards,
  rowKey,
  visibleRows,
  type Catalogue,
  type Identity,
  type TableInfo,
} from "./access.ts";
import type { RowChange } from "./changes.ts";
import { interestOf, matchesChange, tableKey, type ChangeSpec, type Interest } from "./interest.ts";

/**
 * Rows that decide who may be on a board's private channels. Their changes
 * are read while any private channel has members (whether or not a client
 * is bound to them), so that those who lose access are taken off at once.
 */
export const ACCESS_TABLES = ["public.boards", "public.board_shares", "public.team_boards", "public.team_members", "auth.sessions"];

const ACCESS_INTEREST: ChangeSpec[] = ACCESS_TABLES.map((t) => {
  const [schema, table] = t.split(".");
  return { event: "*", schema, table };
});

/** Whom a transaction's changes of access rows may have taken off private channels. */
interface AccessScope {
  boards: Set<string>;
  users: Set<string>;
  sessions: Set<string>;
  /** A change that names no board or user (an unexpected replica identity): ask everyone again. */
  everyone: boolean;
}

function accessScope(changes: RowChange[]): AccessScope | null {
  const scope: AccessScope = { boards: new Set(), users: new Set(), sessions: new Set(), everyone: false };
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
  const add = (set: Set<string>, v: string | null) => (v ? set.add(v) : (scope.everyone = true));
  for (const c of changes) {
    // A new row only ever gives access.
    if (c.type === "INSERT") continue;
    const row = c.record ?? {};
    const old = c.oldRecord ?? {};
    switch (tableKey(c.schema, c.table)) {
      case "public.board_shares":
      case "public.team_boards":
        add(scope.boards, text(row.board_id) ?? text(old.board_id));
        break;
      case "public.team_members":
        add(scope.users, text(row.user_id) ?? text(old.user_id));
        break;
      case "public.boards":
        // Access ends with the board, its move to the trash or to another owner; a save changes none of that.
        if (c.type === "DELETE" || (c.type === "UPDATE" && (JSON.stringify(old.deleted_at) !== JSON.stringify(row.deleted_at) || old.user_id !== row.user_id))) {
          add(scope.boards, text(row.id) ?? text(old.id));
        }
        break;
      case "auth.sessions":
        if (c.type === "DELETE" && text(old.id)) scope.sessions.add(text(old.id)!);
        break;
    }
  }
  return scope.everyone || scope.boards.size || scope.users.size || scope.sessions.size ? scope : null;
}

export function topicName(topic: string): string {
  return topic.startsWith("realtime:") ? topic.slice("realtime:".length) : topic;
}

export function unauthorizedReason(name: string): string {
  return `Unauthorized: You do not have permissions to read from this Channel topic: ${name}`;
}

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
  /** Ends the member's channel with a reason, as when its token stops being good for it. */
  end?: (reason: string) => void;
}

/** Private and public channels of one name are different channels: they never share members. */
function channelKey(m: Member): string {
  return (m.isPrivate ? "private\u0000" : "public\u0000") + m.topic;
}

interface PresenceEntry {
  member: Member;
  meta: Record<string, unknown>;
}

export class Hub {
  private readonly topics = new Map<string, Set<Member>>();
  private readonly presence = new Map<string, Map<string, PresenceEntry[]>>();
  private nextRef = 1;
  private privateMembers = 0;
  /**
   * Counts the re-checks of private members after a change of access rows.
   * A join whose own check may have raced one (the number moved while it
   * joined) checks again.
   */
  accessEpoch = 0;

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
    const key = channelKey(member);
    let set = this.topics.get(key);
    if (!set) this.topics.set(key, (set = new Set()));
    set.add(member);
    // The first private member makes the feed read the access rows.
    const firstPrivate = member.isPrivate && this.privateMembers++ === 0;
    return member.bindings.length || firstPrivate ? this.interestChanged() : Promise.resolve();
  }

  isMember(member: Member): boolean {
    return this.topics.get(channelKey(member))?.has(member) ?? false;
  }

  remove(member: Member): void {
    clearTimeout(member.expiryTimer);
    const key = channelKey(member);
    const set = this.topics.get(key);
    const had = set?.delete(member) ?? false;
    if (set && set.size === 0) this.topics.delete(key);
    this.untrack(member);
    const lastPrivate = had && member.isPrivate && --this.privateMembers === 0;
    if (had && (member.bindings.length || lastPrivate)) void this.interestChanged();
  }

  private interestChanged(): Promise<void> {
    const wants: ChangeSpec[] = [];
    for (const set of this.topics.values()) for (const m of set) wants.push(...m.bindings);
    if (this.privateMembers > 0) wants.push(...ACCESS_INTEREST);
    return this.onInterest(interestOf(wants)).catch(() => undefined);
  }

  hasPostgresBindings(): boolean {
    for (const set of this.topics.values()) for (const m of set) if (m.bindings.length) return true;
    return false;
  }

  broadcast(from: Member, b: UserBroadcast): void {
    for (const m of this.topics.get(channelKey(from)) ?? []) {
      if (m === from && !from.broadcastSelf) continue;
      m.peer.send(broadcastFrame(m.peer.vsn, b));
    }
  }

  presenceState(member: Member): void {
    const state: Record<string, { metas: Record<string, unknown>[] }> = {};
    for (const [key, entries] of this.presence.get(channelKey(member)) ?? []) state[key] = { metas: entries.map((e) => e.meta) };
    this.push(member, "presence_state", state);
  }

  track(member: Member, payload: unknown): void {
    const meta = { ...(payload && typeof payload === "object" ? (payload as Record<string, unknown>) : {}), phx_ref: `F${this.nextRef++}` };
    const channel = channelKey(member);
    let byKey = this.presence.get(channel);
    if (!byKey) this.presence.set(channel, (byKey = new Map()));
    const entries = byKey.get(member.presenceKey) ?? [];
    const previous = entries.filter((e) => e.member === member);
    const kept = entries.filter((e) => e.member !== member);
    kept.push({ member, meta });
    byKey.set(member.presenceKey, kept);
    const leaves = previous.length ? { [member.presenceKey]: { metas: previous.map((e) => e.meta) } } : {};
    this.diff(channel, { [member.presenceKey]: { metas: [meta] } }, leaves);
  }

  untrack(member: Member): void {
    const channel = channelKey(member);
    const byKey = this.presence.get(channel);
    const entries = byKey?.get(member.presenceKey);
    if (!byKey || !entries) return;
    const gone = entries.filter((e) => e.member === member);
    if (!gone.length) return;
    const kept = entries.filter((e) => e.member !== member);
    if (kept.length) byKey.set(member.presenceKey, kept);
    else byKey.delete(member.presenceKey);
    if (byKey.size === 0) this.presence.delete(channel);
    this.diff(channel, {}, { [member.presenceKey]: { metas: gone.map((e) => e.meta) } });
  }

  private diff(channel: string, joins: object, leaves: object): void {
    for (const m of this.topics.get(channel) ?? []) if (m.presenceEnabled) this.push(m, "presence_diff", { joins, leaves });
  }

  /**
   * Sends each change of a transaction to the bindings it matches, for tokens
   * that may select the row, and takes members off private channels whose
   * access the transaction ended. Access is decided for all the transaction's
   * rows at once: one query per token and table, whatever the number of rows.
   */
  async deliver(changes: RowChange[]): Promise<void> {
    const members: Member[] = [];
    for (const set of this.topics.values()) for (const m of set) if (m.bindings.length) members.push(m);
    const scope = this.privateMembers > 0 ? accessScope(changes) : null;
    if (!members.length && !scope) return;
    const plan: { change: RowChange; table: TableInfo; targets: { member: Member; ids: number[] }[] }[] = [];
    if (members.length) {
      const tables = await this.catalogue.published();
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
    }
    if (!plan.length && !scope) return;
    // Every decision below reads the database as of this commit or later.
    const checked = scope !== null || plan.some((p) => p.targets.some((t) => t.member.who.role !== "service_role"));
    const xid = changes.find((c) => c.xid !== undefined)?.xid;
    if (checked && xid !== undefined) await awaitVisible(this.pool, xid).catch(() => undefined);
    await Promise.all([plan.length ? this.send(plan) : undefined, scope ? this.recheck(scope) : undefined]);
  }

  private async send(plan: { change: RowChange; table: TableInfo; targets: { member: Member; ids: number[] }[] }[]): Promise<void> {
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

  /**
   * After a change of the rows that give access to boards, asks again for
   * each private member it may concern whether it may still read its board,
   * and ends the channels of those who may not (and of sessions that ended).
   */
  private async recheck(scope: AccessScope): Promise<void> {
    this.accessEpoch++;
    const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
    const concerned: Member[] = [];
    for (const [key, set] of this.topics) {
      if (!key.startsWith("private\u0000")) continue;
      for (const m of set) {
        if (m.who.role === "service_role") continue;
        const session = text(m.who.claims.session_id);
        if (session && scope.sessions.has(session)) {
          m.end?.("Unauthorized: the session of this token has ended");
          continue;
        }
        const board = boardOfTopic(topicName(m.topic));
        const sub = text(m.who.claims.sub);
        if (scope.everyone || (board !== null && scope.boards.has(board)) || (sub !== null && scope.users.has(sub))) concerned.push(m);
      }
    }
    const answers = new Map<string, Promise<boolean>>();
    await Promise.all(
      concerned.map(async (m) => {
        const who = m.who;
        const name = topicName(m.topic);
        const k = who.role + JSON.stringify(who.claims) + "\u0000" + name;
        let answer = answers.get(k);
        if (!answer) answers.set(k, (answer = mayJoinPrivate(this.pool, who, name)));
        // A member that left or changed its token meanwhile was checked by that change.
        if (!(await answer) && m.who === who && this.isMember(m)) m.end?.(unauthorizedReason(name));
      }),
    );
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
   * whom its table's rule names (deletedRowRules).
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
          const byBoard = deletedRowRules(table.schema, table.table).some((r) => "boardReaders" in r);
          if (byBoard && typeof old.board_id === "string") g.boards.add(old.board_id);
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
        return deletedRowRules(change.schema, change.table).some((rule) =>
          "user" in rule
            ? typeof sub === "string" && old[rule.user] !== undefined && old[rule.user] !== null && String(old[rule.user]) === sub
            : typeof old.board_id === "string" && v.boards.has(old.board_id),
        );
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
