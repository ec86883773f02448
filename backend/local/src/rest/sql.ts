// Builds the SQL for a request from parsed, catalogue-checked parts. Names
// are quoted identifiers taken from the schema cache; every value is a
// parameter.
import type { Catalogue, ForeignKey, Table } from "./catalogue.ts";
import { apiError } from "./errors.ts";
import type { Filter, OrderTerm, SelectItem } from "./query.ts";

export function ident(name: string): string {
  return '"' + name.replace(/"/g, '""') + '"';
}

export class Params {
  readonly values: unknown[] = [];
  add(value: unknown): string {
    this.values.push(value);
    return "$" + this.values.length;
  }
}

export function qualified(schema: string, table: string): string {
  return `${ident(schema)}.${ident(table)}`;
}

export function unknownColumn(table: string, column: string): never {
  throw apiError(400, "42703", `column ${table}.${column} does not exist`);
}

export function checkColumn(table: Table, column: string): string {
  if (!table.columns.has(column)) unknownColumn(table.name, column);
  return column;
}

export function whereClause(table: Table, alias: string, filters: Filter[], params: Params): string {
  if (filters.length === 0) return "TRUE";
  return filters.map((f) => filterSql(table, alias, f, params)).join(" AND ");
}

function filterSql(table: Table, alias: string, f: Filter, params: Params): string {
  if (f.kind === "logic") {
    const inner = f.children.map((c) => filterSql(table, alias, c, params)).join(f.op === "and" ? " AND " : " OR ");
    return `${f.negate ? "NOT " : ""}(${inner})`;
  }
  let col = `${alias}.${ident(checkColumn(table, f.column))}`;
  for (const step of f.path) {
    const key = /^\d+$/.test(step.key) ? `${params.add(step.key)}::int` : `${params.add(step.key)}::text`;
    col = `(${col} ${step.arrow} ${key})`;
  }
  let sql: string;
  switch (f.op) {
    case "eq": sql = `${col} = ${params.add(f.value)}`; break;
    case "neq": sql = `${col} <> ${params.add(f.value)}`; break;
    case "gt": sql = `${col} > ${params.add(f.value)}`; break;
    case "gte": sql = `${col} >= ${params.add(f.value)}`; break;
    case "lt": sql = `${col} < ${params.add(f.value)}`; break;
    case "lte": sql = `${col} <= ${params.add(f.value)}`; break;
    case "isdistinct": sql = `${col} IS DISTINCT FROM ${params.add(f.value)}`; break;
    case "like": sql = `${col}::text LIKE ${params.add(String(f.value).replace(/\*/g, "%"))}`; break;
    case "ilike": sql = `${col}::text ILIKE ${params.add(String(f.value).replace(/\*/g, "%"))}`; break;
    case "in": sql = `${col} = ANY(${params.add(f.value)})`; break;
    case "is": {
      const v = String(f.value).toLowerCase();
      sql = `${col} IS ${v === "null" ? "NULL" : v === "not_null" ? "NOT NULL" : v.toUpperCase()}`;
      break;
    }
  }
  return f.negate ? `NOT (${sql})` : sql;
}

export function orderClause(table: Table, alias: string, order: OrderTerm[]): string {
  if (order.length === 0) return "";
  const terms = order.map((o) => {
    const col = `${alias}.${ident(checkColumn(table, o.column))}`;
    return `${col} ${o.descending ? "DESC" : "ASC"}${o.nulls ? (o.nulls === "first" ? " NULLS FIRST" : " NULLS LAST") : ""}`;
  });
  return " ORDER BY " + terms.join(", ");
}

interface Relationship {
  table: Table;
  /** Many-to-one: the parent row holds the key, so the embed is one object (or null). */
  toOne: boolean;
  /** Pairs of (embedded column, parent column). */
  join: [string, string][];
}

function relationship(catalogue: Catalogue, parent: Table, name: string, hint: string | undefined): Relationship {
  const target = catalogue.tables.get(name);
  const notFound = () =>
    apiError(
      400,
      "PGRST200",
      `Could not find a relationship between '${parent.name}' and '${name}' in the schema cache`,
      `Searched for a foreign key relationship between '${parent.name}' and '${name}' in the schema '${catalogue.schema}', but no matches were found.`,
    );
  if (!target) throw notFound();
  const matchesHint = (fk: ForeignKey) => hint === undefined || fk.name === hint || fk.fromColumns.includes(hint);
  const candidates: Relationship[] = [];
  for (const fk of catalogue.foreignKeys) {
    if (!matchesHint(fk)) continue;
    if (fk.from === parent.name && fk.to === name) {
      candidates.push({ table: target, toOne: true, join: fk.toColumns.map((c, i) => [c, fk.fromColumns[i]]) });
    } else if (fk.to === parent.name && fk.from === name) {
      candidates.push({ table: target, toOne: false, join: fk.fromColumns.map((c, i) => [c, fk.toColumns[i]]) });
    }
  }
  if (candidates.length === 0) throw notFound();
  if (candidates.length > 1) {
    throw apiError(
      300,
      "PGRST201",
      `Could not embed because more than one relationship was found for '${parent.name}' and '${name}'`,
      null,
      `Try changing '${name}' to one of the foreign keys by naming it with '!'`,
    );
  }
  return candidates[0];
}

let aliasCounter = 0;

/** The select list for `table` read through `alias`, with embeds as correlated subqueries. */
export function selectList(catalogue: Catalogue, table: Table, alias: string, items: SelectItem[]): string {
  const out: string[] = [];
  for (const item of items) {
    if (item.kind === "star") out.push(`${alias}.*`);
    else if (item.kind === "column") {
      out.push(`${alias}.${ident(checkColumn(table, item.name))} AS ${ident(item.alias ?? item.name)}`);
    } else {
      const rel = relationship(catalogue, table, item.relation, item.hint);
      const sub = `_e${++aliasCounter % 1000000}`;
      const cond = rel.join.map(([child, parentCol]) => `${sub}.${ident(child)} = ${alias}.${ident(parentCol)}`).join(" AND ");
      const inner = `SELECT ${selectList(catalogue, rel.table, sub, item.items)} FROM ${qualified(catalogue.schema, rel.table.name)} ${sub} WHERE ${cond}`;
      const name = ident(item.alias ?? item.relation);
      if (rel.toOne) out.push(`(SELECT row_to_json(_r) FROM (${inner} LIMIT 1) _r) AS ${name}`);
      else out.push(`COALESCE((SELECT json_agg(_r) FROM (${inner}) _r), '[]'::json) AS ${name}`);
    }
  }
  return out.join(", ");
}

/** Embeds with `!inner` keep only parent rows that have a match. */
export function innerEmbedConditions(catalogue: Catalogue, table: Table, alias: string, items: SelectItem[]): string[] {
  const out: string[] = [];
  for (const item of items) {
    if (item.kind !== "embed" || !item.inner) continue;
    const rel = relationship(catalogue, table, item.relation, item.hint);
    const sub = `_i${++aliasCounter % 1000000}`;
    const cond = rel.join.map(([child, parentCol]) => `${sub}.${ident(child)} = ${alias}.${ident(parentCol)}`).join(" AND ");
    out.push(`EXISTS (SELECT 1 FROM ${qualified(catalogue.schema, rel.table.name)} ${sub} WHERE ${cond})`);
  }
  return out;
}
