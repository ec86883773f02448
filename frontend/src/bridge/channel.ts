import { transformCallback, unregisterCallback } from "./core";

type ChannelDelivery<T> = { index: number; message: T } | { index: number; end: true };

function isDelivery<T>(raw: unknown): raw is ChannelDelivery<T> {
  return typeof raw === "object" && raw !== null && Number.isInteger((raw as { index?: unknown }).index);
}

/**
 * A stream of messages from one native command. The shell may deliver out of
 * order, so each delivery carries an index and the channel hands messages on
 * strictly in index order; the end marker closes it once the gap before it is
 * filled.
 */
export class Channel<T = unknown> {
  readonly id: number;
  #onmessage: (message: T) => void;
  #nextIndex = 0;
  #pending = new Map<number, T>();
  #endIndex: number | null = null;
  #closed = false;

  constructor(onmessage?: (message: T) => void) {
    this.#onmessage = onmessage ?? (() => {});
    this.id = transformCallback((raw: unknown) => this.#receive(raw));
  }

  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  get closed(): boolean {
    return this.#closed;
  }

  #receive(raw: unknown): void {
    if (this.#closed || !isDelivery<T>(raw)) return;
    const { index } = raw;
    if ("end" in raw && raw.end === true) {
      this.#endIndex = index;
    } else if ("message" in raw) {
      // A repeated index is dropped: the first delivery of an index wins.
      if (index < this.#nextIndex || this.#pending.has(index)) return;
      this.#pending.set(index, raw.message);
    } else {
      return;
    }
    this.#drain();
  }

  #drain(): void {
    while (this.#pending.has(this.#nextIndex)) {
      const message = this.#pending.get(this.#nextIndex) as T;
      this.#pending.delete(this.#nextIndex);
      this.#nextIndex += 1;
      try {
        this.#onmessage(message);
      } catch (error) {
        // A failing listener must not stall the stream; surface its error
        // where the page's error reporting sees it.
        queueMicrotask(() => {
          throw error;
        });
      }
      if (this.#closed) return;
    }
    if (this.#endIndex !== null && this.#nextIndex >= this.#endIndex) {
      this.close();
    }
  }

  /** Forgets the callback; later deliveries are dropped. */
  close(): void {
    if (this.#closed) return;
    this.#closed = true;
    this.#pending.clear();
    unregisterCallback(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
