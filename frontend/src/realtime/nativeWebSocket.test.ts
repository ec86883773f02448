import { beforeEach, describe, expect, it } from "vitest";
import { deferred, type Deferred } from "../test/fakeBoards";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { NativeWebSocket } from "./nativeWebSocket";

let bridge: FakeBridge;
let connects: Array<{ channel: number; answer: Deferred<number> }>;
let indexes: Map<number, number>;

beforeEach(() => {
  bridge = installFakeBridge();
  connects = [];
  indexes = new Map();
  bridge.on("realtime_socket_connect", (args: { onMessage: string }) => {
    const answer = deferred<number>();
    connects.push({ channel: Number(args.onMessage.split(":")[1]), answer });
    return answer.promise;
  });
  bridge.on("realtime_socket_send", () => null);
  bridge.on("realtime_socket_disconnect", () => null);
});

// The native side pushes one message on the socket's channel.
function push(message: unknown, which = 0) {
  const channel = connects[which].channel;
  const index = indexes.get(channel) ?? 0;
  indexes.set(channel, index + 1);
  bridge.runCallback(channel, { index, message });
}

function record(ws: NativeWebSocket) {
  const seen: string[] = [];
  ws.onopen = () => seen.push("open");
  ws.onmessage = (e) => seen.push(`message:${typeof e.data === "string" ? e.data : `[${new Uint8Array(e.data).join(",")}]`}`);
  ws.onerror = () => seen.push("error");
  ws.onclose = (e) => seen.push(`close:${e.code}:${e.reason}:${e.wasClean}`);
  return seen;
}

const sent = () => bridge.callsOf("realtime_socket_send").map((c) => c.args);

describe("the WebSocket stand-in over the native socket", () => {
  it("sends what was queued while connecting in order, numbering frames per socket", async () => {
    const ws = new NativeWebSocket("ws://127.0.0.1:1/realtime/v1/websocket?vsn=2.0.0");
    const seen = record(ws);
    expect(ws.readyState).toBe(NativeWebSocket.CONNECTING);
    ws.send("first");
    ws.send(new Uint8Array([9, 1, 2, 3]).subarray(1, 3));
    expect(sent()).toEqual([]);
    connects[0].answer.resolve(4);
    await flushPromises();
    expect(ws.readyState).toBe(NativeWebSocket.OPEN);
    ws.send(new Uint8Array([7]).buffer);
    expect(sent()).toEqual([
      { id: 4, seq: 0, message: { type: "Text", data: "first" } },
      { id: 4, seq: 1, message: { type: "Binary", data: [1, 2] } },
      { id: 4, seq: 2, message: { type: "Binary", data: [7] } },
    ]);
    expect(seen).toEqual(["open"]);
  });

  it("hands on messages that arrived before it listened, in order, then text and binary as they come", async () => {
    const ws = new NativeWebSocket("ws://x/realtime/v1/websocket");
    const seen = record(ws);
    push({ type: "Text", data: "early 1" });
    push({ type: "Text", data: "early 2" });
    connects[0].answer.resolve(0);
    await flushPromises();
    push({ type: "Binary", data: [1, 2, 3] });
    push({ type: "Error", data: "realtime frame dropped: no access token (x)" });
    expect(seen).toEqual(["open", "message:early 1", "message:early 2", "message:[1,2,3]"]);
  });

  it.each([
    ["a close with a code", { type: "Close", data: { code: 4000, reason: "bye" } }, "close:4000:bye:true"],
    ["a close without details", { type: "Close", data: null }, "close:1006::false"],
  ])("ends on %s, once, and drops what is sent afterwards", async (_name, message, expected) => {
    const ws = new NativeWebSocket("ws://x/realtime/v1/websocket");
    const seen = record(ws);
    connects[0].answer.resolve(1);
    await flushPromises();
    push(message);
    push({ type: "Close", data: { code: 1000, reason: "" } });
    ws.send("too late");
    expect(seen).toEqual(["open", expected]);
    expect(ws.readyState).toBe(NativeWebSocket.CLOSED);
    expect(sent()).toEqual([]);
  });

  it("a close asked for before the connect answered disconnects the socket once known and closes cleanly", async () => {
    const ws = new NativeWebSocket("ws://x/realtime/v1/websocket");
    const seen = record(ws);
    ws.send("never");
    ws.close(4001, "leaving");
    expect(ws.readyState).toBe(NativeWebSocket.CLOSING);
    connects[0].answer.resolve(3);
    await flushPromises();
    expect(bridge.callsOf("realtime_socket_disconnect").map((c) => c.args)).toEqual([{ id: 3 }]);
    expect(seen).toEqual(["close:4001:leaving:true"]);
    expect(sent()).toEqual([]);
  });

  it("a refused connect reports an error and an unclean close", async () => {
    const ws = new NativeWebSocket("ws://x/realtime/v1/websocket");
    const seen = record(ws);
    const listened: string[] = [];
    ws.addEventListener("close", (e) => listened.push(`listener:${e.code}`));
    connects[0].answer.reject("realtime socket refused: too many sockets");
    await flushPromises();
    expect(seen).toEqual(["error", "close:1006::false"]);
    expect(listened).toEqual(["listener:1006"]);
  });
});
