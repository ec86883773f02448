import { deflateSync } from "node:zlib";
import type { ExportCanvas } from "./renderBoard";

// A canvas for export tests: it records what was drawn and "encodes" into
// whatever bytes the test gives it.

export interface DrawCall {
  name: string;
  args: unknown[];
}

export function recordingCanvas(width: number, height: number, encode: (type?: string, quality?: number) => Uint8Array | null = () => new Uint8Array([1])) {
  const calls: DrawCall[] = [];
  const props: Record<string | symbol, unknown> = {};
  const canvas = { width, height } as ExportCanvas & { calls: DrawCall[]; blobRequests: Array<{ type?: string; quality?: number }> };
  const ctx = new Proxy(props, {
    get(target, key) {
      if (key in target) return target[key];
      if (key === "canvas") return canvas;
      if (key === "measureText") return (text: string) => ({ width: text.length * 8 });
      return (...args: unknown[]) => {
        calls.push({ name: String(key), args });
        return undefined;
      };
    },
    set(target, key, value) {
      target[key] = value;
      calls.push({ name: `=${String(key)}`, args: [value] });
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
  canvas.calls = calls;
  canvas.blobRequests = [];
  canvas.getContext = () => ctx;
  canvas.toBlob = (callback, type, quality) => {
    canvas.blobRequests.push({ type, quality });
    const bytes = encode(type, quality);
    callback(bytes ? new Blob([bytes as BlobPart], { type }) : null);
  };
  return canvas;
}

function crc32(bytes: Uint8Array): number {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return ~c >>> 0;
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  out.set(new TextEncoder().encode(type), 4);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

/** A real grey PNG of the given size, so pdf-lib has something true to embed. */
export function greyPng(width: number, height: number): Uint8Array {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header.set([8, 0, 0, 0, 0], 8); // 8-bit greyscale
  const rows = new Uint8Array((width + 1) * height).fill(128);
  for (let y = 0; y < height; y++) rows[y * (width + 1)] = 0;
  const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", new Uint8Array())];
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
