import { z } from "zod";
import { anchorPoint } from "./anchors";
import type { ConnectorElement } from "./connector";
import { ELEMENT_KINDS, isElementKind, KIND_SCHEMAS, MODEL_KINDS, type ElementKind } from "./kinds";
import { isSilentChange, linkReplacement } from "./lineage";
import type { Raw } from "./common";
import { keepWithinSaveLimits } from "./limits";

export { ELEMENT_KINDS, MODEL_KINDS, type ElementKind };

export const elementSchema = z.discriminatedUnion("type", KIND_SCHEMAS);

export type Element = z.infer<typeof elementSchema>;
export type ElementOfKind<K extends ElementKind> = Extract<Element, { type: K }>;
export type ElementPatch = Partial<Record<string, unknown>>;

export class ElementValidationError extends Error {
  readonly details: readonly z.core.$ZodIssue[];
  constructor(message: string, details: readonly z.core.$ZodIssue[]) {
    super(`Element validation failed: ${message}`);
    this.name = "ElementValidationError";
    this.details = details;
  }
}

/**
 * Rewrites image-bearing fields (SVG data URLs) before any record is trusted.
 * The SVG sanitiser installs the real policy; until then sources pass as they are.
 */
export interface DataSourcePolicy {
  apply<T extends object>(element: T, budget?: SanitizeBudgetLike): T;
  openBudget(): SanitizeBudgetLike;
}
export interface SanitizeBudgetLike {
  report(): void;
}

const passThroughPolicy: DataSourcePolicy = {
  apply: (element) => element,
  openBudget: () => ({ report: () => {} }),
};
let dataSourcePolicy: DataSourcePolicy = passThroughPolicy;

export function setDataSourcePolicy(policy: DataSourcePolicy | null): void {
  dataSourcePolicy = policy ?? passThroughPolicy;
}

export function applyDataSourcePolicy<T extends object>(element: T, budget?: SanitizeBudgetLike): T {
  return dataSourcePolicy.apply(element, budget);
}

export function reconstructElement(raw: Raw): Raw {
  if (!isElementKind(raw.type)) {
    console.warn(`[elements] Unknown element type "${String(raw.type)}" for element ${String(raw.id)}`);
    return raw;
  }
  return MODEL_KINDS[raw.type].reconstruct(raw);
}

// Records this module has vouched for. Elements are never changed in place,
// so a record once validated stays valid for its whole life.
const validated = new WeakSet<object>();

export function isValidatedElement(value: unknown): value is Element {
  return typeof value === "object" && value !== null && validated.has(value);
}

function dropUndefined<T extends object>(rec: T): T {
  const r = rec as Record<string, unknown>;
  for (const k of Object.keys(r)) if (r[k] === undefined) delete r[k];
  return rec;
}

export function validateElement(value: unknown): Element {
  if (isValidatedElement(value)) return value;
  const result = elementSchema.safeParse(value);
  if (!result.success) {
    const message = result.error.issues.map((i) => i.message).join(", ");
    console.error("[boardStore] Element validation failed:", message);
    throw new ElementValidationError(message, result.error.issues);
  }
  const el = capWrittenContent(dropUndefined(result.data) as Element);
  validated.add(el);
  return el;
}

/**
 * The text and item caps (titles, labels, note bodies, to-do items) hold for
 * every record the store takes, not only for what a board file brings: an
 * edit, a paste or an undo can never keep more than a reload would.
 * Drawings and guides are repaired at load only; their writers build them whole.
 */
export function capWrittenContent<T extends Element>(el: T): T {
  const bounded = keepWithinSaveLimits(el);
  return bounded.type === "drawing" || bounded.type === "guide" ? bounded : sanitizeElementContent(bounded);
}

export function validateElementList(value: unknown): Element[] {
  if (value === null || value === undefined) {
    throw new ElementValidationError("expected an array of elements, got null or undefined", []);
  }
  if (!Array.isArray(value)) throw new ElementValidationError("expected an array of elements", []);
  if (value.every(isValidatedElement)) return value as Element[];
  const result = z.array(elementSchema).safeParse(value);
  if (!result.success) {
    const message = result.error.issues
      .map((i) => (i.path.length > 0 ? `at ${i.path.join(".")}: ${i.message}` : i.message))
      .join(", ");
    throw new ElementValidationError(message, result.error.issues);
  }
  return result.data.map((el, i) => {
    if (isValidatedElement(value[i])) return value[i] as Element;
    const clean = capWrittenContent(dropUndefined(el) as Element);
    validated.add(clean);
    return clean;
  });
}

export function sanitizeElementContent<T extends Element>(el: T): T {
  const sanitize = MODEL_KINDS[el.type]?.sanitize as unknown as ((el: T) => T) | undefined;
  return sanitize ? sanitize(el) : el;
}

const GEOMETRY_KEYS = new Set(["x", "y", "width", "height", "rotation"]);

function isGeometryPatch(el: Element, patch: ElementPatch): boolean {
  for (const [k, v] of Object.entries(patch)) {
    if (!GEOMETRY_KEYS.has(k)) return false;
    if (typeof v !== "number" || !Number.isFinite(v)) return false;
    if (k === "rotation" && el.type === "connector") return false;
  }
  return true;
}

