// In test runs only (the shell defines `__QUENZA_TEST__` under automation
// with test hooks), the canvas benchmark reads how long each frame took to
// draw and what it showed. Elsewhere this records nothing.

export interface FrameRecord {
  /** performance.now() when the frame began. */
  at: number;
  /** Milliseconds the frame's drawing took. */
  ms: number;
  elements: number;
  reused: boolean;
  /** Whether the board overview painted the frame's elements or its ring. */
  overview: boolean;
  zoom: number;
  panX: number;
  panY: number;
}

const KEEP = 4000;

type Probe = { canvasFrames?: FrameRecord[] };

function probe(): Probe | undefined {
  return typeof window === "undefined" ? undefined : (window as { __QUENZA_TEST__?: Probe }).__QUENZA_TEST__;
}

export function recordFrame(at: number, elements: number, reused: boolean, overview = false, view = { zoom: 0, panX: 0, panY: 0 }): void {
  const p = probe();
  if (!p) return;
  const frames = (p.canvasFrames ??= []);
  frames.push({ at, ms: performance.now() - at, elements, reused, overview, zoom: view.zoom, panX: view.panX, panY: view.panY });
  if (frames.length > KEEP) frames.splice(0, frames.length - KEEP);
}

export interface SpanRecord {
  name: string;
  at: number;
  ms: number;
}

/** In test runs only: how long a named piece of work outside the drawing took, begun at `at`. */
export function recordSpan(name: string, at: number): void {
  const p = probe() as (Probe & { canvasSpans?: SpanRecord[] }) | undefined;
  if (!p) return;
  const spans = (p.canvasSpans ??= []);
  spans.push({ name, at, ms: performance.now() - at });
  if (spans.length > KEEP) spans.splice(0, spans.length - KEEP);
}

/** In test runs only: a figure a frame worked out (how far a zoom step enlarged what it showed), at `performance.now()`. */
export function recordValue(name: string, value: number): void {
  const p = probe() as (Probe & { canvasValues?: SpanRecord[] }) | undefined;
  if (!p) return;
  const values = (p.canvasValues ??= []);
  values.push({ name, at: performance.now(), ms: value });
  if (values.length > KEEP) values.splice(0, values.length - KEEP);
}
