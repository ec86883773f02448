import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { BoardOrderError, initialKeys, isValidSortKey, keyBetween, keysBetween } from "./sortKeys";

// The same vectors the native sort-key tests read: both sides must give the
// same keys and the same failures, byte for byte.
// Vitest runs from frontend/.
const vectorsPath = resolve(process.cwd(), "../tests/data/sort_keys.json");
const vectors = JSON.parse(readFileSync(vectorsPath, "utf8")) as {
  between: Array<{ lower: string | null; upper: string | null; result?: string; error?: string; message?: string }>;
  generateN: Array<{ lower: string | null; upper: string | null; n: number; result?: string[]; error?: string; message?: string; display?: string }>;
  initial: Array<{ n: number; result: string[] }>;
  valid: string[];
  invalid: string[];
};

function failure(call: () => unknown): BoardOrderError {
  try {
    call();
  } catch (error) {
    if (error instanceof BoardOrderError) return error;
    throw error;
  }
  throw new Error("expected a BoardOrderError");
}

describe("sort keys match the native vectors", () => {
  it.each(vectors.between.map((v) => [JSON.stringify([v.lower, v.upper]).slice(0, 60), v] as const))("keyBetween %s", (_label, v) => {
    if (v.error) {
      const error = failure(() => keyBetween(v.lower, v.upper));
      expect([error.code, error.message]).toEqual([v.error, v.message]);
    } else {
      const key = keyBetween(v.lower, v.upper);
      expect(key).toBe(v.result);
      expect(isValidSortKey(key)).toBe(true);
    }
  });

  it.each(vectors.generateN.map((v) => [JSON.stringify([v.lower, v.upper, v.n]), v] as const))("keysBetween %s", (_label, v) => {
    if (v.error) {
      const error = failure(() => keysBetween(v.lower, v.upper, v.n));
      expect([error.code, error.message]).toEqual([v.error, v.message]);
      if (v.display) expect(error.display()).toBe(v.display);
    } else {
      expect(keysBetween(v.lower, v.upper, v.n)).toEqual(v.result);
    }
  });

  it.each(vectors.initial.map((v) => [v.n, v] as const))("initialKeys(%s)", (_n, v) => {
    expect(initialKeys(v.n)).toEqual(v.result);
  });

  it("accepts the valid keys and refuses the invalid ones", () => {
    expect(vectors.valid.filter((key) => !isValidSortKey(key))).toEqual([]);
    expect(vectors.invalid.filter((key) => isValidSortKey(key))).toEqual([]);
  });
});

describe("sort keys beyond the vectors", () => {
  it("keeps n keys strictly ascending and inside the bounds", () => {
    const keys = keysBetween("a0", "a1", 40);
    expect([...keys].sort()).toEqual(keys);
    expect(new Set(keys).size).toBe(40);
    expect(keys[0] > "a0" && keys[39] < "a1").toBe(true);
  });

  it("refuses a count that is not a whole number", () => {
    expect(failure(() => initialKeys(1.5)).code).toBe("count_invalid");
  });
});