/** Merges a patch into an element; throws `ElementValidationError` and changes nothing on a bad result. */
export function applyElementUpdate(el: Element, patch: ElementPatch): Element {
  let next: Element;
  if (isValidatedElement(el) && isGeometryPatch(el, patch)) {
    // Drags, resizes and rotations write only finite geometry, which cannot
    // break a record that was already valid: skip the schema on this path.
    const merged = { ...el, ...patch } as Record<string, unknown>;
    if (merged.locked === null) delete merged.locked;
    next = keepWithinSaveLimits(merged as Element);
    validated.add(next);
  } else {
    const safePatch = applyDataSourcePolicy(patch as object) as ElementPatch;
    next = validateElement(reconstructElement({ ...el, ...safePatch } as Raw));
  }
  if (isSilentChange()) linkReplacement(next, el);
  return next;
}

export interface LoadResult {
  elements: Element[];
  dropped: number;
  /**
   * The elements that could not be loaded, exactly as they came: they are
   * kept aside and written back with the board, so a record this page
   * cannot read is never lost by a save or deleted from the cloud.
   */
  keptAside: unknown[];
}

function reasonOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message.split("\n")[0].slice(0, 300);
  return "it failed validation";
}

function describe(item: unknown): string {
  if (typeof item !== "object" || item === null) return typeof item;
  const { id, type } = item as { id?: unknown; type?: unknown };
  return `${typeof type === "string" ? type : "element"} ${typeof id === "string" ? id : "(no id)"}`;
}

/**
 * Turns the raw elements of a board file into the store's list. An element
 * that fails is not repaired further: it is kept aside unchanged (see
 * `keptAside`) and its reason logged.
 */
export function loadElements(raw: unknown): LoadResult {
  const list: unknown[] = Array.isArray(raw) ? raw : [];
  const budget = dataSourcePolicy.openBudget();
  const elements: Element[] = [];
  const keptAside: unknown[] = [];
  const reasons: string[] = [];
  for (const item of list) {
    try {
      if (typeof item !== "object" || item === null) throw new Error("element is not an object");
      const safe = dataSourcePolicy.apply(item as Raw, budget);
      const complete = reconstructElement(safe) as Element;
      elements.push(validateElement(sanitizeElementContent(complete)));
    } catch (error) {
      keptAside.push(item);
      if (reasons.length < 20) reasons.push(`${describe(item)}: ${reasonOf(error)}`);
    }
  }
  budget.report();
  const dropped = keptAside.length;
  if (dropped > 0) {
    const base = `[boardStore] loadBoard could not show ${dropped} element(s) of ${list.length}; they are kept unchanged and saved with the board. ${reasons.join("; ")}`;
    if (dropped === list.length) {
      console.error(`${base} Every element failed, which points at a schema or reconstruction defect rather than hostile input.`);
    } else {
      console.warn(base);
    }
  }
  return { elements, dropped, keptAside };
}

/**
 * Frees connector endpoints that were attached to removed elements, at the
 * point the anchor stood on. Connectors that need no change stay the same records.
 */
export function detachConnectors(remaining: Element[], removedIds: Iterable<string>, before: readonly Element[]): Element[] {
  const removed = new Set(removedIds);
  if (removed.size === 0) return remaining;
  const byId = new Map(before.map((e) => [e.id, e]));
  let changed = false;
  const out = remaining.map((el) => {
    if (el.type !== "connector") return el;
    const c = el as ConnectorElement;
    const free = (ep: ConnectorElement["startEndpoint"], fallback: { x: number; y: number }) => {
      if (ep.kind !== "attached" || !removed.has(ep.elementId)) return ep;
      const target = byId.get(ep.elementId);
      const p = target ? anchorPoint(target, ep.anchor) : null;
      return { kind: "free" as const, ...(p ?? fallback) };
    };
    const start = free(c.startEndpoint, { x: c.x, y: c.y });
    const end = free(c.endEndpoint, { x: c.x + c.width, y: c.y + c.height });
    if (start === c.startEndpoint && end === c.endEndpoint) return el;
    changed = true;
    const next = { ...c, startEndpoint: start, endEndpoint: end };
    validated.add(next);
    return next as Element;
  });
  return changed ? out : remaining;
}

export function nextZIndex(elements: readonly { zIndex: number }[]): number {
  if (elements.length === 0) return 1;
  let max = -Infinity;
  for (const e of elements) if (e.zIndex > max) max = e.zIndex;
  return max + 1;
}

export function finitePosition(p: { x: number; y: number }): { x: number; y: number } {
  return { x: Number.isFinite(p.x) ? p.x : 0, y: Number.isFinite(p.y) ? p.y : 0 };
}

export function findElement<K extends ElementKind>(
  elements: readonly Element[],
  id: string,
  kind: K,
): ElementOfKind<K> | undefined {
  const el = elements.find((e) => e.id === id);
  return el && el.type === kind ? (el as ElementOfKind<K>) : undefined;
}

export function newElementId(): string {
  return crypto.randomUUID();
}
