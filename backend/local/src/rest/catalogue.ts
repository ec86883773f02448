// The schema cache: which tables, columns, foreign keys and functions the API
// exposes. Every identifier a request names is checked against it before it
// reaches SQL.
import type pg from "pg";

export interface Column {
  name: string;
  type: string;
}

export interface Table {
  name: string;
  columns: Map<string, Column>;
  primaryKey: string[];
}

export interface ForeignKey {
  name: string;
  from: string;
  fromColumns: string[];
  to: string;
  toColumns: string[];
}

export interface FunctionArg {
  name: string;
  type: string;
  hasDefault: boolean;
}

export interface ApiFunction {
  name: string;
  args: FunctionArg[];
  /** Returns rows (SETOF or TABLE) rather than one value. */
  returnsSet: boolean;
  /** The result is a row type (composite), so each value is an object. */
  returnsComposite: boolean;
  returnsVoid: boolean;
  volatile: boolean;
}

interface ViewSources {
  view: string;
  /** "table oid:column number" of a plain table column the view shows, to the view's name for it. */
  byOrigin: Map<string, string>;
}

/**
 * The relations of the exposed schema one end of a foreign key can be named
 * by: its table when that is exposed, and each exposed view that shows all of
 * the key's columns as plain columns of that table, as PostgREST infers the
 * relationships of views.
 */
function keyEnds(
  relation: string, exposed: boolean, oid: string, nums: number[], columns: string[], views: ViewSources[],
): { relation: string; columns: string[] }[] {
  const out = exposed ? [{ relation, columns }] : [];
  for (const v of views) {
    const mapped = nums.map((n) => v.byOrigin.get(`${oid}:${n}`));
    if (mapped.every((c) => c !== undefined)) out.push({ relation: v.view, columns: mapped as string[] });
  }
  return out;
}

/**
 * The output columns of a view's stored query (the text of its `_RETURN`
 * rule, as pg_rewrite.ev_action) that are plain columns of a table, each as
 * (view column number, table oid, table column number). Only the top query's
 * select list counts: subqueries, joins and expressions nest deeper in the
 * tree. A column made by an expression has no origin there (0) and is left out.
 */
function viewColumnSources(tree: string): { column: number; table: string; tableColumn: number }[] {
  const out: { column: number; table: string; tableColumn: number }[] = [];
  // The tree reads "({QUERY :commandType 1 ... :targetList ({TARGETENTRY ...} ...) ...})":
  // the top query's fields sit at depth 2, its select list's entries at depth 4.
  let depth = 0;
  let field = "";
  let readingField = false;
  let inList = false;
  let entry: string | undefined;
  const finish = (text: string) => {
    const num = (key: string) => Number(new RegExp(`:${key} (\\d+)`).exec(text)?.[1] ?? 0);
    const table = /:resorigtbl (\d+)/.exec(text)?.[1] ?? "0";
    if (!/:resjunk true/.test(text) && table !== "0" && num("resorigcol") > 0) {
      out.push({ column: num("resno"), table, tableColumn: num("resorigcol") });
    }
  };
  for (let i = 0; i < tree.length; i++) {
    const ch = tree[i];
    if (ch === "\\") {
      // An escaped character inside a name: never structure.
      if (depth === 4 && entry !== undefined) entry += tree.slice(i, i + 2);
      i++;
      continue;
    }
    if (ch === "{" || ch === "(") {
      depth++;
      readingField = false;
      if (depth === 3 && field === "targetList") inList = true;
      if (depth === 4 && inList) entry = "";
    } else if (ch === "}" || ch === ")") {
      if (depth === 4 && entry !== undefined) finish(entry);
      if (depth === 4) entry = undefined;
      if (depth === 3) inList = false;
      depth--;
    } else if (depth === 2) {
      if (ch === ":") {
        field = "";
        readingField = true;
      } else if (readingField) {
        if (ch === " ") readingField = false;
        else field += ch;
      }
    } else if (depth === 4 && entry !== undefined) entry += ch;
  }
  return out;
}

export class Catalogue {
  tables = new Map<string, Table>();
  foreignKeys: ForeignKey[] = [];
  functions = new Map<string, ApiFunction[]>();
  private loaded = 0;

  constructor(private readonly pool: pg.Pool, readonly schema = "public") {}

