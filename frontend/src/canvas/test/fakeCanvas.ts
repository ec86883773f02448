// A 2D canvas for tests without a display: it accepts every call, records
// each one, and lists where images were copied to.

export interface FakeCanvas {
  canvas: HTMLCanvasElement;
  ctx: CanvasRenderingContext2D;
  /** Every method call, in order; a copy of an image also gives the compositing it was drawn with. */
  calls: { op: string; args: unknown[]; composite?: string }[];
  /** Each copy of an image: what, and where it landed (the last four numbers of the nine-argument form). */
  drawn: { from: unknown; x: number; y: number; width?: number; height?: number }[];
}

export function fakeCanvas(width: number, height: number): FakeCanvas {
  const calls: FakeCanvas["calls"] = [];
  const drawn: FakeCanvas["drawn"] = [];
  const canvas = { width, height, getContext: () => ctx } as unknown as HTMLCanvasElement;
  const ctx: CanvasRenderingContext2D = new Proxy({ canvas } as Record<string | symbol, unknown>, {
    get(target, key) {
      if (key in target) return target[key];
      if (key === "measureText") return () => ({ width: 0 });
      return (...args: unknown[]) => {
        if (key !== "drawImage") {
          calls.push({ op: String(key), args });
          return;
        }
        calls.push({ op: String(key), args, composite: String(target.globalCompositeOperation ?? "source-over") });
        const [from, ...a] = args as [unknown, ...number[]];
        const [x, y, w, h] = a.length === 8 ? a.slice(4) : a;
        drawn.push(w === undefined ? { from, x, y } : { from, x, y, width: w, height: h });
      };
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
  return { canvas, ctx, calls, drawn };
}
