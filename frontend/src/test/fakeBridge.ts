import type { InvokeOptions, QuenzaBridgeObject } from "../bridge/types";

export interface RecordedCall {
  cmd: string;
  args: unknown;
  options?: InvokeOptions;
}

type Handler = (args: any, options?: InvokeOptions) => unknown;

interface Subscription {
  event: string;
  target: unknown;
  handler: number;
}

/**
 * Stands in for the shell's injected bridge object: it keeps callbacks and
 * event subscriptions the way the shell does, answers commands from handlers
 * a test installs, and records every call. Handlers that throw a string
 * reject the call with that string, as the shell does with command errors.
 */
export class FakeBridge implements QuenzaBridgeObject {
  readonly calls: RecordedCall[] = [];
  readonly callbacks = new Map<number, { fn: (payload: unknown) => void; once: boolean }>();
  readonly subscriptions = new Map<number, Subscription>();
  readonly handlers = new Map<string, Handler>();
  metadata = { currentWindow: { label: "main" }, currentWebview: { label: "main" } };
  platform = "linux";

  /** While set, `plugin:event|listen` waits until `releaseListens` is called. */
  holdListens = false;
  private heldListens: Array<() => void> = [];
  private nextCallbackId = 1;
  private nextEventId = 1;

  install(): this {
    window.__QUENZA__ = this;
    return this;
  }

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  releaseListens(): void {
    const held = this.heldListens;
    this.heldListens = [];
    for (const release of held) release();
  }

  listenerCount(event: string): number {
    return [...this.subscriptions.values()].filter((s) => s.event === event).length;
  }

  async invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown> {
    // The real bridge serialises arguments as JSON; doing the same here
    // exercises toJSON (channels) and catches values JSON cannot carry.
    const sent = args instanceof Uint8Array || args instanceof ArrayBuffer || args === undefined ? args : JSON.parse(JSON.stringify(args));
    this.calls.push({ cmd, args: sent, options });
    switch (cmd) {
      case "plugin:event|listen":
        return this.listenCommand(sent as Subscription);
      case "plugin:event|unlisten": {
        const { eventId } = sent as { eventId: number };
        this.subscriptions.delete(eventId);
        return null;
      }
      case "plugin:event|emit": {
        const { event, payload } = sent as { event: string; payload: unknown };
        this.emitEvent(event, payload);
        return null;
      }
    }
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    return handler(sent, options);
  }

  private async listenCommand(sub: Subscription): Promise<number> {
    if (this.holdListens) await new Promise<void>((resolve) => this.heldListens.push(resolve));
    const listenHandler = this.handlers.get("plugin:event|listen");
    if (listenHandler) listenHandler(sub);
    const eventId = this.nextEventId++;
    this.subscriptions.set(eventId, { event: sub.event, target: sub.target, handler: sub.handler });
    return eventId;
  }

  transformCallback(fn: (payload: unknown) => void, once = false): number {
    const id = this.nextCallbackId++;
    this.callbacks.set(id, { fn, once });
    return id;
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id);
  }

  runCallback(id: number, payload: unknown): void {
    const entry = this.callbacks.get(id);
    if (!entry) return;
    if (entry.once) this.callbacks.delete(id);
    entry.fn(payload);
  }

  /** What the shell does when the native side emits an event. */
  emitEvent(event: string, payload: unknown): void {
    for (const [eventId, sub] of [...this.subscriptions]) {
      if (sub.event === event) this.runCallback(sub.handler, { event, id: eventId, payload });
    }
  }
}

export function installFakeBridge(): FakeBridge {
  // The page asks who is signed in when it mounts: nobody, unless a test says otherwise.
  return new FakeBridge().install().on("get_auth_status", () => ({ isAuthenticated: false, needsRefresh: false }));
}

/** Lets pending promise callbacks run. */
export async function flushPromises(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
