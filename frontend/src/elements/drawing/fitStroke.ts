// Turns pointer samples into a chain of cubic Bézier segments within a
// tolerance (least-squares fitting with Newton-Raphson reparameterisation and
// splitting at the worst sample). The stored form is flat: x0, y0, then each
// segment's two controls and its end, so a stroke holds 1 + 3k points.

export interface Sample {
  x: number;
  y: number;
}

export const MAX_FIT_SAMPLES = 6000;
export const MAX_SEGMENTS = Math.floor((10_000 - 1) / 3);
export const FIT_ATTEMPTS = 40;
export const REPARAMETERISE_PASSES = 4;
const EPS = 1e-9;

type Vec = Sample;
type Cubic = [Vec, Vec, Vec, Vec];

const sub = (a: Vec, b: Vec): Vec => ({ x: a.x - b.x, y: a.y - b.y });
const add = (a: Vec, b: Vec): Vec => ({ x: a.x + b.x, y: a.y + b.y });
const scale = (a: Vec, s: number): Vec => ({ x: a.x * s, y: a.y * s });
const dot = (a: Vec, b: Vec) => a.x * b.x + a.y * b.y;
const dist = (a: Vec, b: Vec) => Math.hypot(a.x - b.x, a.y - b.y);

function unit(v: Vec): Vec {
  const len = Math.hypot(v.x, v.y);
  return len < EPS ? { x: 0, y: 0 } : { x: v.x / len, y: v.y / len };
}

function bezier(c: Cubic, t: number): Vec {
  const mt = 1 - t;
  const b0 = mt * mt * mt;
  const b1 = 3 * mt * mt * t;
  const b2 = 3 * mt * t * t;
  const b3 = t * t * t;
  return { x: b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x, y: b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y };
}

function derivative(c: Cubic, t: number): Vec {
  const mt = 1 - t;
  const d = (a: Vec, b: Vec) => sub(b, a);
  return add(add(scale(d(c[0], c[1]), 3 * mt * mt), scale(d(c[1], c[2]), 6 * mt * t)), scale(d(c[2], c[3]), 3 * t * t));
}

function secondDerivative(c: Cubic, t: number): Vec {
  const a = add(sub(c[2], scale(c[1], 2)), c[0]);
  const b = add(sub(c[3], scale(c[2], 2)), c[1]);
  return add(scale(a, 6 * (1 - t)), scale(b, 6 * t));
}

const straight = (a: Vec, b: Vec): Cubic => [a, add(a, scale(sub(b, a), 1 / 3)), add(a, scale(sub(b, a), 2 / 3)), b];

function chordParameters(pts: readonly Vec[], first: number, last: number): number[] {
  const u = [0];
  for (let i = first + 1; i <= last; i++) u.push(u[u.length - 1] + dist(pts[i], pts[i - 1]));
  const total = u[u.length - 1];
  return total < EPS ? u.map(() => 0) : u.map((v) => v / total);
}

function solve(pts: readonly Vec[], first: number, last: number, u: readonly number[], t1: Vec, t2: Vec): Cubic {
  const p0 = pts[first];
  const p3 = pts[last];
  let c00 = 0;
  let c01 = 0;
  let c11 = 0;
  let x0 = 0;
  let x1 = 0;
  for (let i = 0; i < u.length; i++) {
    const t = u[i];
    const mt = 1 - t;
    const b0 = mt * mt * mt;
    const b1 = 3 * mt * mt * t;
    const b2 = 3 * mt * t * t;
    const b3 = t * t * t;
    const a1 = scale(t1, b1);
    const a2 = scale(t2, b2);
    c00 += dot(a1, a1);
    c01 += dot(a1, a2);
    c11 += dot(a2, a2);
    const rest = sub(pts[first + i], add(scale(p0, b0 + b1), scale(p3, b2 + b3)));
    x0 += dot(a1, rest);
    x1 += dot(a2, rest);
  }
  const chord = dist(p0, p3);
  const det = c00 * c11 - c01 * c01;
  let alpha1 = det > EPS ? (x0 * c11 - x1 * c01) / det : 0;
  let alpha2 = det > EPS ? (c00 * x1 - c01 * x0) / det : 0;
  if (det <= EPS || alpha1 < 1e-6 * chord || alpha2 < 1e-6 * chord) {
    alpha1 = chord / 3;
    alpha2 = chord / 3;
  }
  return [p0, add(p0, scale(t1, alpha1)), add(p3, scale(t2, alpha2)), p3];
}

