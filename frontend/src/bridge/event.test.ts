import { describe, expect, it, vi } from "vitest";
import { flushPromises, installFakeBridge } from "../test/fakeBridge";
import { emit, invoke, listen, once, subscribeLate } from ".";

describe("invoke", () => {
  it("sends an empty argument object when none is given and resolves with the result", async () => {
    const bridge = installFakeBridge().on("list_boards", () => [{ id: "b" }]);
    await expect(invoke("list_boards")).resolves.toEqual([{ id: "b" }]);
    expect(bridge.calls).toEqual([{ cmd: "list_boards", args: {}, options: undefined }]);
  });

  it("rejects with the command's error string unchanged", async () => {
    installFakeBridge().on("get_board", () => {
      throw "Board not found: x";
    });
    await expect(invoke("get_board", { boardId: "x" })).rejects.toBe("Board not found: x");
  });

  it("rejects, naming the bridge object, when the page runs outside the shell", async () => {
    await expect(invoke("list_boards")).rejects.toThrow("window.__QUENZA__");
  });

  it("passes a raw body and its headers through", async () => {
    const bridge = installFakeBridge().on("save_export_file", () => null);
    const body = new Uint8Array([1, 2, 3]);
    await invoke("save_export_file", body, { headers: { "x-export-path": "L3RtcC9hLnBuZw==" } });
    expect(bridge.calls[0].args).toBe(body);
    expect(bridge.calls[0].options).toEqual({ headers: { "x-export-path": "L3RtcC9hLnBuZw==" } });
  });
});

describe("listen", () => {
  it("subscribes for any target, hands events to the handler and unsubscribes by event id", async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const unlisten = await listen<number>("sync-progress", (e) => seen.push(e.payload));
    const [call] = bridge.callsOf("plugin:event|listen");
    expect(call.args).toMatchObject({ event: "sync-progress", target: { kind: "Any" } });
    const handlerId = (call.args as { handler: number }).handler;

    bridge.emitEvent("sync-progress", 1);
    bridge.emitEvent("other-event", 2);
    expect(seen).toEqual([1]);

    await unlisten();
    expect(bridge.callsOf("plugin:event|unlisten")[0].args).toEqual({ event: "sync-progress", eventId: 1 });
    expect(bridge.callbacks.has(handlerId)).toBe(false);
    bridge.emitEvent("sync-progress", 3);
    expect(seen).toEqual([1]);

    await unlisten();
    expect(bridge.callsOf("plugin:event|unlisten")).toHaveLength(1);
  });

  it("names a window target when a label is given", async () => {
    const bridge = installFakeBridge();
    await listen("x", () => {}, { target: "main" });
    expect(bridge.callsOf("plugin:event|listen")[0].args).toMatchObject({ target: { kind: "Window", label: "main" } });
  });

  it("forgets its callback when the subscription is refused", async () => {
    const bridge = installFakeBridge().on("plugin:event|listen", () => {
      throw "event.listen not allowed";
    });
    await expect(listen("x", () => {})).rejects.toBe("event.listen not allowed");
    expect(bridge.callbacks.size).toBe(0);
  });

  it("once: removes the subscription before the handler runs and ignores later events", async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    await once<string>("auth-token-changed", (e) => {
      seen.push([e.payload, bridge.listenerCount("auth-token-changed")]);
    });
    bridge.emitEvent("auth-token-changed", "first");
    bridge.emitEvent("auth-token-changed", "second");
    await flushPromises();
    expect(seen).toEqual([["first", 0]]);
  });

  it("emit sends the event and payload", async () => {
    const bridge = installFakeBridge();
    await emit("quenza-ping", { a: 1 });
    await emit("quenza-ping");
    expect(bridge.callsOf("plugin:event|emit").map((c) => c.args)).toEqual([
      { event: "quenza-ping", payload: { a: 1 } },
      { event: "quenza-ping", payload: null },
    ]);
  });
});

describe("subscribeLate", () => {
  it("removes the listener once the subscription resolves when unsubscribed before that", async () => {
    const bridge = installFakeBridge();
    bridge.holdListens = true;
    const seen: unknown[] = [];
    const unsubscribe = subscribeLate(() => listen("image-optimized", (e) => seen.push(e.payload)), vi.fn());
    unsubscribe();
    bridge.releaseListens();
    await flushPromises(10);
    expect(bridge.listenerCount("image-optimized")).toBe(0);
    expect(bridge.callsOf("plugin:event|unlisten")).toHaveLength(1);
    bridge.emitEvent("image-optimized", "late");
    expect(seen).toEqual([]);
  });

  it("unsubscribes at most once", async () => {
    const bridge = installFakeBridge();
    const unsubscribe = subscribeLate(() => listen("e", () => {}), vi.fn());
    await flushPromises(10);
    unsubscribe();
    unsubscribe();
    await flushPromises(10);
    expect(bridge.callsOf("plugin:event|unlisten")).toHaveLength(1);
  });

  it("reports a failed subscription to the error logger", async () => {
    installFakeBridge().on("plugin:event|listen", () => {
      throw "denied";
    });
    const onError = vi.fn();
    subscribeLate(() => listen("e", () => {}), onError);
    await flushPromises(10);
    expect(onError).toHaveBeenCalledWith("denied");
  });

  it("reports a subscribe function that throws synchronously", async () => {
    const onError = vi.fn();
    const unsubscribe = subscribeLate(() => {
      throw new Error("boom");
    }, onError);
    await flushPromises();
    expect(onError).toHaveBeenCalledWith(new Error("boom"));
    expect(() => unsubscribe()).not.toThrow();
  });
});
