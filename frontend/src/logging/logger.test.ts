import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import {
  buildNativeLogText,
  createBridgedLogger,
  createLogger,
  formatPrefix,
  getDefaultLogLevel,
  serializeLogData,
  setDefaultLogLevel,
} from "./logger";

let spies: Record<"log" | "info" | "warn" | "error", ReturnType<typeof vi.spyOn>>;
beforeEach(() => {
  spies = {
    log: vi.spyOn(console, "log").mockImplementation(() => {}),
    info: vi.spyOn(console, "info").mockImplementation(() => {}),
    warn: vi.spyOn(console, "warn").mockImplementation(() => {}),
    error: vi.spyOn(console, "error").mockImplementation(() => {}),
  };
});
const initialDefault = getDefaultLogLevel();
afterEach(() => setDefaultLogLevel(initialDefault));

describe("console lines", () => {
  it.each<["debug" | "info" | "warn" | "error", string, string | undefined, Date | null, string]>([
    ["debug", "debug", "AutoSave", new Date(2026, 0, 2, 3, 4, 5, 6), "03:04:05.006 [DEBUG] [AutoSave]"],
    ["info", "info", "Boards", new Date(2026, 0, 2, 13, 14, 15, 160), "13:14:15.160 [INFO ] [Boards]"],
    ["warn", "warn", undefined, new Date(2026, 0, 2, 23, 59, 59, 999), "23:59:59.999 [WARN ]"],
    ["error", "error", "Storage", null, "[ERROR] [Storage]"],
  ])("prefix of %s", (level, _m, module, time, expected) => {
    expect(formatPrefix(level, module, time)).toBe(expected);
  });

  it("writes with the level's console method, passing prefix, message and data apart", () => {
    const log = createLogger({ module: "Boards", includeTimestamp: false });
    const data = { count: 2 };
    log.debug("listed", data);
    log.info("opened");
    log.warn("slow");
    log.error("failed", "reason");
    expect(spies.log).toHaveBeenCalledWith("[DEBUG] [Boards]", "listed", data);
    expect(spies.info).toHaveBeenCalledWith("[INFO ] [Boards]", "opened");
    expect(spies.warn).toHaveBeenCalledWith("[WARN ] [Boards]", "slow");
    expect(spies.error).toHaveBeenCalledWith("[ERROR] [Boards]", "failed", "reason");
  });

  it("puts a timestamp first by default", () => {
    createLogger({ module: "M" }).info("x");
    expect(spies.info.mock.calls[0][0]).toMatch(/^\d\d:\d\d:\d\d\.\d{3} \[INFO \] \[M\]$/);
  });

  it("drops lines below the logger's minimum level", () => {
    const log = createLogger({ module: "M", minLevel: "warn" });
    log.debug("a");
    log.info("b");
    log.warn("c");
    expect(spies.log).not.toHaveBeenCalled();
    expect(spies.info).not.toHaveBeenCalled();
    expect(spies.warn).toHaveBeenCalledTimes(1);
  });

  it("follows the process-wide minimum when the logger sets none", () => {
    const log = createLogger({ module: "M" });
    setDefaultLogLevel("error");
    log.warn("hidden");
    log.error("shown");
    expect(spies.warn).not.toHaveBeenCalled();
    expect(spies.error).toHaveBeenCalledTimes(1);
  });
});

describe("native log text", () => {
  it("writes an Error in the data as name, message and cause, recursively", () => {
    const inner = new RangeError("disk full");
    const outer = new Error("save failed", { cause: inner });
    expect(serializeLogData({ error: outer })).toBe(
      '{"error":"Error: save failed (cause: RangeError: disk full)"}',
    );
    expect(serializeLogData(new Error("x", { cause: "plain text cause" }))).toBe('"Error: x (cause: plain text cause)"');
    expect(serializeLogData(new Error("x", { cause: { code: 7 } }))).toBe('"Error: x (cause: {\\"code\\":7})"');
  });

  it("falls back to the string form when the data cannot be JSON", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(serializeLogData(cyclic)).toBe("[object Object]");
    expect(serializeLogData(undefined)).toBe("undefined");
    expect(serializeLogData(10n)).toBe('"10"');
  });

  it("blanks control characters and caps the text at 4096 characters", () => {
    expect(buildNativeLogText("M", "line one\nline two\ttab\u0000nul\u007fdel\u001fus", undefined, false)).toBe(
      "[M] line one line two tab nul del us",
    );
    const long = buildNativeLogText("M", "x".repeat(5000), undefined, false);
    expect(long).toHaveLength(4096 + 3);
    expect(long.endsWith("x...")).toBe(true);
    expect(buildNativeLogText("M", "x".repeat(4092), undefined, false)).toHaveLength(4096);
  });

  it("blanks control characters inside the data as well", () => {
    expect(buildNativeLogText("M", "msg", "a\nb", true)).toBe('[M] msg "a\\nb"');
    expect(buildNativeLogText("M", "msg", { s: "\u0001" }, true)).toBe('[M] msg {"s":"\\u0001"}');
  });
});

describe("forwarding to the native log", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  const logs = () => bridge.callsOf("plugin:log|log").map((c) => c.args as Record<string, unknown>);

  it("forwards warnings and errors only, with the shell's level numbers", () => {
    const log = createBridgedLogger({ module: "AutoSave" });
    log.debug("d");
    log.info("i");
    log.warn("w", new Error("boom", { cause: new Error("root") }));
    log.error("e\nsecond line");
    expect(logs()).toEqual([
      expect.objectContaining({ level: 4, message: '[AutoSave] w "Error: boom (cause: Error: root)"', file: null, line: null, keyValues: null }),
      expect.objectContaining({ level: 5, message: "[AutoSave] e second line" }),
    ]);
    expect(typeof logs()[0].location).toBe("string");
  });

  it("reports the caller's position as location", () => {
    function saveSomething() {
      createBridgedLogger({ module: "M" }).warn("w");
    }
    saveSomething();
    expect(String(logs()[0].location)).toContain("saveSomething");
  });

  it("does not forward when bridging is off or the process-wide minimum hides the level", () => {
    createBridgedLogger({ module: "M", bridgeToNativeLog: false }).error("x");
    setDefaultLogLevel("error");
    createBridgedLogger({ module: "M", minLevel: "debug" }).warn("y");
    expect(logs()).toEqual([]);
    expect(spies.warn).toHaveBeenCalledTimes(1);
  });

  it("plain loggers never forward", () => {
    createLogger({ module: "M" }).error("x");
    expect(logs()).toEqual([]);
  });

  it("swallows a failing native log call", async () => {
    bridge.on("plugin:log|log", () => {
      throw "log service gone";
    });
    expect(() => createBridgedLogger({ module: "M" }).error("x")).not.toThrow();
    await Promise.resolve();
  });

  it("logs to the console alone outside the shell", () => {
    delete window.__QUENZA__;
    expect(() => createBridgedLogger({ module: "M" }).error("x")).not.toThrow();
    expect(spies.error).toHaveBeenCalledTimes(1);
  });
});
