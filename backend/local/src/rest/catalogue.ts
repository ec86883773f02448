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
    const pks = await this.pool.query(
      `SELECT c.relname AS table, array_agg(a.attname::text ORDER BY k.ord) AS cols
         FROM pg_constraint con JOIN pg_class c ON c.oid = con.conrelid JOIN pg_namespace n ON n.oid = c.relnamespace
         CROSS JOIN LATERAL unnest(con.conkey) WITH ORDINALITY AS k(attnum, ord)
         JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum
        WHERE n.nspname = $1 AND con.contype = 'p'
        GROUP BY c.relname, con.oid`,
      [this.schema],
    );
    for (const r of pks.rows) {
      const t = tables.get(r.table);
      if (t) t.primaryKey = r.cols;
    }
    const fks = await this.pool.query(
      `SELECT con.conname AS name, src.relname AS "from", dst.relname AS "to",
              (SELECT array_agg(a.attname::text ORDER BY k.ord) FROM unnest(con.conkey) WITH ORDINALITY k(attnum, ord)
                 JOIN pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.attnum) AS from_cols,
              (SELECT array_agg(a.attname::text ORDER BY k.ord) FROM unnest(con.confkey) WITH ORDINALITY k(attnum, ord)
                 JOIN pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.attnum) AS to_cols
         FROM pg_constraint con
         JOIN pg_class src ON src.oid = con.conrelid JOIN pg_namespace sn ON sn.oid = src.relnamespace
         JOIN pg_class dst ON dst.oid = con.confrelid JOIN pg_namespace dn ON dn.oid = dst.relnamespace
        WHERE con.contype = 'f' AND sn.nspname = $1 AND dn.nspname = $1`,
      [this.schema],
    );
    const foreignKeys = fks.rows.map((r) => ({ name: r.name, from: r.from, to: r.to, fromColumns: r.from_cols, toColumns: r.to_cols }));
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
