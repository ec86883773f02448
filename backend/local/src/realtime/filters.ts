// The filter of a postgres_changes binding ("column=op.value"), parsed once at
// join time and matched against each changed row.

export type FilterOp = "eq" | "neq" | "lt" | "lte" | "gt" | "gte" | "in";

export interface RowFilter {
  column: string;
  op: FilterOp;
  values: string[];
}

/** The most values an `in` filter may list. The desktop app names every board of
 *  its list in one filter, so this is far above the hosted service's 100. */
export const MAX_IN_VALUES = 10000;

export function parseFilter(text: string): RowFilter | { error: string } {
  const m = /^([^=]+)=(eq|neq|lt|lte|gt|gte|in)\.(.*)$/s.exec(text);
  if (!m) return { error: `invalid filter: ${text}` };
  const [, column, op, rest] = m;
  if (op !== "in") return { column, op: op as FilterOp, values: [rest] };
  const list = /^\((.*)\)$/s.exec(rest);
  if (!list) return { error: `invalid filter: ${text}` };
  const values = list[1] === "" ? [] : list[1].split(",").map((v) => v.trim().replace(/^"(.*)"$/s, "$1"));
  if (values.length > MAX_IN_VALUES) return { error: `too many values in filter (at most ${MAX_IN_VALUES})` };
  return { column, op: "in", values };
}

function text(v: unknown): string | null {
  if (v === null || v === undefined) return null;
  if (typeof v === "object") return JSON.stringify(v);
  return String(v);
}

function compare(a: string, b: string): number {
  const x = Number(a);
  const y = Number(b);
  if (a.trim() !== "" && b.trim() !== "" && Number.isFinite(x) && Number.isFinite(y)) return x - y;
  return a < b ? -1 : a > b ? 1 : 0;
}

export function matchesFilter(filter: RowFilter, row: Record<string, unknown>): boolean {
  const value = text(row[filter.column]);
  if (value === null) return false;
  switch (filter.op) {
    case "eq": return value === filter.values[0];
    case "neq": return value !== filter.values[0];
    case "in": return filter.values.includes(value);
    case "lt": return compare(value, filter.values[0]) < 0;
    case "lte": return compare(value, filter.values[0]) <= 0;
    case "gt": return compare(value, filter.values[0]) > 0;
    case "gte": return compare(value, filter.values[0]) >= 0;
  }
}
