import type {
  AccessChange,
  AccessTable,
  CollaborationStatus,
  CursorMessage,
  PresenceRecord,
  RealtimeAdapter,
  RealtimeChange,
  RealtimeStatus,
  SelectionMessage,
} from "../adapters/types";
import { listen } from "../bridge";
import { createBridgedLogger } from "../logging/logger";
import {
  accessChannelName,
  boardListChannel,
  boardsChannelName,
  broadcastChannelName,
  elementsChannelName,
  presenceChannelName,
} from "./realtimeNames";

const PREFIX = "[DesktopRealtimeAdapter]";
const log = createBridgedLogger({ module: "Realtime" });

/** Must equal the prefix the native socket writer looks for. */
export const PLACEHOLDER_TOKEN_PREFIX = "quenza-rt-token-ref:";

/** The parts of a realtime-js channel the adapter uses. */
export interface ChannelLike {
  on(type: string, filter: Record<string, unknown>, callback: (payload: any) => void): ChannelLike;
  subscribe(callback: (status: string, error?: Error) => void): ChannelLike;
  track(payload: Record<string, unknown>): Promise<string>;
  presenceState(): Record<string, Array<Record<string, unknown>>>;
  send(message: { type: "broadcast"; event: string; payload: unknown }): Promise<string>;
}

/** The parts of realtime-js's client the adapter uses. */
export interface ClientLike {
  channel(name: string, options: { config: Record<string, unknown> }): ChannelLike;
  removeChannel(channel: ChannelLike): Promise<unknown>;
  setAuth(token: string): Promise<void>;
}

export interface AdapterOptions {
  /** Subscribes to "auth-token-changed"; answers an unlisten. */
  onAuthTokenChanged?: (handler: (payload: unknown) => void) => Promise<() => void>;
}

/** The error's message and up to three nested causes, cut to 300 characters. */
export function errorDetail(error: unknown): string {
  const parts: string[] = [];
  let e: unknown = error;
  for (let depth = 0; e != null && depth < 4; depth++) {
    parts.push(e instanceof Error ? e.message : String(e));
    e = e instanceof Error ? (e as Error & { cause?: unknown }).cause : undefined;
  }
  const text = parts.join(" | ");
  return text.length > 300 ? `${text.slice(0, 300)}...` : text;
}

const AUTH_WORDS = /jwt|token|auth|forbidden|denied|permission|policy/i;
const authHint = (detail: string) =>
  !detail || AUTH_WORDS.test(detail) ? " If the user has board access, the realtime JWT may not yet be set on the WebSocket." : "";

function asRow(value: unknown): Record<string, unknown> | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  return Object.keys(value).length === 0 ? null : (value as Record<string, unknown>);
}

function changeType(payload: any): RealtimeChange["type"] {
  const type = String(payload?.eventType ?? payload?.type ?? "UPDATE").toUpperCase();
  return type === "INSERT" || type === "DELETE" ? type : "UPDATE";
}

export function toChange(table: "boards" | "elements", payload: any): RealtimeChange {
  return {
    table,
    type: changeType(payload),
    new: asRow(payload?.new ?? payload?.record),
    old: asRow(payload?.old ?? payload?.old_record),
    commitTimestamp: typeof payload?.commit_timestamp === "string" ? payload.commit_timestamp : new Date().toISOString(),
  };
}

