import { describe, expect, it } from "vitest";
import { fitInput, fitStroke, MAX_SEGMENTS, type Sample } from "./fitStroke";

function pointAt(points: number[], seg: number, t: number): Sample {
  const p = (i: number) => ({ x: points[2 * i], y: points[2 * i + 1] });
  const [a, b, c, d] = [p(3 * seg), p(3 * seg + 1), p(3 * seg + 2), p(3 * seg + 3)];
  const mt = 1 - t;
  const w = [mt * mt * mt, 3 * mt * mt * t, 3 * mt * t * t, t * t * t];
  return { x: w[0] * a.x + w[1] * b.x + w[2] * c.x + w[3] * d.x, y: w[0] * a.y + w[1] * b.y + w[2] * c.y + w[3] * d.y };
}

/** The farthest any sample lies from the fitted curve (curve sampled densely). */
function worstDistance(points: number[], samples: Sample[]): number {
  const segs = (points.length / 2 - 1) / 3;
  const curve: Sample[] = [];
  for (let s = 0; s < segs; s++) for (let i = 0; i <= 200; i++) curve.push(pointAt(points, s, i / 200));
  const toPiece = (p: Sample, a: Sample, b: Sample) => {
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const len = dx * dx + dy * dy;
    const t = len === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len));
    return Math.hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
  };
  return Math.max(...samples.map((p) => Math.min(...curve.slice(1).map((c, i) => toPiece(p, curve[i], c)))));
}

const circle = (n: number, r = 100): Sample[] => Array.from({ length: n }, (_, i) => ({ x: r * Math.cos((i / n) * 6), y: r * Math.sin((i / n) * 6) }));
const zigzag = (n: number): Sample[] => Array.from({ length: n }, (_, i) => ({ x: i * 2, y: i % 2 === 0 ? 0 : 30 }));
const wave = (n: number): Sample[] => Array.from({ length: n }, (_, i) => ({ x: i, y: 40 * Math.sin(i / 7) + 10 * Math.sin(i / 2.3) }));

describe("fitStroke", () => {
  it.each([
    ["a circle arc", circle(300), 0.75],
    ["a wave", wave(400), 0.375],
    ["a straight line", Array.from({ length: 50 }, (_, i) => ({ x: i, y: 2 * i })), 0.5],
    ["two samples", [{ x: 0, y: 0 }, { x: 10, y: 5 }], 0.75],
  ])("%s: 1 + 3k points within the tolerance", (_name, samples, tolerance) => {
    const points = fitStroke(samples, tolerance);
    const n = points.length / 2;
    expect(points.length % 2).toBe(0);
    expect((n - 1) % 3).toBe(0);
    expect(n).toBeGreaterThanOrEqual(4);
    expect(points.slice(0, 2)).toEqual([samples[0].x, samples[0].y]);
    expect(points.slice(-2)).toEqual([samples[samples.length - 1].x, samples[samples.length - 1].y]);
    expect(worstDistance(points, samples)).toBeLessThanOrEqual(tolerance + 1e-6);
  });

  it("makes few segments for a smooth curve", () => {
    expect((fitStroke(circle(300), 0.75).length / 2 - 1) / 3).toBeLessThan(10);
  });

  it.each([
    ["no samples", [], []],
    ["only non-finite samples", [{ x: Number.NaN, y: 0 }, { x: 1, y: Infinity }], []],
    ["one sample is a dot", [{ x: 3, y: 4 }], [3, 4]],
    ["repeats of one sample are a dot", [{ x: 3, y: 4 }, { x: 3, y: 4 + 1e-12 }, { x: 3, y: 4 }], [3, 4]],
  ])("%s", (_name, samples, points) => {
    expect(fitStroke(samples as Sample[], 0.75)).toEqual(points);
  });

  it("thins 20,000 samples to every 4th and the last", () => {
    const many = Array.from({ length: 20_000 }, (_, i) => ({ x: i, y: Math.sin(i / 50) * 20 }));
    const thinned = fitInput(many);
    expect(thinned).toHaveLength(5001);
    expect(thinned[1]).toEqual(many[4]);
    expect(thinned[5000]).toEqual(many[19_999]);
  });

  it("never passes the segment limit, loosening the tolerance instead", () => {
    const points = fitStroke(zigzag(2000), 0.01, 100);
    expect((points.length / 2 - 1) / 3).toBeLessThanOrEqual(100);
    expect(MAX_SEGMENTS).toBe(3333);
    const capped = fitStroke(zigzag(200), 0.01, 5);
    expect((capped.length / 2 - 1) / 3).toBeLessThanOrEqual(5);
    expect(capped.slice(0, 2)).toEqual([0, 0]);
  });
});
