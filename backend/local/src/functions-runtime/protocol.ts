// What the server and the edge functions' thread say to each other.
export interface FunctionWorkerData {
  dir: string;
}

export interface FunctionCall {
  type: "call";
  id: number;
  name: string;
  url: string;
  method: string;
  headers: [string, string][];
  body: ArrayBuffer | null;
  env: Record<string, string>;
}

export type ToFunctionWorker = FunctionCall | { type: "preload"; names: string[]; env: Record<string, string> };

export type FunctionAnswer =
  | { type: "answer"; id: number; status: number; statusText: string; headers: [string, string][]; body: ArrayBuffer | null }
  // "boot": the function would not load; "threw": its handler failed.
  | { type: "failed"; id: number; kind: "boot" | "threw"; detail: string };

export type FromFunctionWorker = FunctionAnswer | { type: "log"; line: string } | { type: "preloaded" };