function maxError(pts: readonly Vec[], first: number, last: number, c: Cubic, u: readonly number[]): { error: number; split: number } {
  let error = 0;
  let split = Math.floor((first + last) / 2);
  for (let i = first + 1; i < last; i++) {
    const d = dist(bezier(c, u[i - first]), pts[i]);
    if (d >= error) {
      error = d;
      split = i;
    }
  }
  return { error, split };
}

function newtonStep(c: Cubic, p: Vec, t: number): number {
  const diff = sub(bezier(c, t), p);
  const d1 = derivative(c, t);
  const d2 = secondDerivative(c, t);
  const denominator = dot(d1, d1) + dot(diff, d2);
  if (Math.abs(denominator) < EPS) return t;
  const next = t - dot(diff, d1) / denominator;
  return Number.isFinite(next) ? Math.min(1, Math.max(0, next)) : t;
}

interface Range {
  first: number;
  last: number;
  t1: Vec;
  t2: Vec;
}

function fitOnce(pts: readonly Vec[], tolerance: number, maxSegments: number): Cubic[] | null {
  const segments: Cubic[] = [];
  const n = pts.length;
  const stack: Range[] = [{ first: 0, last: n - 1, t1: unit(sub(pts[1], pts[0])), t2: unit(sub(pts[n - 2], pts[n - 1])) }];
  while (stack.length > 0) {
    if (segments.length + stack.length > maxSegments) return null;
    const r = stack.pop()!;
    if (r.last - r.first === 1) {
      segments.push(straight(pts[r.first], pts[r.last]));
      continue;
    }
    let u = chordParameters(pts, r.first, r.last);
    let curve = solve(pts, r.first, r.last, u, r.t1, r.t2);
    let { error, split } = maxError(pts, r.first, r.last, curve, u);
    for (let pass = 0; pass < REPARAMETERISE_PASSES && error > tolerance; pass++) {
      u = u.map((t, i) => newtonStep(curve, pts[r.first + i], t));
      curve = solve(pts, r.first, r.last, u, r.t1, r.t2);
      ({ error, split } = maxError(pts, r.first, r.last, curve, u));
    }
    if (error <= tolerance) {
      segments.push(curve);
      continue;
    }
    let centre = unit(sub(pts[split - 1], pts[split + 1]));
    if (centre.x === 0 && centre.y === 0) centre = unit(sub(pts[split - 1], pts[split]));
    // Pushed right first so that the left part is fitted (and emitted) first.
    stack.push({ first: split, last: r.last, t1: scale(centre, -1), t2: r.t2 });
    stack.push({ first: r.first, last: split, t1: r.t1, t2: centre });
  }
  return segments;
}

function cleanSamples(samples: readonly Sample[]): Vec[] {
  const kept: Vec[] = [];
  for (const s of samples) {
    if (!Number.isFinite(s.x) || !Number.isFinite(s.y)) continue;
    const prev = kept[kept.length - 1];
    if (prev && dist(prev, s) < EPS) continue;
    kept.push({ x: s.x, y: s.y });
  }
  if (kept.length <= MAX_FIT_SAMPLES) return kept;
  const k = Math.ceil(kept.length / MAX_FIT_SAMPLES);
  const thinned: Vec[] = [];
  for (let i = 0; i < kept.length; i += k) thinned.push(kept[i]);
  if ((kept.length - 1) % k !== 0) thinned.push(kept[kept.length - 1]);
  return thinned;
}

/** The samples the fit works on (finite, deduplicated, thinned); exposed for tests and the preview. */
export const fitInput = cleanSamples;

export function fitStroke(samples: readonly Sample[], tolerance: number, maxSegments: number = MAX_SEGMENTS): number[] {
  const pts = cleanSamples(samples);
  if (pts.length === 0) return [];
  if (pts.length === 1) return [pts[0].x, pts[0].y];
  let tol = Math.max(Number.isFinite(tolerance) ? tolerance : 0, EPS);
  let segments: Cubic[] | null = null;
  for (let attempt = 0; attempt < FIT_ATTEMPTS && !segments; attempt++) {
    segments = fitOnce(pts, tol, Math.max(1, maxSegments));
    tol *= 2;
  }
  segments ??= [straight(pts[0], pts[pts.length - 1])];
  const out = [segments[0][0].x, segments[0][0].y];
  for (const c of segments) out.push(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
  return out;
}
