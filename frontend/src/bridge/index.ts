// The only door to the native side. Everything else in the front end goes
// through these functions (usually via an adapter), never through
// window.__QUENZA__ itself.
export { CommandError, hasBridge, getBridge, invoke, transformCallback, unregisterCallback, currentWindowLabel, currentWebviewLabel } from "./core";
export type { CommandArgs, CommandCall, PluginCommand } from "./core";
export type { NativeCommandName, NativeCommands, BytesAnswerCommand } from "./commands.generated";
export { Channel } from "./channel";
export { listen, once, emit, currentWebviewTarget, currentWindowTarget } from "./event";
export type { BridgeEvent, EventCallback, UnlistenFn, BridgeEventTarget, ListenOptions } from "./event";
export { subscribeLate } from "./lateSubscription";
export type { InvokeArgs, InvokeOptions, RawBody, QuenzaBridgeObject } from "./types";
export { BRIDGE_GLOBAL } from "./types";
