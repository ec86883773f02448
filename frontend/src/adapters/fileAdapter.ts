import { invoke } from "../bridge";
import type { FileAdapter } from "./types";

const URL_SCHEME = /^([a-zA-Z][a-zA-Z0-9+.-]*):/;

/** A plain path stays as it is; a `file:` URL becomes its path; any other URL is refused. */
export function toFilePath(pathOrFileUrl: string): string {
  const scheme = URL_SCHEME.exec(pathOrFileUrl);
  if (!scheme) return pathOrFileUrl;
  if (scheme[1].toLowerCase() !== "file") throw new Error("Must be a file URL.");
  return decodeURIComponent(new URL(pathOrFileUrl).pathname);
}

export function toBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new Error("Expected bytes from the native side");
}

export const fileAdapter: FileAdapter = {
  async readFile(pathOrFileUrl: string): Promise<Uint8Array> {
    const path = toFilePath(pathOrFileUrl);
    return toBytes(await invoke("plugin:fs|read_file", { path }));
  },
};
