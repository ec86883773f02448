import type { NativeCommandName, NativeCommands } from "./commands.generated";
import { BRIDGE_GLOBAL, type InvokeOptions, type QuenzaBridgeObject } from "./types";

/** The arguments the native registry declares for a command. */
export type CommandArgs<C extends NativeCommandName> = NativeCommands[C];

/** The shell's own platform commands ("plugin:{service}|{command}"), declared in the same map. */
export type PluginCommand = Extract<NativeCommandName, `plugin:${string}`>;

/**
 * One call: a command the native side declares (the registry's, or one of the
 * shell's own "plugin:" commands) with the arguments it declares (optional
 * when it needs none).
 */
export type CommandCall =
  | {
      [C in NativeCommandName]: Record<string, never> extends NativeCommands[C]
        ? [cmd: C, args?: NativeCommands[C], options?: InvokeOptions]
        : [cmd: C, args: NativeCommands[C], options?: InvokeOptions];
    }[NativeCommandName];

/** True when the page runs inside the desktop shell (the shell injected its bridge object). */
export function hasBridge(): boolean {
  return typeof window !== "undefined" && typeof window.__QUENZA__ === "object" && window.__QUENZA__ !== null;
}

/**
 * The bridge object, or an error that names it. Callers outside the shell (a
 * page opened in a plain browser) recognise this message and stay quiet.
 */
export function getBridge(): QuenzaBridgeObject {
  if (!hasBridge()) {
    throw new Error(`The desktop bridge (window.${BRIDGE_GLOBAL}) is not available`);
  }
  return window.__QUENZA__ as QuenzaBridgeObject;
}

/**
 * Calls a native command. Resolves with the command's JSON result (or an
 * ArrayBuffer for byte answers) and rejects with the command's error: its
 * message string, or a CommandError carrying the same text and the stable
 * code the native side gave it (`errorCode` in errors/ reads it).
 */
export async function invoke<T = unknown>(...[cmd, args = {}, options]: CommandCall): Promise<T> {
  const bridge = getBridge();
  const call = bridge.invoke(cmd, args, options);
  try {
    return (await call) as T;
  } catch (error) {
    const code = (call as { errorCode?: unknown }).errorCode;
    if (typeof code === "string" && code !== "" && typeof error === "string") throw new CommandError(error, code);
    throw error;
  }
}

/**
 * A native error with its stable code. Its message and its string form are
 * the native text exactly, so code that shows or logs errors reads it as it
 * read the bare text.
 */
export class CommandError extends Error {
  readonly code: string;
  constructor(message: string, code: string) {
    super(message);
    this.name = "CommandError";
    this.code = code;
  }
  override toString(): string {
    return this.message;
  }
}

export function transformCallback<T = unknown>(fn: (payload: T) => void, once = false): number {
  return getBridge().transformCallback(fn as (payload: unknown) => void, once);
}

export function unregisterCallback(id: number): void {
  if (hasBridge()) getBridge().unregisterCallback(id);
}

export function currentWindowLabel(): string {
  return getBridge().metadata.currentWindow.label;
}

export function currentWebviewLabel(): string {
  return getBridge().metadata.currentWebview.label;
}
