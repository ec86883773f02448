import { hasBridge, invoke } from "../bridge";

export type LogLevel = "debug" | "info" | "warn" | "error";

const LEVEL_ORDER: Record<LogLevel, number> = { debug: 0, info: 1, warn: 2, error: 3 };

/** The shell's log service numbers its levels from trace (1) to error (5). */
export const NativeLogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;

export const NATIVE_LOG_MAX_CHARS = 4096;

let defaultMinLevel: LogLevel = "debug";

export function setDefaultLogLevel(level: LogLevel): void {
  defaultMinLevel = level;
}

export function getDefaultLogLevel(): LogLevel {
  return defaultMinLevel;
}

export interface LoggerOptions {
  module?: string;
  minLevel?: LogLevel;
  includeTimestamp?: boolean;
}

export interface BridgedLoggerOptions extends LoggerOptions {
  bridgeToNativeLog?: boolean;
}

export interface Logger {
  debug(message: string, data?: unknown): void;
  info(message: string, data?: unknown): void;
  warn(message: string, data?: unknown): void;
  error(message: string, data?: unknown): void;
}

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

export function formatTimestamp(date: Date): string {
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;
}

export function formatPrefix(level: LogLevel, module: string | undefined, timestamp: Date | null): string {
  const parts: string[] = [];
  if (timestamp) parts.push(formatTimestamp(timestamp));
  parts.push(`[${level.toUpperCase().padEnd(5, " ")}]`);
  if (module) parts.push(`[${module}]`);
  return parts.join(" ");
}

const CONSOLE_METHOD: Record<LogLevel, "log" | "info" | "warn" | "error"> = {
  debug: "log",
  info: "info",
  warn: "warn",
  error: "error",
};

function writeConsole(level: LogLevel, prefix: string, message: string, data: unknown, hasData: boolean): void {
  try {
    const method = console[CONSOLE_METHOD[level]];
    if (hasData) method(prefix, message, data);
    else method(prefix, message);
  } catch {
    // Logging never throws.
  }
}

export function createLogger(options: LoggerOptions = {}): Logger {
  return buildLogger(options, null);
}

export function createBridgedLogger(options: BridgedLoggerOptions = {}): Logger {
  const bridge = options.bridgeToNativeLog ?? true;
  return buildLogger(options, bridge ? options.module : null);
}

function buildLogger(options: LoggerOptions, forwardModule: string | undefined | null): Logger {
  const { module, includeTimestamp = true } = options;
  const write = (level: LogLevel, message: string, args: unknown[], callSite?: Error) => {
    const minLevel = options.minLevel ?? defaultMinLevel;
    if (LEVEL_ORDER[level] < LEVEL_ORDER[minLevel]) return;
    const hasData = args.length > 0 && args[0] !== undefined;
    const data = args[0];
    writeConsole(level, formatPrefix(level, module, includeTimestamp ? new Date() : null), message, data, hasData);
    if (forwardModule !== null && (level === "warn" || level === "error")) {
      // The process-wide minimum gates the native log even when a logger
      // lowers its own console threshold.
      if (LEVEL_ORDER[level] < LEVEL_ORDER[defaultMinLevel]) return;
      forwardToNativeLog(level, forwardModule, message, hasData ? data : undefined, hasData, callerLocation(callSite));
    }
  };
  // warn and error take their call site here, one frame above the caller,
  // rather than counting frames later: JavaScriptCore drops frames of calls
  // in tail position, so a deeper count would be off by one there.
  return {
    debug(message, ...args) {
      write("debug", message, args);
    },
    info(message, ...args) {
      write("info", message, args);
    },
    warn(message, ...args) {
      write("warn", message, args, forwardModule !== null ? new Error() : undefined);
    },
    error(message, ...args) {
      write("error", message, args, forwardModule !== null ? new Error() : undefined);
    },
  };
}

/** Writes an Error as "Name: message (cause: ...)", recursively for Error causes. */
export function describeError(error: Error): string {
  let text = `${error.name}: ${error.message}`;
  if ("cause" in error && error.cause !== undefined) {
    text += ` (cause: ${describeCause(error.cause)})`;
  }
  return text;
}

function describeCause(cause: unknown): string {
  if (cause instanceof Error) return describeError(cause);
  if (typeof cause === "string") return cause;
  try {
    const json = JSON.stringify(cause, jsonReplacer);
    return json === undefined ? String(cause) : json;
  } catch {
    return String(cause);
  }
}

function jsonReplacer(_key: string, value: unknown): unknown {
  if (value instanceof Error) return describeError(value);
  if (typeof value === "bigint") return value.toString();
  return value;
}

/** The data part of a forwarded line: JSON with errors spelled out, or the data's string form. */
export function serializeLogData(data: unknown): string {
  try {
    const json = JSON.stringify(data, jsonReplacer);
    return json === undefined ? String(data) : json;
  } catch {
    try {
      return String(data);
    } catch {
      return "[unprintable]";
    }
  }
}

// U+0000..U+001F and U+007F would split or corrupt a line in the native log.
// eslint-disable-next-line no-control-regex
const CONTROL_CHARS = /[\u0000-\u001f\u007f]/g;

export function buildNativeLogText(module: string | undefined, message: string, data: unknown, hasData: boolean): string {
  let text = module ? `[${module}] ${message}` : message;
  if (hasData) text += ` ${serializeLogData(data)}`;
  text = text.replace(CONTROL_CHARS, " ");
  if (text.length > NATIVE_LOG_MAX_CHARS) text = `${text.slice(0, NATIVE_LOG_MAX_CHARS)}...`;
  return text;
}

function forwardToNativeLog(
  level: "warn" | "error",
  module: string | undefined,
  message: string,
  data: unknown,
  hasData: boolean,
  location: string,
): void {
  if (typeof window === "undefined" || !hasBridge()) return;
  try {
    const text = buildNativeLogText(module, message, data, hasData);
    invoke("plugin:log|log", {
      level: level === "warn" ? NativeLogLevel.Warn : NativeLogLevel.Error,
      message: text,
      location,
      file: null,
      line: null,
      keyValues: null,
    }).catch(() => {});
  } catch {
    // Forwarding is best effort.
  }
}

/** The caller's frame from a call site taken inside a logger method: function, file, line and column. */
function callerLocation(callSite: Error | undefined): string {
  const stack = callSite?.stack;
  if (!stack) return "";
  const frames = stack
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line.length > 0 && !/^Error\b/.test(line));
  // frames[0] is the logger method itself.
  const frame = frames[1] ?? frames[0] ?? "";
  return frame.replace(/^at\s+/, "");
}
