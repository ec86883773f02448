// Which row changes any subscriber could want: the bindings of every joined
// channel reduced to their distinct (table, event, filter) triples. The change
// feed decodes and hands over only changes that match one of them; each
// subscriber's own bindings and access are checked afterwards, as before.
import { matchesFilter, type RowFilter } from "./filters.ts";
import type { RowChange } from "./changes.ts";

export interface ChangeSpec {
  event: string;
  schema: string;
  table: string;
  filter?: RowFilter;
}

/** "schema.table" -> the distinct event/filter pairs bound to it. */
export type Interest = Record<string, { event: string; filter?: RowFilter }[]>;

export function tableKey(schema: string, table: string): string {
  return `${schema}.${table}`;
}

/** Whether a binding asks for this change (its table, its event, its filter). */
export function matchesChange(want: ChangeSpec, change: RowChange): boolean {
  if (want.schema !== change.schema || want.table !== change.table) return false;
  if (want.event !== "*" && want.event.toUpperCase() !== change.type) return false;
  return !want.filter || matchesFilter(want.filter, change.record ?? change.oldRecord ?? {});
}

export function interestOf(wants: Iterable<ChangeSpec>): Interest {
  const out: Interest = {};
  const seen = new Set<string>();
  for (const s of wants) {
    const key = tableKey(s.schema, s.table);
    const entry = { event: s.event, filter: s.filter };
    const id = key + "\u0000" + JSON.stringify(entry);
    if (seen.has(id)) continue;
    seen.add(id);
    (out[key] ??= []).push(entry);
  }
  return out;
}

export function wantsChange(interest: Interest, change: RowChange): boolean {
  const entries = interest[tableKey(change.schema, change.table)];
  if (!entries) return false;
  return entries.some((e) => matchesChange({ ...e, schema: change.schema, table: change.table }, change));
}
