/** The object the native shell injects into every page before page scripts run (docs/bridge.md). */
export interface QuenzaBridgeObject {
  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, payload: unknown): void;
  metadata: {
    currentWindow: { label: string };
    currentWebview: { label: string };
  };
  platform: string;
}

export interface InvokeOptions {
  headers?: Record<string, string>;
}

/** A raw-body command sends bytes instead of a JSON argument object. */
export type RawBody = Uint8Array | ArrayBuffer | number[];

export type InvokeArgs = Record<string, unknown> | RawBody;

export const BRIDGE_GLOBAL = "__QUENZA__";

declare global {
  interface Window {
    __QUENZA__?: QuenzaBridgeObject;
  }
}