  async load(): Promise<void> {
    const tables = new Map<string, Table>();
    const cols = await this.pool.query(
      `SELECT c.relname AS table, a.attname AS column, format_type(a.atttypid, a.atttypmod) AS type
         FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
         JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
        WHERE n.nspname = $1 AND c.relkind IN ('r','v','m','p','f')
        ORDER BY c.relname, a.attnum`,
      [this.schema],
    );
    for (const r of cols.rows) {
      let t = tables.get(r.table);
      if (!t) tables.set(r.table, (t = { name: r.table, columns: new Map(), primaryKey: [] }));
      t.columns.set(r.column, { name: r.column, type: r.type });
    }
    const views = await this.pool.query(
      `SELECT c.relname AS view, r.ev_action::text AS tree,
              (SELECT array_agg(a.attname::text ORDER BY a.attnum) FROM pg_attribute a
                WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped) AS columns
         FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
         JOIN pg_rewrite r ON r.ev_class = c.oid AND r.rulename = '_RETURN'
        WHERE n.nspname = $1 AND c.relkind IN ('v', 'm')`,
      [this.schema],
    );
    const viewSources: ViewSources[] = views.rows.map((r) => {
      const columns: string[] = r.columns ?? [];
      const byOrigin = new Map<string, string>();
      for (const s of viewColumnSources(r.tree)) {
        const name = columns[s.column - 1];
        const key = `${s.table}:${s.tableColumn}`;
        if (name !== undefined && !byOrigin.has(key)) byOrigin.set(key, name);
      }
      return { view: r.view, byOrigin };
    });
    // Keys of every table, wherever it lives: a view of the exposed schema
    // over a table elsewhere carries that table's primary key and foreign keys.
    const keyColumns = (side: "con" | "conf") =>
      `(SELECT array_agg(k.attnum::int ORDER BY k.ord) FROM unnest(con.${side}key) WITH ORDINALITY k(attnum, ord)) AS ${side}_nums,
       (SELECT array_agg(a.attname::text ORDER BY k.ord) FROM unnest(con.${side}key) WITH ORDINALITY k(attnum, ord)
          JOIN pg_attribute a ON a.attrelid = con.${side}relid AND a.attnum = k.attnum) AS ${side}_cols`;
    const pks = await this.pool.query(
      `SELECT c.relname AS table, c.oid::text AS oid, n.nspname = $1 AS exposed, ${keyColumns("con")}
         FROM pg_constraint con JOIN pg_class c ON c.oid = con.conrelid JOIN pg_namespace n ON n.oid = c.relnamespace
        WHERE con.contype = 'p'`,
      [this.schema],
    );
    for (const r of pks.rows) {
      for (const end of keyEnds(r.table, r.exposed, r.oid, r.con_nums, r.con_cols, viewSources)) {
        const t = tables.get(end.relation);
        if (t && t.primaryKey.length === 0) t.primaryKey = end.columns;
      }
    }
    const fks = await this.pool.query(
      `SELECT con.conname AS name, con.conrelid::text AS from_oid, con.confrelid::text AS to_oid,
              src.relname AS "from", sn.nspname = $1 AS from_exposed, dst.relname AS "to", dn.nspname = $1 AS to_exposed,
              ${keyColumns("con")}, ${keyColumns("conf")}
         FROM pg_constraint con
         JOIN pg_class src ON src.oid = con.conrelid JOIN pg_namespace sn ON sn.oid = src.relnamespace
         JOIN pg_class dst ON dst.oid = con.confrelid JOIN pg_namespace dn ON dn.oid = dst.relnamespace
        WHERE con.contype = 'f'`,
      [this.schema],
    );
    const foreignKeys = fks.rows.flatMap((r) => {
      const froms = keyEnds(r.from, r.from_exposed, r.from_oid, r.con_nums, r.con_cols, viewSources);
      const tos = keyEnds(r.to, r.to_exposed, r.to_oid, r.conf_nums, r.conf_cols, viewSources);
      return froms.flatMap((f) => tos.map((t) => ({ name: r.name, from: f.relation, to: t.relation, fromColumns: f.columns, toColumns: t.columns })));
    });
    const fns = await this.pool.query(
      `SELECT p.proname AS name, p.proretset AS returns_set, p.provolatile AS volatility,
              p.pronargs AS nargs, p.pronargdefaults AS ndefaults,
              coalesce(p.proargnames, '{}') AS argnames, coalesce(p.proargmodes::text[], '{}') AS argmodes,
              (SELECT coalesce(array_agg(format_type(t, NULL) ORDER BY o), '{}') FROM unnest(p.proargtypes) WITH ORDINALITY u(t, o)) AS argtypes,
              rt.typtype AS ret_typtype, rt.typname AS ret_typname,
              EXISTS (SELECT 1 FROM unnest(coalesce(p.proargmodes::text[], '{}')) m WHERE m IN ('t','o','b')) AS has_out
         FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace JOIN pg_type rt ON rt.oid = p.prorettype
        WHERE n.nspname = $1 AND p.prokind = 'f'`,
      [this.schema],
    );
    const functions = new Map<string, ApiFunction[]>();
    for (const r of fns.rows) {
      const modes: string[] = r.argmodes;
      const names: string[] = r.argnames;
      // Input arguments only: proargtypes lists them in order; their names are
      // the entries of proargnames whose mode is in/inout/variadic.
      const inNames = modes.length ? names.filter((_, i) => ["i", "b", "v"].includes(modes[i])) : names.slice(0, r.nargs);
      const args: FunctionArg[] = (r.argtypes as string[]).map((type, i) => ({
        name: inNames[i] ?? "",
        type,
        hasDefault: i >= r.nargs - r.ndefaults,
      }));
      const fn: ApiFunction = {
        name: r.name,
        args,
        returnsSet: r.returns_set,
        returnsComposite: r.ret_typtype === "c" || r.has_out && r.ret_typname === "record",
        returnsVoid: r.ret_typname === "void",
        volatile: r.volatility === "v",
      };
      const list = functions.get(r.name) ?? [];
      list.push(fn);
      functions.set(r.name, list);
    }
    this.tables = tables;
    this.foreignKeys = foreignKeys;
    this.functions = functions;
    this.loaded = Date.now();
  }

  /** Reloads at most once a second when a lookup misses, so a migration applied while running is seen. */
  async refreshOnMiss(): Promise<boolean> {
    if (Date.now() - this.loaded < 1000) return false;
    await this.load();
    return true;
  }

  async table(name: string): Promise<Table | undefined> {
    return this.tables.get(name) ?? ((await this.refreshOnMiss()) ? this.tables.get(name) : undefined);
  }

  async functionsNamed(name: string): Promise<ApiFunction[]> {
    const hit = this.functions.get(name);
    if (hit) return hit;
    return (await this.refreshOnMiss()) ? this.functions.get(name) ?? [] : [];
  }
}
