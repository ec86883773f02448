import { Channel, invoke } from "../bridge";
import { createBridgedLogger } from "../logging/logger";

const log = createBridgedLogger({ module: "Realtime" });

/** What the native socket reports on its channel. */
export type NativeSocketMessage =
  | { type: "Text"; data: string }
  | { type: "Binary"; data: number[] }
  | { type: "Close"; data: { code: number; reason: string } | null }
  | { type: "Error"; data: string }
  | { type: "Ping" | "Pong"; data?: unknown };

export type NativeSocketListener = (message: NativeSocketMessage) => void;

/** A frame for `realtime_socket_send`. */
export type OutgoingFrame = { type: "Text"; data: string } | { type: "Binary"; data: number[] };

/**
 * One WebSocket held by the native core on the page's behalf. Frames are
 * numbered per socket in the order they are sent; the native writer puts
 * them on the wire in that order whatever order the calls arrive in.
 */
export class RealtimeSocket {
  #id: number | null = null;
  #seq = 0;
  #listeners = new Set<NativeSocketListener>();
  #buffer: NativeSocketMessage[] = [];

  get id(): number | null {
    return this.#id;
  }

  async connect(url: string): Promise<number> {
    const channel = new Channel<NativeSocketMessage>((m) => this.#receive(m));
    const id = await invoke<number>("realtime_socket_connect", { url, onMessage: channel });
    this.#id = id;
    return id;
  }

  #receive(message: NativeSocketMessage): void {
    if (message.type === "Error") {
      log.warn(`[RealtimeSocket] ${message.data}`);
      return;
    }
    if (this.#listeners.size === 0) {
      this.#buffer.push(message);
      return;
    }
    for (const listener of [...this.#listeners]) listener(message);
  }

  /** Adds a listener; it first gets whatever arrived before anyone listened. */
  addListener(listener: NativeSocketListener): () => void {
    this.#listeners.add(listener);
    const buffered = this.#buffer;
    this.#buffer = [];
    for (const m of buffered) listener(m);
    return () => {
      this.#listeners.delete(listener);
    };
  }

  send(message: string | OutgoingFrame): Promise<unknown> {
    const frame: OutgoingFrame = typeof message === "string" ? { type: "Text", data: message } : message;
    const id = this.#id;
    // Nothing to send on before the native socket is open; the native side
    // would refuse a missing id the same way.
    if (id === null) return Promise.reject(new Error("The realtime socket is not connected"));
    const seq = this.#seq++;
    return invoke("realtime_socket_send", { id, seq, message: frame });
  }

  disconnect(): Promise<unknown> {
    const id = this.#id;
    return id === null ? Promise.resolve(null) : invoke("realtime_socket_disconnect", { id });
  }
}
