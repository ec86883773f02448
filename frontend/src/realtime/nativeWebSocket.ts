import { RealtimeSocket, type NativeSocketMessage } from "./nativeSocket";

type EventName = "open" | "close" | "error" | "message";
type Handler = ((event: any) => void) | null;

export interface CloseInfo {
  code: number;
  reason: string;
  wasClean: boolean;
}

function makeEvent(type: string, fields: Record<string, unknown> = {}): Event {
  const event = new Event(type);
  for (const [key, value] of Object.entries(fields)) Object.defineProperty(event, key, { value, enumerable: true });
  return event;
}

/**
 * What the realtime client constructs in place of the browser's WebSocket:
 * every frame goes through the native socket commands, which hold the
 * connection (and the real access token) outside the page.
 */
export class NativeWebSocket {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;
  readonly CONNECTING = 0;
  readonly OPEN = 1;
  readonly CLOSING = 2;
  readonly CLOSED = 3;

  /** The socket wrapper to use; tests replace it. */
  static createSocket: () => RealtimeSocket = () => new RealtimeSocket();

  readonly url: string;
  readonly protocol = "";
  readonly extensions = "";
  readyState = 0;
  binaryType: "arraybuffer" | "blob" | string = "arraybuffer";
  readonly bufferedAmount = 0;
  onopen: Handler = null;
  onclose: Handler = null;
  onerror: Handler = null;
  onmessage: Handler = null;

  #socket: RealtimeSocket;
  #connected = false;
  #queue: Array<string | ArrayBufferLike | ArrayBufferView | Blob> = [];
  #listeners = new Map<EventName, Set<(event: any) => void>>();
  #detach: (() => void) | null = null;
  #requestedClose: { code: number; reason: string } | null = null;
  #closed = false;

  constructor(url: string | URL, _protocols?: string | string[]) {
    this.url = String(url);
    this.#socket = NativeWebSocket.createSocket();
    this.#socket.connect(this.url).then(
      () => this.#onConnected(),
      (error: unknown) => this.#onConnectFailed(error),
    );
  }

  addEventListener(type: EventName, listener: (event: any) => void): void {
    let set = this.#listeners.get(type);
    if (!set) this.#listeners.set(type, (set = new Set()));
    set.add(listener);
  }

  removeEventListener(type: EventName, listener: (event: any) => void): void {
    this.#listeners.get(type)?.delete(listener);
  }

  send(data: string | ArrayBufferLike | ArrayBufferView | Blob): void {
    if (this.readyState === NativeWebSocket.CONNECTING) {
      this.#queue.push(data);
    } else if (this.readyState === NativeWebSocket.OPEN) {
      this.#sendNow(data);
    }
  }

  close(code = 1000, reason = ""): void {
    if (this.readyState === NativeWebSocket.CLOSING || this.readyState === NativeWebSocket.CLOSED) return;
    this.readyState = NativeWebSocket.CLOSING;
    this.#requestedClose = { code, reason };
    if (this.#connected) {
      this.#socket.disconnect().catch(() => {});
      this.#complete({ code, reason, wasClean: true });
    }
    // Without a socket yet, the close completes once the connect answers.
  }

  #sendNow(data: string | ArrayBufferLike | ArrayBufferView | Blob): void {
    const ignore = () => {};
    if (typeof data === "string") {
      this.#socket.send(data).catch(ignore);
    } else if (typeof Blob !== "undefined" && data instanceof Blob) {
      data.arrayBuffer().then((buffer) => {
        if (this.readyState !== NativeWebSocket.OPEN) return;
        this.#socket.send({ type: "Binary", data: Array.from(new Uint8Array(buffer)) }).catch(ignore);
      }, ignore);
    } else if (ArrayBuffer.isView(data)) {
      const bytes = new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
      this.#socket.send({ type: "Binary", data: Array.from(bytes) }).catch(ignore);
    } else {
      this.#socket.send({ type: "Binary", data: Array.from(new Uint8Array(data as ArrayBuffer)) }).catch(ignore);
    }
  }

  #onConnected(): void {
    this.#connected = true;
    if (this.#requestedClose) {
      this.#socket.disconnect().catch(() => {});
      this.#complete({ ...this.#requestedClose, wasClean: true });
      return;
    }
    this.readyState = NativeWebSocket.OPEN;
    const queued = this.#queue;
    this.#queue = [];
    for (const data of queued) this.#sendNow(data);
    this.#fire("open", makeEvent("open"));
    // Listening last: whatever the server sent before the client saw "open"
    // reaches it after "open", in order.
    if (!this.#closed) this.#detach = this.#socket.addListener((m) => this.#onMessage(m));
  }

  #onConnectFailed(error: unknown): void {
    this.readyState = NativeWebSocket.CLOSED;
    this.#fire("error", makeEvent("error", { error, message: String(error) }));
    const requested = this.#requestedClose;
    this.#complete(requested ? { ...requested, wasClean: true } : { code: 1006, reason: "", wasClean: false });
  }

  #onMessage(message: NativeSocketMessage): void {
    if (this.#closed) return;
    switch (message.type) {
      case "Text":
        this.#fire("message", makeEvent("message", { data: message.data }));
        break;
      case "Binary": {
        const bytes = Uint8Array.from(message.data);
        const data = this.binaryType === "arraybuffer" ? bytes.buffer : bytes;
        this.#fire("message", makeEvent("message", { data }));
        break;
      }
      case "Close":
        this.#complete(
          message.data
            ? { code: message.data.code ?? 1006, reason: message.data.reason ?? "", wasClean: true }
            : { code: 1006, reason: "", wasClean: false },
        );
        break;
      default:
        break; // Ping and Pong are the native side's business.
    }
  }

  #complete(info: CloseInfo): void {
    if (this.#closed) return;
    this.#closed = true;
    this.readyState = NativeWebSocket.CLOSED;
    this.#queue = [];
    this.#detach?.();
    this.#detach = null;
    this.#fire("close", makeEvent("close", { ...info }));
  }

  #fire(type: EventName, event: Event): void {
    const slot = this[`on${type}` as const];
    try {
      slot?.call(this, event);
    } catch {
      // A handler's failure must not stop the others.
    }
    for (const listener of [...(this.#listeners.get(type) ?? [])]) {
      try {
        listener.call(this, event);
      } catch {
        // As above.
      }
    }
  }
}
