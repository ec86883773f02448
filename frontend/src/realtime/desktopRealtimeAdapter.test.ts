import { beforeEach, describe, expect, it, vi } from "vitest";
import type { RealtimeChange } from "../adapters/types";
import { flushPromises } from "../test/fakeBridge";
import { createRealtimeAdapter, PLACEHOLDER_TOKEN_PREFIX, type ChannelLike, type ClientLike } from "./desktopRealtimeAdapter";
import { boardListChannel, fnv1a, labelColor, userColor } from "./realtimeNames";

// A realtime client that keeps its channels and lets the test play the server.
class FakeChannel implements ChannelLike {
  handlers: Array<{ type: string; filter: Record<string, unknown>; callback: (p: any) => void }> = [];
  status: ((s: string, e?: Error) => void) | null = null;
  tracked: Record<string, unknown>[] = [];
  sent: Array<{ event: string; payload: unknown }> = [];
  state: Record<string, Array<Record<string, unknown>>> = {};
  constructor(
    readonly name: string,
    readonly config: Record<string, unknown>,
  ) {}
  on(type: string, filter: Record<string, unknown>, callback: (p: any) => void) {
    this.handlers.push({ type, filter, callback });
    return this;
  }
  subscribe(callback: (s: string, e?: Error) => void) {
    this.status = callback;
    return this;
  }
  track(payload: Record<string, unknown>) {
    this.tracked.push(payload);
    return Promise.resolve("ok");
  }
  presenceState() {
    return this.state;
  }
  send(message: { event: string; payload: unknown }) {
    this.sent.push({ event: message.event, payload: message.payload });
    return Promise.resolve("ok");
  }
  emit(type: string, payload: unknown, event?: string) {
    for (const h of this.handlers) if (h.type === type && (event === undefined || h.filter.event === event)) h.callback(payload);
  }
}

class FakeClient implements ClientLike {
  channels: FakeChannel[] = [];
  removed: string[] = [];
  tokens: string[] = [];
  channel(name: string, options: { config: Record<string, unknown> }) {
    const c = new FakeChannel(name, options.config);
    this.channels.push(c);
    return c;
  }
  removeChannel(channel: ChannelLike) {
    this.removed.push((channel as FakeChannel).name);
    return Promise.resolve("ok");
  }
  setAuth(token: string) {
    this.tokens.push(token);
    return Promise.resolve();
  }
  named(name: string) {
    const c = this.channels.find((ch) => ch.name === name);
    if (!c) throw new Error(`no channel ${name}`);
    return c;
  }
}

let client: FakeClient;
let authHandler: ((payload: unknown) => void) | null;
beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  client = new FakeClient();
  authHandler = null;
});
const make = () =>
  createRealtimeAdapter(client, {
    onAuthTokenChanged: (h) => {
      authHandler = h;
      return Promise.resolve(() => {
        authHandler = null;
      });
    },
  });

describe("the realtime adapter's token", () => {
  it("gives the client a fresh placeholder at start and on each token change, ignoring other payloads", async () => {
    const adapter = make();
    await flushPromises();
    authHandler?.({ signed_in: true });
    authHandler?.("garbage");
    authHandler?.(null);
    expect(client.tokens).toEqual([0, 1, 2].map((n) => `${PLACEHOLDER_TOKEN_PREFIX}${n}`));
    expect(PLACEHOLDER_TOKEN_PREFIX).toHaveLength(20);
    adapter.destroy();
    expect(authHandler).toBeNull();
  });
});

