import { currentWebviewLabel, currentWindowLabel, invoke, transformCallback, unregisterCallback } from "./core";

/** What a listener receives for each native event. */
export interface BridgeEvent<T> {
  event: string;
  /** The id of the subscription the event was delivered to. */
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

export type BridgeEventTarget =
  | { kind: "Any" }
  | { kind: "Window"; label: string }
  | { kind: "Webview"; label: string };

export interface ListenOptions {
  /** A window label; without one the subscription takes the event from anywhere. */
  target?: string | BridgeEventTarget;
}

function toTarget(target: ListenOptions["target"]): BridgeEventTarget {
  if (target === undefined) return { kind: "Any" };
  if (typeof target === "string") return { kind: "Window", label: target };
  return target;
}

export async function listen<T>(event: string, handler: EventCallback<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
  const handlerId = transformCallback<BridgeEvent<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target: toTarget(options.target), handler: handlerId });
  } catch (error) {
    unregisterCallback(handlerId);
    throw error;
  }
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    unregisterCallback(handlerId);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}

/** Listens for the first delivery only; the subscription is removed before the handler runs. */
export async function once<T>(event: string, handler: EventCallback<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
  let fired = false;
  let unlisten: UnlistenFn | null = null;
  const dropSubscription = () => {
    if (unlisten) void unlisten().catch(() => {});
  };
  unlisten = await listen<T>(
    event,
    (delivered) => {
      if (fired) return;
      fired = true;
      dropSubscription();
      handler(delivered);
    },
    options,
  );
  if (fired) dropSubscription();
  return unlisten;
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Targets for events the shell aims at this page's webview or window. */
export function currentWebviewTarget(): BridgeEventTarget {
  return { kind: "Webview", label: currentWebviewLabel() };
}

export function currentWindowTarget(): BridgeEventTarget {
  return { kind: "Window", label: currentWindowLabel() };
}
