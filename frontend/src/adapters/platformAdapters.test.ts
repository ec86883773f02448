import { renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { useAdapters } from "./AdapterProvider";
import { clipboardAdapter } from "./clipboardAdapter";
import { dragDropAdapter, toDragDropRecord } from "./dragDropAdapter";
import { eventsAdapter } from "./eventsAdapter";
import { fileAdapter, toFilePath } from "./fileAdapter";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});

describe("file adapter", () => {
  it.each<[string, string]>([
    ["/home/ada/boards/ref.pur", "/home/ada/boards/ref.pur"],
    ["file:///home/ada/My%20Boards/ref.pur", "/home/ada/My Boards/ref.pur"],
    ["FILE:///tmp/a.png", "/tmp/a.png"],
    ["relative/name.png", "relative/name.png"],
  ])("reads %s as %s", (input, path) => {
    expect(toFilePath(input)).toBe(path);
  });

  it.each(["https://example.com/a.png", "asset://localhost/a", "data:image/png;base64,AA"])("refuses %s", async (url) => {
    await expect(fileAdapter.readFile(url)).rejects.toThrow("Must be a file URL.");
    expect(bridge.calls).toEqual([]);
  });

  it("answers the bytes of plugin:fs|read_file", async () => {
    bridge.on("plugin:fs|read_file", () => new Uint8Array([7, 8]).buffer);
    await expect(fileAdapter.readFile("/tmp/x")).resolves.toEqual(new Uint8Array([7, 8]));
    expect(bridge.calls[0].args).toEqual({ path: "/tmp/x" });
  });
});

describe("clipboard adapter", () => {
  it("reads the image through its resource", async () => {
    bridge
      .on("plugin:clipboard-manager|read_image", () => ({ rid: 9 }))
      .on("plugin:image|size", ({ rid }) => (rid === 9 ? { width: 1, height: 2 } : null))
      .on("plugin:image|rgba", () => new Uint8Array(8).fill(255).buffer);
    await expect(clipboardAdapter.readImage()).resolves.toEqual({ rgbaData: new Uint8Array(8).fill(255), width: 1, height: 2 });
  });

  it.each<[string, boolean]>([
    ["The clipboard contents were not available in the requested format", false],
    ["No image on the clipboard", false],
    ["Clipboard is empty", false],
    ["format not available", false],
    ["X11 connection lost", true],
  ])("a read failure %j gives null (logged: %s)", async (message, logged) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("plugin:clipboard-manager|read_image", () => {
      throw message;
    });
    await expect(clipboardAdapter.readImage()).resolves.toBeNull();
    expect(error.mock.calls.length > 0).toBe(logged);
  });

  it.each<[unknown, string | null]>([
    ["hello", "hello"],
    ["  padded  ", "  padded  "],
    ["   \n ", null],
    ["", null],
  ])("readText of %j", async (text, expected) => {
    bridge.on("plugin:clipboard-manager|read_text", () => text);
    await expect(clipboardAdapter.readText()).resolves.toBe(expected);
  });
});

describe("events adapter", () => {
  it("hands only the payload to the callback and stops on unsubscribe", async () => {
    const seen: unknown[] = [];
    const stop = eventsAdapter.listen("team-boards-purged", (p) => seen.push(p));
    await flushPromises(10);
    bridge.emitEvent("team-boards-purged", { count: 2 });
    stop();
    await flushPromises(10);
    bridge.emitEvent("team-boards-purged", { count: 3 });
    expect(seen).toEqual([{ count: 2 }]);
  });

  it("logs failures to subscribe and to emit", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("plugin:event|listen", () => {
      throw "denied";
    });
    eventsAdapter.listen("x", () => {});
    await flushPromises(10);
    expect(error).toHaveBeenCalledWith("Failed to set up listener for event 'x':", "denied");
    delete window.__QUENZA__;
    await expect(eventsAdapter.emit("y", 1)).resolves.toBeUndefined();
    expect(error.mock.calls[1][0]).toBe("Failed to emit event 'y':");
  });
});

describe("drag and drop adapter", () => {
  it.each<[string, unknown, unknown]>([
    ["enter", { paths: ["/a.png"], position: { x: 1, y: 2 } }, { type: "enter", paths: ["/a.png"], position: { x: 1, y: 2 } }],
    ["over", { position: { x: 3, y: 4 } }, { type: "over", position: { x: 3, y: 4 } }],
    ["drop", { paths: ["/a.png", 5], position: { x: "1" } }, { type: "drop", paths: ["/a.png"], position: { x: 0, y: 0 } }],
    ["leave", null, { type: "leave" }],
  ])("maps %s", (type, payload, record) => {
    expect(toDragDropRecord(type, payload)).toEqual(record);
  });

  it("warns about and drops an unknown type", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(toDragDropRecord("hover", {})).toBeNull();
    expect(warn).toHaveBeenCalled();
  });

  it("listens to the four shell events of this webview and forwards records", async () => {
    const seen: unknown[] = [];
    const stop = dragDropAdapter.subscribe((r) => seen.push(r));
    await flushPromises(20);
    expect(bridge.callsOf("plugin:event|listen").map((c) => c.args)).toEqual(
      ["quenza://drag-enter", "quenza://drag-over", "quenza://drag-drop", "quenza://drag-leave"].map((event) =>
        expect.objectContaining({ event, target: { kind: "Webview", label: "main" } }),
      ),
    );
    bridge.emitEvent("quenza://drag-drop", { paths: ["/x.jpg"], position: { x: 10, y: 20 } });
    expect(seen).toEqual([{ type: "drop", paths: ["/x.jpg"], position: { x: 10, y: 20 } }]);
    stop();
    await flushPromises(20);
    expect(bridge.subscriptions.size).toBe(0);
  });
});

describe("useAdapters", () => {
  it("throws outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useAdapters())).toThrow(
      "useAdapters must be used within AdapterProvider. Make sure your component is wrapped with <AdapterProvider adapters={...}>.",
    );
  });
});