describe("change channels", () => {
  it("subscribe with the names and filters the server expects and hand on change records", () => {
    const adapter = make();
    const seen: RealtimeChange[] = [];
    adapter.subscribeToBoards("u1", (c) => seen.push(c));
    adapter.subscribeToElements("u1", "b1", (c) => seen.push(c));
    const boards = client.named("quenza:desktop:boards:user:u1");
    expect(boards.handlers[0].filter).toEqual({ event: "*", schema: "public", table: "boards", filter: "user_id=eq.u1" });
    const elements = client.named("quenza:desktop:elements:user:u1:board:b1");
    expect(elements.handlers[0].filter).toMatchObject({ table: "elements", filter: "board_id=eq.b1" });
    boards.emit("postgres_changes", { eventType: "UPDATE", new: { id: "b1", sync_version: 3 }, old: {}, commit_timestamp: "2026-01-01T00:00:00Z" });
    elements.emit("postgres_changes", { eventType: "DELETE", new: {}, old: { id: "e1", board_id: "b1" } });
    expect(seen[0]).toEqual({ table: "boards", type: "UPDATE", new: { id: "b1", sync_version: 3 }, old: null, commitTimestamp: "2026-01-01T00:00:00Z" });
    expect(seen[1]).toMatchObject({ table: "elements", type: "DELETE", new: null, old: { id: "e1", board_id: "b1" } });
    expect(typeof seen[1].commitTimestamp).toBe("string");
  });

  it("aggregate their status: connected if any is, else error, else disconnected; unsubscribing withdraws", () => {
    const adapter = make();
    const statuses: Array<string | null> = [];
    adapter.onStatus((s) => statuses.push(s));
    const offBoards = adapter.subscribeToBoards("u1", () => {});
    const offElements = adapter.subscribeToElements("u1", "b1", () => {});
    const [boards, elements] = client.channels;
    boards.status?.("CHANNEL_ERROR", new Error("boom"));
    elements.status?.("SUBSCRIBED");
    boards.status?.("TIMED_OUT");
    elements.status?.("CLOSED");
    offBoards();
    offBoards();
    offElements();
    expect(statuses).toEqual([null, "error", "connected", "error", "disconnected", null]);
    expect(client.removed).toEqual(["quenza:desktop:boards:user:u1", "quenza:desktop:elements:user:u1:board:b1"]);
  });

  it.each([
    [["b", "a"], "quenza:desktop:boards:list:a|b", "id=in.(a,b)"],
    [[...Array.from({ length: 50 }, (_, i) => `i${String(i).padStart(2, "0")}`), "z"], null, null],
  ])("name a list of boards by its ids, hashed when long", (ids, name, filter) => {
    const channel = boardListChannel(ids);
    const joined = [...ids].sort().join("|");
    if (name) {
      expect(channel).toEqual({ name, filter });
    } else {
      expect(joined).toHaveLength(201);
      expect(channel.name).toMatch(/^quenza:desktop:boards:list:fnv1a-[0-9a-f]{8}$/);
      expect(channel.filter).toBe(`id=in.(${[...ids].sort().join(",")})`);
    }
  });

  it("watch the rows that give the user access on one channel, handing on only the kind of change", () => {
    const adapter = make();
    const seen: unknown[] = [];
    adapter.subscribeToAccess("u1", (c) => seen.push(c));
    const access = client.named("quenza:desktop:access:user:u1");
    expect(access.handlers.map((h) => h.filter)).toEqual([
      { event: "*", schema: "public", table: "board_shares", filter: "shared_with_id=eq.u1" },
      { event: "*", schema: "public", table: "team_members", filter: "user_id=eq.u1" },
    ]);
    access.handlers[0].callback({ eventType: "INSERT", new: { id: "s1", board_id: "b9", access_level: "edit" } });
    access.handlers[0].callback({ eventType: "DELETE", new: {}, old: { id: "s1" } });
    access.handlers[1].callback({ eventType: "INSERT", new: { team_id: "t1", user_id: "u1" } });
    expect(seen).toEqual([
      { table: "board_shares", type: "INSERT" },
      { table: "board_shares", type: "DELETE" },
      { table: "team_members", type: "INSERT" },
    ]);
  });

  it("cover every change only while each channel that reported is connected", () => {
    const adapter = make();
    const coverage: Array<boolean | null> = [];
    adapter.onCoverage((c) => coverage.push(c));
    adapter.subscribeToBoards("u1", () => {});
    const offAccess = adapter.subscribeToAccess("u1", () => {});
    const [boards, access] = client.channels;
    boards.status?.("SUBSCRIBED");
    access.status?.("CHANNEL_ERROR", new Error("Unable to subscribe to changes"));
    access.status?.("SUBSCRIBED");
    boards.status?.("CHANNEL_ERROR");
    boards.status?.("SUBSCRIBED");
    offAccess();
    expect(coverage).toEqual([null, true, false, true, false, true]);
  });

  it("subscribe nothing for an empty list", () => {
    make().subscribeToBoardsInList([], () => {})();
    expect(client.channels).toEqual([]);
  });
});

