import { z } from "zod";
import { HEX_COLOR_MESSAGE, HEX_COLOR_PATTERN } from "./color";

// zod's number already refuses NaN and the infinities, which is the rule for
// every coordinate and size.
export const finite = z.number();
export const hexColor = z.string().regex(HEX_COLOR_PATTERN, HEX_COLOR_MESSAGE);

export const commonFields = {
  id: z.string(),
  x: finite,
  y: finite,
  width: finite,
  height: finite,
  rotation: finite,
  zIndex: finite,
  locked: z.boolean().nullish(),
  mirroredX: z.boolean().nullish(),
  mirroredY: z.boolean().nullish(),
  opacity: z.number().nullish(),
};

export type Raw = Record<string, unknown>;

export const isNum = (v: unknown): v is number => typeof v === "number";
export const isFiniteNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const present = (v: unknown) => v !== undefined && v !== null;

/** The shared fields, completed with their defaults. */
export function reconstructCommon(raw: Raw, width: number, height: number): Raw {
  const out: Raw = {
    id: raw.id,
    type: raw.type,
    x: isNum(raw.x) ? raw.x : 0,
    y: isNum(raw.y) ? raw.y : 0,
    width: present(raw.width) ? raw.width : width,
    height: present(raw.height) ? raw.height : height,
    rotation: present(raw.rotation) ? raw.rotation : 0,
    zIndex: present(raw.zIndex) ? raw.zIndex : 0,
  };
  if (present(raw.locked)) out.locked = raw.locked;
  // Mirroring and opacity pass through untouched: the schema accepts null for
  // them and the renderer already treats odd opacities as 1.
  if (raw.mirroredX !== undefined) out.mirroredX = raw.mirroredX;
  if (raw.mirroredY !== undefined) out.mirroredY = raw.mirroredY;
  if (raw.opacity !== undefined) out.opacity = raw.opacity;
  return out;
}

/** Copies the optional keys that hold a value; null counts as absent. */
export function copyOptional(raw: Raw, out: Raw, keys: readonly string[]): Raw {
  for (const k of keys) if (present(raw[k])) out[k] = raw[k];
  return out;
}

export function orDefault<T>(v: unknown, d: T): unknown {
  return present(v) ? v : d;
}

/** Returns `el` itself when `changes` changes nothing, else a shallow copy. */
export function withChanges<T extends object>(el: T, changes: Partial<Record<keyof T | string, unknown>>): T {
  let changed = false;
  const rec = el as Record<string, unknown>;
  for (const [k, v] of Object.entries(changes)) {
    if (v === undefined ? k in rec : rec[k] !== v) {
      changed = true;
      break;
    }
  }
  if (!changed) return el;
  const copy: Record<string, unknown> = { ...rec };
  for (const [k, v] of Object.entries(changes)) {
    if (v === undefined) delete copy[k];
    else copy[k] = v;
  }
  return copy as T;
}
