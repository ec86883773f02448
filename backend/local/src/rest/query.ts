// Reads PostgREST's query grammar: filters, logic trees, select lists and
// order. Nothing here touches SQL; names are checked later against the
// schema cache.
import { apiError } from "./errors.ts";

export type Operator = "eq" | "neq" | "gt" | "gte" | "lt" | "lte" | "like" | "ilike" | "is" | "in" | "isdistinct";
const OPERATORS = new Set<Operator>(["eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "is", "in", "isdistinct"]);

/** One step into a JSON column: `->key` keeps JSON, `->>key` gives text; a key of digits indexes an array. */
export interface JsonStep {
  arrow: "->" | "->>";
  key: string;
}

export type Filter =
  | { kind: "cond"; column: string; path: JsonStep[]; negate: boolean; op: Operator; value: string | string[] }
  | { kind: "logic"; op: "and" | "or"; negate: boolean; children: Filter[] };

export interface SelectColumn {
  kind: "column";
  name: string;
  alias?: string;
}
export interface SelectStar {
  kind: "star";
}
export interface SelectEmbed {
  kind: "embed";
  relation: string;
  alias?: string;
  hint?: string;
  inner: boolean;
  items: SelectItem[];
}
export type SelectItem = SelectColumn | SelectStar | SelectEmbed;

export interface OrderTerm {
  column: string;
  descending: boolean;
  nulls?: "first" | "last";
}

const IDENT = /^[A-Za-z_][A-Za-z0-9_$]*$/;

function parseError(what: string, text: string, details: string): never {
  throw apiError(400, "PGRST100", `"failed to parse ${what} (${text})" (line 1, column 1)`, details);
}

/** Splits at commas outside parentheses and double quotes. */
function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === "\\") i++;
      else if (ch === '"') quoted = false;
    } else if (ch === '"') quoted = true;
    else if (ch === "(") depth++;
    else if (ch === ")") depth--;
    else if (ch === "," && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

function unquote(value: string): string {
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) {
    return value.slice(1, -1).replace(/\\(.)/g, "$1");
  }
  return value;
}

function parseList(text: string, original: string): string[] {
  if (!text.startsWith("(") || !text.endsWith(")")) parseError("filter", original, 'unexpected end of input expecting "("');
  const inner = text.slice(1, -1);
  if (inner === "") return [];
  return splitTopLevel(inner).map((v) => unquote(v.trim()));
}

const JSON_STEP = /^(->>?)([A-Za-z0-9_$]+)/;

/** A filter's field: a column, then any JSON steps (`data->a->>b`). */
function parseField(field: string, original: string): { column: string; path: JsonStep[] } {
  const arrow = field.indexOf("->");
  if (arrow < 0) return { column: field, path: [] };
  const path: JsonStep[] = [];
  let rest = field.slice(arrow);
  while (rest !== "") {
    const m = JSON_STEP.exec(rest);
    if (!m) parseError("filter", original, `unexpected "${rest.slice(0, 1)}" expecting "->" or "->>" and a key`);
    path.push({ arrow: m[1] as "->" | "->>", key: m[2] });
    rest = rest.slice(m[0].length);
  }
  return { column: field.slice(0, arrow), path };
}

/** `[not.]op.value` for field `field` (a column, maybe with JSON steps); `original` is for messages. */
export function parseCondition(field: string, text: string, original = text): Filter {
  const { column, path } = parseField(field, original);
  let rest = text;
  let negate = false;
  if (rest.startsWith("not.")) {
    negate = true;
    rest = rest.slice(4);
  }
  const dot = rest.indexOf(".");
  const op = (dot < 0 ? rest : rest.slice(0, dot)) as Operator;
  if (dot < 0 || !OPERATORS.has(op)) {
    parseError(
      "filter",
      original,
      `unexpected "${rest.slice(0, 1)}" expecting "not" or operator (eq, gt, ...)`,
    );
  }
  const raw = rest.slice(dot + 1);
  if (op === "in") return { kind: "cond", column, path, negate, op, value: parseList(raw, original) };
  if (op === "is" && !["null", "not_null", "true", "false", "unknown"].includes(raw.toLowerCase())) {
    parseError("filter", original, 'unexpected "' + raw.slice(0, 1) + '" expecting null or trilean value (unknown, true, false)');
  }
  return { kind: "cond", column, path, negate, op, value: unquote(raw) };
}

/** The inside of `or=(...)`/`and=(...)`. */
export function parseLogic(op: "and" | "or", negate: boolean, text: string, original: string): Filter {
  if (!text.startsWith("(") || !text.endsWith(")")) parseError("logic tree", original, 'unexpected end of input expecting "("');
  const children = splitTopLevel(text.slice(1, -1)).map((part) => parseLogicItem(part.trim(), original));
  if (children.length === 0) parseError("logic tree", original, "empty logic tree");
  return { kind: "logic", op, negate, children };
}