describe("presence and broadcast", () => {
  const own = { userId: "me", displayName: "Me", color: "#ef4444", joinedAt: 1 };

  it("share one presence channel per board, list each user once, and close it when the last listener leaves", () => {
    const adapter = make();
    const first: string[][] = [];
    const offA = adapter.subscribeToPresence("b1", own, (list) => first.push(list.map((p) => p.userId)));
    const channel = client.named("quenza:presence:board:b1");
    expect(channel.config).toMatchObject({ private: true, presence: { key: "me" } });
    channel.status?.("SUBSCRIBED");
    expect(channel.tracked).toEqual([own]);
    channel.state = {
      me: [{ userId: "me", displayName: "Me" }],
      other: [{ userId: "o", displayName: "Other", color: "#3b82f6", joinedAt: 2 }, { userId: "o", displayName: "Other window" }],
    };
    channel.emit("presence", {}, "sync");
    expect(first).toEqual([["me", "o"]]);
    const late: string[][] = [];
    const offB = adapter.subscribeToPresence("b1", { ...own, displayName: "ignored" }, (list) => late.push(list.map((p) => p.displayName)));
    expect(late).toEqual([["Me", "Other"]]);
    expect(client.channels).toHaveLength(1);
    offA();
    expect(client.removed).toEqual([]);
    offB();
    expect(client.removed).toEqual(["quenza:presence:board:b1"]);
  });

  it("send cursors only while subscribed, resend the last selection on resubscribe, and report degradation", () => {
    const adapter = make();
    const collaboration: string[] = [];
    adapter.onCollaborationStatus((s) => collaboration.push(s));
    const cursors: unknown[] = [];
    adapter.subscribeToBroadcast("b1", (c) => cursors.push(c), () => {});
    adapter.subscribeToPresence("b1", own, () => {});
    const cast = client.named("quenza:broadcast:board:b1");
    const presence = client.named("quenza:presence:board:b1");
    expect(cast.config).toMatchObject({ private: true, broadcast: { self: false } });
    adapter.sendCursor("b1", { userId: "me", x: 1, y: 2, sentAt: 3 });
    expect(cast.sent).toEqual([]);
    presence.status?.("SUBSCRIBED");
    cast.status?.("SUBSCRIBED");
    adapter.sendCursor("b1", { userId: "me", x: 1, y: 2, sentAt: 3 });
    adapter.sendSelection("b1", { userId: "me", x: 0, y: 0, width: 5, height: 5, sentAt: 4 });
    cast.status?.("CHANNEL_ERROR", new Error("Unauthorized"));
    adapter.sendCursor("b1", { userId: "me", x: 9, y: 9, sentAt: 5 });
    cast.status?.("SUBSCRIBED");
    expect(cast.sent.map((s) => s.event)).toEqual(["cursor", "selection", "selection"]);
    expect((cast.sent[2].payload as { width: number }).width).toBe(5);
    expect(collaboration).toEqual(["connected", "degraded", "connected"]);
    cast.emit("broadcast", { payload: { userId: "o", x: 4, y: 4, sentAt: 6 } }, "cursor");
    expect(cursors).toEqual([{ userId: "o", x: 4, y: 4, sentAt: 6 }]);
  });
});

describe("user colours", () => {
  it("come from the FNV-1a hash of the id, the first for an empty id, with a readable label", () => {
    expect(fnv1a("")).toBe(2166136261);
    expect(fnv1a("a")).toBe(0xe40c292c);
    expect(userColor("")).toBe("#ef4444");
    expect(userColor("a")).toBe(["#ef4444", "#f97316", "#eab308", "#22c55e", "#06b6d4", "#3b82f6", "#a855f7", "#ec4899"][0xe40c292c % 8]);
    expect(labelColor("#eab308")).toBe("#000000");
    expect(labelColor("#1e3a8a")).toBe("#ffffff");
    expect(labelColor("#777777")).toBe("#000000");
  });
});