/** Counts reports per key and tells listeners when the aggregate changes. */
class Aggregate<S extends string> {
  #reports = new Map<object, S>();
  #listeners = new Set<(value: S | null) => void>();
  #value: S | null;
  constructor(
    private readonly combine: (values: S[]) => S | null,
    private readonly onChange: (from: S | null, to: S | null) => void = () => {},
  ) {
    this.#value = combine([]);
  }
  get value() {
    return this.#value;
  }
  report(key: object, value: S) {
    this.#reports.set(key, value);
    this.#update();
  }
  withdraw(key: object) {
    if (this.#reports.delete(key)) this.#update();
  }
  listen(listener: (value: S | null) => void): () => void {
    this.#listeners.add(listener);
    listener(this.#value);
    return () => this.#listeners.delete(listener);
  }
  #update() {
    const next = this.combine([...this.#reports.values()]);
    if (next === this.#value) return;
    const from = this.#value;
    this.#value = next;
    this.onChange(from, next);
    for (const l of [...this.#listeners]) {
      try {
        l(next);
      } catch (e) {
        log.warn(`${PREFIX} status handler threw:`, e);
      }
    }
  }
}

/** Logs a channel's troubles once until it recovers or the detail changes. */
function onceLogger() {
  let last: string | null = null;
  return {
    log(key: string, write: () => void) {
      if (key === last) return;
      last = key;
      write();
    },
    reset() {
      last = null;
    },
  };
}

interface SharedChannel<L> {
  channel: ChannelLike | null;
  listeners: Set<L>;
}

export function createRealtimeAdapter(client: ClientLike, options: AdapterOptions = {}): RealtimeAdapter {
  let tokenCounter = 0;
  const setPlaceholder = () => {
    client.setAuth(`${PLACEHOLDER_TOKEN_PREFIX}${tokenCounter++}`).catch((e) => log.warn(`${PREFIX} setAuth failed:`, e));
  };
  setPlaceholder();
  let unlistenAuth: (() => void) | null = null;
  let destroyed = false;
  options
    .onAuthTokenChanged?.((payload) => {
      const ok = payload === null || (typeof payload === "object" && typeof (payload as { signed_in?: unknown }).signed_in === "boolean");
      if (ok) setPlaceholder();
    })
    .then((unlisten) => {
      if (destroyed) unlisten();
      else unlistenAuth = unlisten;
    })
    .catch((e) => log.warn(`${PREFIX} could not listen for auth-token-changed:`, e));

  let outageStartedAt: number | null = null;
  const status = new Aggregate<RealtimeStatus>(
    (values) =>
      values.includes("connected") ? "connected" : values.includes("error") ? "error" : values.includes("disconnected") ? "disconnected" : null,
    (from, to) => {
      if (from === "connected" && to !== "connected") outageStartedAt = Date.now();
      if (to === "connected" && outageStartedAt !== null) {
        log.info(`${PREFIX} realtime recovered after ${Math.round((Date.now() - outageStartedAt) / 1000)}s`);
        outageStartedAt = null;
      }
      if (to === "error" && (from === "connected" || from === null)) {
        log.warn(`${PREFIX} realtime status is error: the UI shows "Reconnecting"`);
      } else if (to === "disconnected") {
        log.info(`${PREFIX} realtime status is disconnected`);
      }
    },
  );
  const collaboration = new Aggregate<CollaborationStatus>((values) => (values.includes("degraded") ? "degraded" : "connected"));

  // Every change channel's last report, for the coverage: one channel that
  // is not connected means its notices are being missed.
  const coverage = new Aggregate<"covered" | "gap">((values) =>
    values.length === 0 ? null : values.every((v) => v === "covered") ? "covered" : "gap",
  );

  function subscribeChanges(name: string, bindings: Array<{ table: string; filter: string; deliver: (payload: any) => void }>) {
    const key = {};
    let channel: ChannelLike | null = null;
    let active = true;
    const once = onceLogger();
    try {
      channel = client.channel(name, { config: {} });
      for (const binding of bindings) {
        channel.on("postgres_changes", { event: "*", schema: "public", table: binding.table, filter: binding.filter }, (payload) => {
          if (!active) return;
          try {
            binding.deliver(payload);
          } catch (e) {
            log.warn(`${PREFIX} onChange handler threw:`, e);
          }
        });
      }
      channel.subscribe((state, error) => {
        if (!active) return;
        const mapped: RealtimeStatus = state === "SUBSCRIBED" ? "connected" : state === "CLOSED" ? "disconnected" : "error";
        status.report(key, mapped);
        coverage.report(key, mapped === "connected" ? "covered" : "gap");
        if (state === "SUBSCRIBED") {
          once.reset();
          return;
        }
        const detail = error ? errorDetail(error) : "";
        once.log(`${state}|${detail}`, () => log.warn(`${PREFIX} channel ${name} reported ${state}`, detail));
      });
    } catch (e) {
      log.warn(`${PREFIX} postgres-changes channel setup failed for ${name}:`, e);
      status.report(key, "error");
      coverage.report(key, "gap");
    }
    return () => {
      if (!active) return;
      active = false;
      status.withdraw(key);
      coverage.withdraw(key);
      if (channel) client.removeChannel(channel).catch((e) => log.warn(`${PREFIX} removeChannel (postgres-changes) failed:`, e));
    };
  }

  const rowChanges = (table: "boards" | "elements", filter: string, handler: (c: RealtimeChange) => void) => [
    { table, filter, deliver: (payload: any) => handler(toChange(table, payload)) },
  ];
  const accessChanges = (table: AccessTable, filter: string, handler: (c: AccessChange) => void) => ({
    table,
    filter,
    deliver: (payload: any) => handler({ table, type: changeType(payload) }),
  });

  // Presence and broadcast channels are shared per board by all listeners.
  type PresenceListener = (present: PresenceRecord[]) => void;
  const presence = new Map<string, SharedChannel<PresenceListener> & { last: PresenceRecord[] | null }>();
  type BroadcastListener = { cursor: (c: CursorMessage) => void; selection: (s: SelectionMessage) => void };
  const broadcasts = new Map<string, SharedChannel<BroadcastListener> & { canSend: boolean; lastSelection: SelectionMessage | null }>();

  function openPresence(boardId: string, own: PresenceRecord) {
    const name = presenceChannelName(boardId);
    const entry = { channel: null as ChannelLike | null, listeners: new Set<PresenceListener>(), last: null as PresenceRecord[] | null };
    presence.set(boardId, entry);
    const once = onceLogger();
    try {
      const channel = client.channel(name, { config: { private: true, presence: { key: own.userId, enabled: true } } });
      entry.channel = channel;
      channel.on("presence", { event: "sync" }, () => {
        try {
          const seen = new Map<string, PresenceRecord>();
          for (const metas of Object.values(channel.presenceState())) {
            for (const meta of metas) {
              const userId = typeof meta.userId === "string" ? meta.userId : "";
              if (!userId || seen.has(userId)) continue;
              seen.set(userId, {
                userId,
                displayName: typeof meta.displayName === "string" ? meta.displayName : userId,
                color: typeof meta.color === "string" ? meta.color : "",
                joinedAt: typeof meta.joinedAt === "number" ? meta.joinedAt : 0,
              });
            }
          }
          entry.last = [...seen.values()];
          for (const l of [...entry.listeners]) l(entry.last);
        } catch (e) {
          log.warn(`${PREFIX} presenceState parse failed:`, e);
        }
      });
      channel.subscribe((state, error) => {
        if (presence.get(boardId) !== entry) return;
        if (state === "SUBSCRIBED") {
          once.reset();
          collaboration.report(entry, "connected");
          channel
            .track({ ...own })
            .then((answer) => {
              if (answer !== "ok")
                log.warn(`${PREFIX} presence track was not accepted (${answer}) — this user will not be visible to others on this board`);
            })
            .catch((e) => log.warn(`${PREFIX} presence track rejected:`, e));
        } else if (state === "CHANNEL_ERROR" || state === "TIMED_OUT") {
          const detail = error ? errorDetail(error) : "";
          once.log(`${state}|${detail}`, () =>
            log.warn(`${PREFIX} presence subscribe failed for ${name} (status=${state}).${authHint(detail)}`, detail),
          );
          collaboration.report(entry, "degraded");
        }
      });
    } catch (e) {
      log.warn(`${PREFIX} presence channel setup failed for ${name}:`, e);
      collaboration.report(entry, "degraded");
    }
    return entry;
  }

  function openBroadcast(boardId: string) {
    const name = broadcastChannelName(boardId);
    const entry = {
      channel: null as ChannelLike | null,
      listeners: new Set<BroadcastListener>(),
      canSend: false,
      lastSelection: null as SelectionMessage | null,
    };
    broadcasts.set(boardId, entry);
    const once = onceLogger();
    try {
      const channel = client.channel(name, { config: { private: true, broadcast: { self: false, ack: false } } });
      entry.channel = channel;
      for (const event of ["cursor", "selection"] as const) {
        channel.on("broadcast", { event }, (message) => {
          for (const l of [...entry.listeners]) {
            try {
              l[event](message?.payload);
            } catch (e) {
              log.warn(`${PREFIX} ${event} handler threw:`, e);
            }
          }
        });
      }
      channel.subscribe((state, error) => {
        if (broadcasts.get(boardId) !== entry) return;
        if (state === "SUBSCRIBED") {
          once.reset();
          entry.canSend = true;
          collaboration.report(entry, "connected");
          if (entry.lastSelection) send(entry, "selection", { ...entry.lastSelection, sentAt: Date.now() });
        } else if (state === "CHANNEL_ERROR" || state === "TIMED_OUT") {
          entry.canSend = false;
          const detail = error ? errorDetail(error) : "";
          once.log(`${state}|${detail}`, () =>
            log.warn(`${PREFIX} broadcast subscribe failed for ${name} (status=${state}).${authHint(detail)}`, detail),
          );
          collaboration.report(entry, "degraded");
        } else {
          entry.canSend = false;
        }
      });
    } catch (e) {
      log.warn(`${PREFIX} broadcast channel setup failed for ${name}:`, e);
      collaboration.report(entry, "degraded");
    }
    return entry;
  }

  function send(entry: { channel: ChannelLike | null; canSend: boolean }, event: string, payload: unknown) {
    if (!entry.channel || !entry.canSend) return;
    entry.channel.send({ type: "broadcast", event, payload }).catch((e) => log.warn(`${PREFIX} ${event} send failed:`, e));
  }

  function release<L>(map: Map<string, SharedChannel<L>>, boardId: string, entry: SharedChannel<L>, listener: L) {
    entry.listeners.delete(listener);
    if (entry.listeners.size > 0 || map.get(boardId) !== entry) return;
    map.delete(boardId);
    collaboration.withdraw(entry);
    if (entry.channel) client.removeChannel(entry.channel).catch(() => {});
  }

  return {
    subscribeToBoards(userId, handler) {
      return subscribeChanges(boardsChannelName(userId), rowChanges("boards", `user_id=eq.${userId}`, handler));
    },
    subscribeToBoardsInList(boardIds, handler) {
      if (boardIds.length === 0) return () => {};
      const { name, filter } = boardListChannel(boardIds);
      return subscribeChanges(name, rowChanges("boards", filter, handler));
    },
    subscribeToElements(userId, boardId, handler) {
      return subscribeChanges(elementsChannelName(userId, boardId), rowChanges("elements", `board_id=eq.${boardId}`, handler));
    },
    subscribeToAccess(userId, handler) {
      return subscribeChanges(accessChannelName(userId), [
        accessChanges("board_shares", `shared_with_id=eq.${userId}`, handler),
        accessChanges("team_members", `user_id=eq.${userId}`, handler),
      ]);
    },
    onStatus(listener) {
      return status.listen(listener);
    },
    onCoverage(listener) {
      return coverage.listen((v) => listener(v === null ? null : v === "covered"));
    },
    onCollaborationStatus(listener) {
      return collaboration.listen((v) => listener(v ?? "connected"));
    },
    subscribeToPresence(boardId, own, listener) {
      const entry = presence.get(boardId) ?? openPresence(boardId, own);
      entry.listeners.add(listener);
      if (entry.last) listener(entry.last);
      return () => release(presence, boardId, entry, listener);
    },
    subscribeToBroadcast(boardId, onCursor, onSelection) {
      const entry = broadcasts.get(boardId) ?? openBroadcast(boardId);
      const listener = { cursor: onCursor, selection: onSelection };
      entry.listeners.add(listener);
      return () => release(broadcasts, boardId, entry, listener);
    },
    sendCursor(boardId, cursor) {
      const entry = broadcasts.get(boardId);
      if (entry) send(entry, "cursor", cursor);
    },
    sendSelection(boardId, selection) {
      const entry = broadcasts.get(boardId);
      if (!entry) return;
      entry.lastSelection = selection;
      send(entry, "selection", selection);
    },
    destroy() {
      if (destroyed) return;
      destroyed = true;
      unlistenAuth?.();
      unlistenAuth = null;
    },
  };
}

/** Listens for the account's token changes through the bridge. */
export function listenAuthTokenChanged(handler: (payload: unknown) => void): Promise<() => void> {
  return listen("auth-token-changed", (event) => handler(event.payload));
}