function parseLogicItem(item: string, original: string): Filter {
  let rest = item;
  let negate = false;
  if (rest.startsWith("not.")) {
    const m = /^not\.(and|or)\(/.exec(rest);
    if (m) {
      negate = true;
      rest = rest.slice(4);
    }
  }
  const logic = /^(and|or)(\(.*\))$/s.exec(rest);
  if (logic) return parseLogic(logic[1] as "and" | "or", negate, logic[2], original);
  const dot = item.indexOf(".");
  if (dot <= 0) parseError("logic tree", original, `unexpected "${item.slice(0, 1)}" expecting field name`);
  return parseCondition(item.slice(0, dot), item.slice(dot + 1), original);
}

export function parseSelect(text: string): SelectItem[] {
  const items: SelectItem[] = [];
  for (const partRaw of splitTopLevel(text)) {
    const part = partRaw.trim();
    if (part === "") continue;
    if (part === "*") {
      items.push({ kind: "star" });
      continue;
    }
    const open = part.indexOf("(");
    if (open >= 0) {
      if (!part.endsWith(")")) parseError("select", text, 'unexpected end of input expecting ")"');
      let head = part.slice(0, open);
      let alias: string | undefined;
      const colon = head.indexOf(":");
      if (colon >= 0) {
        alias = head.slice(0, colon);
        head = head.slice(colon + 1);
      }
      const [relation, ...bangs] = head.split("!");
      let inner = false;
      let hint: string | undefined;
      for (const b of bangs) {
        if (b === "inner") inner = true;
        else if (b === "left") inner = false;
        else hint = b;
      }
      for (const name of [relation, alias, hint]) {
        if (name !== undefined && !IDENT.test(name)) parseError("select", text, `unexpected "${name.slice(0, 1)}"`);
      }
      items.push({ kind: "embed", relation, alias, hint, inner, items: parseSelect(part.slice(open + 1, -1)) });
      continue;
    }
    let name = part;
    let alias: string | undefined;
    const colon = name.indexOf(":");
    if (colon >= 0 && name[colon + 1] !== ":") {
      alias = name.slice(0, colon);
      name = name.slice(colon + 1);
    }
    if (!IDENT.test(name) || (alias !== undefined && !IDENT.test(alias))) {
      parseError("select", text, `unexpected "${name.replace(IDENT, "").slice(0, 1) || name.slice(0, 1)}" expecting field name`);
    }
    items.push({ kind: "column", name, alias });
  }
  return items.length ? items : [{ kind: "star" }];
}

export function parseOrder(text: string): OrderTerm[] {
  return text.split(",").map((term) => {
    const [column, ...mods] = term.trim().split(".");
    const out: OrderTerm = { column, descending: false };
    for (const m of mods) {
      if (m === "asc") out.descending = false;
      else if (m === "desc") out.descending = true;
      else if (m === "nullsfirst") out.nulls = "first";
      else if (m === "nullslast") out.nulls = "last";
      else parseError("order", text, `unexpected "${m.slice(0, 1)}" expecting "asc", "desc", "nullsfirst" or "nullslast"`);
    }
    if (!IDENT.test(column)) parseError("order", text, `unexpected "${column.slice(0, 1)}" expecting field name`);
    return out;
  });
}

const RESERVED = new Set(["select", "order", "limit", "offset", "on_conflict", "columns", "apikey"]);

export interface ReadQuery {
  select: SelectItem[];
  filters: Filter[];
  order: OrderTerm[];
  limit?: number;
  offset?: number;
  onConflict?: string[];
  columns?: string[];
}

function nonNegative(name: string, value: string): number {
  if (!/^\d+$/.test(value)) parseError(name, value, `unexpected "${value.slice(0, 1)}" expecting digit`);
  return Number(value);
}

export function parseQuery(params: URLSearchParams): ReadQuery {
  const q: ReadQuery = { select: [{ kind: "star" }], filters: [], order: [] };
  for (const [key, value] of params) {
    if (key === "select") q.select = parseSelect(value);
    else if (key === "order") q.order = parseOrder(value);
    else if (key === "limit") q.limit = nonNegative("limit", value);
    else if (key === "offset") q.offset = nonNegative("offset", value);
    else if (key === "on_conflict") q.onConflict = value.split(",").map((s) => s.trim());
    else if (key === "columns") q.columns = value.split(",").map((s) => unquote(s.trim()));
    else if (RESERVED.has(key)) continue;
    else if (key === "or" || key === "and" || key === "not.or" || key === "not.and") {
      const negate = key.startsWith("not.");
      q.filters.push(parseLogic(key.replace("not.", "") as "and" | "or", negate, value, value));
    } else {
      q.filters.push(parseCondition(key, value, `${key}=${value}`));
    }
  }
  return q;
}
