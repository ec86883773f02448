import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { Channel, invoke } from ".";

function deliver(bridge: ReturnType<typeof installFakeBridge>, channel: { id: number }, payload: unknown) {
  bridge.runCallback(channel.id, payload);
}

describe("Channel", () => {
  it("hands messages on in index order whatever order they arrive in", () => {
    const bridge = installFakeBridge();
    const seen: string[] = [];
    const channel = new Channel<string>((m) => seen.push(m));
    deliver(bridge, channel, { index: 0, message: "a" });
    deliver(bridge, channel, { index: 2, message: "c" });
    expect(seen).toEqual(["a"]);
    deliver(bridge, channel, { index: 1, message: "b" });
    expect(seen).toEqual(["a", "b", "c"]);
  });

  it("drops a repeated index and keeps the first delivery", () => {
    const bridge = installFakeBridge();
    const seen: string[] = [];
    const channel = new Channel<string>((m) => seen.push(m));
    deliver(bridge, channel, { index: 1, message: "first 1" });
    deliver(bridge, channel, { index: 1, message: "second 1" });
    deliver(bridge, channel, { index: 0, message: "0" });
    deliver(bridge, channel, { index: 0, message: "0 again" });
    expect(seen).toEqual(["0", "first 1"]);
  });

  it("closes on the end marker only after every earlier message was handed over", () => {
    const bridge = installFakeBridge();
    const seen: number[] = [];
    const channel = new Channel<number>((m) => seen.push(m));
    deliver(bridge, channel, { index: 0, message: 0 });
    deliver(bridge, channel, { index: 2, end: true });
    expect(channel.closed).toBe(false);
    expect(bridge.callbacks.has(channel.id)).toBe(true);
    deliver(bridge, channel, { index: 1, message: 1 });
    expect(seen).toEqual([0, 1]);
    expect(channel.closed).toBe(true);
    expect(bridge.callbacks.has(channel.id)).toBe(false);
  });

  it("closes at once on an end marker when nothing is outstanding, and drops later deliveries", () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const channel = new Channel((m) => seen.push(m));
    deliver(bridge, channel, { index: 0, end: true });
    expect(channel.closed).toBe(true);
    channel.onmessage = (m) => seen.push(m);
    deliver(bridge, channel, { index: 0, message: "too late" });
    expect(seen).toEqual([]);
  });

  it("ignores malformed deliveries", () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const channel = new Channel((m) => seen.push(m));
    for (const junk of [null, 42, "x", {}, { index: "0", message: 1 }, { index: 0.5, message: 1 }, { index: 0 }]) {
      deliver(bridge, channel, junk);
    }
    deliver(bridge, channel, { index: 0, message: "ok" });
    expect(seen).toEqual(["ok"]);
  });

  it("keeps delivering after a listener throws and rethrows the error later", () => {
    const bridge = installFakeBridge();
    const rethrown: Array<() => void> = [];
    vi.spyOn(globalThis, "queueMicrotask").mockImplementation((fn) => void rethrown.push(fn));
    const seen: number[] = [];
    const channel = new Channel<number>((m) => {
      seen.push(m);
      if (m === 0) throw new Error("listener broke");
    });
    deliver(bridge, channel, { index: 0, message: 0 });
    deliver(bridge, channel, { index: 1, message: 1 });
    expect(seen).toEqual([0, 1]);
    expect(rethrown).toHaveLength(1);
    expect(() => rethrown[0]()).toThrow("listener broke");
  });

  it("travels in an argument object as __CHANNEL__:{id}", async () => {
    const bridge = installFakeBridge();
    bridge.on("realtime_socket_connect", () => 7);
    const channel = new Channel();
    await invoke("realtime_socket_connect", { url: "wss://example.invalid", onMessage: channel });
    expect(bridge.calls[0].args).toEqual({ url: "wss://example.invalid", onMessage: `__CHANNEL__:${channel.id}` });
  });
});
